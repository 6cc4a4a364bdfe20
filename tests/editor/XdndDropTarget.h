#pragma once

// A small window on its own X connection that accepts file drops the way a file manager or a
// DAW track does (XDND: XdndAware, Enter/Position/Drop, replying Status/Finished, fetching
// text/uri-list), plus a reader of the CLIPBOARD selection and a pointer driven through
// XTest. Everything here is plain Xlib, so the panel is tested against the protocol, not
// against JUCE talking to itself.
#include <X11/Xlib.h>

#include <string>

namespace tv16::test
{

class XdndDropTarget
{
public:
    // Opens its own connection to $DISPLAY and maps a window at (x, y, w, h) on the root.
    XdndDropTarget (int x, int y, int w, int h);
    ~XdndDropTarget();

    bool isOpen() const noexcept { return display != nullptr && window != 0; }

    // Handles every event waiting on the connection; returns at once when none is.
    void pump();

    // The real pointer: moved and pressed through XTest, as a person's hand would.
    void movePointer (int screenX, int screenY);
    void pressButton (bool down);

    // Whether another client's window is mapped and viewable on the screen.
    bool isViewable (unsigned long otherWindow);

    // Some client owns the CLIPBOARD; asks for it as UTF-8 text, the answer arriving through pump().
    bool clipboardOwned();
    void requestClipboard();

    int positionsSeen = 0;       // XdndPosition messages received
    bool offeredUriList = false; // the source's XdndEnter listed text/uri-list
    bool dropped = false;        // XdndDrop received
    bool finished = false;       // XdndFinished sent after the data arrived
    std::string uriList;         // the dropped text/uri-list, as received

    bool clipboardAnswered = false;
    std::string clipboardText;

private:
    void handleClientMessage (const XClientMessageEvent& message);
    void handleSelection (const XSelectionEvent& selection);
    void sendToSource (Atom type, long l1, long l2, long l3, long l4);
    std::string readProperty (Atom property);

    Display* display = nullptr;
    ::Window window = 0;
    ::Window source = 0;
    Atom xdndAware = 0, xdndEnter = 0, xdndPosition = 0, xdndStatus = 0, xdndLeave = 0, xdndDrop = 0,
         xdndFinished = 0, xdndSelection = 0, xdndTypeList = 0, xdndActionCopy = 0, uriListType = 0,
         dropProperty = 0, clipboard = 0, utf8 = 0, clipboardProperty = 0;
};

} // namespace tv16::test
