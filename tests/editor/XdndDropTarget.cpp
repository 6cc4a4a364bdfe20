/*
 * Runs a plain X client window that acts as an XDND drop target and as a reader of CLIPBOARD, and
 * uses XTest to move the pointer and press button 1 as a hand would. The constructor interns the
 * atoms it needs, creates and maps the window, and marks it XdndAware at version 5. pump is the
 * only place events are handled. XdndEnter records the source and whether it offers text/uri-list,
 * and each XdndPosition is counted and answered with XdndStatus. XdndDrop asks for the selection,
 * and the SelectionNotify that follows is read in handleSelection, which stores the data and sends
 * XdndFinished. A CLIPBOARD answer also arrives through handleSelection.
 */
#include "XdndDropTarget.h"

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

#include <vector>

namespace tv16::test
{

XdndDropTarget::XdndDropTarget (int x, int y, int w, int h)
{
    // Connects to the display named by the environment; on failure every later member keeps its
    // default.
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    // Each name is interned, and created if the server lacks it (only_if_exists False).
    const auto atom = [this] (const char* name) { return XInternAtom (display, name, False); };
    xdndAware = atom ("XdndAware");
    xdndEnter = atom ("XdndEnter");
    xdndPosition = atom ("XdndPosition");
    xdndStatus = atom ("XdndStatus");
    xdndLeave = atom ("XdndLeave");
    xdndDrop = atom ("XdndDrop");
    xdndFinished = atom ("XdndFinished");
    xdndSelection = atom ("XdndSelection");
    xdndTypeList = atom ("XdndTypeList");
    xdndActionCopy = atom ("XdndActionCopy");
    uriListType = atom ("text/uri-list");
    dropProperty = atom ("TV16_TEST_DROP");
    clipboard = atom ("CLIPBOARD");
    utf8 = atom ("UTF8_STRING");
    clipboardProperty = atom ("TV16_TEST_CLIPBOARD");

    const int screen = DefaultScreen (display);
    window = XCreateSimpleWindow (display, RootWindow (display, screen), x, y, (unsigned) w, (unsigned) h, 0,
                                  BlackPixel (display, screen), WhitePixel (display, screen));
    // Asks for property changes and structure events on this window.
    XSelectInput (display, window, PropertyChangeMask | StructureNotifyMask);

    const long version = 5;
    // XDND version 5, stored as one item of format 32, which Xlib passes as a long.
    XChangeProperty (display, window, xdndAware, XA_ATOM, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&version), 1);
    XMapRaised (display, window);

    // No window manager: the window is viewable once the server has seen the map request.
    XSync (display, False);
}

XdndDropTarget::~XdndDropTarget()
{
    if (display == nullptr)
        return;
    if (window != 0)
        XDestroyWindow (display, window);
    XCloseDisplay (display);
}

void XdndDropTarget::movePointer (int screenX, int screenY)
{
    // A screen of -1 means the current screen; the move is absolute, in root coordinates.
    XTestFakeMotionEvent (display, -1, screenX, screenY, CurrentTime);
    XFlush (display);
}

void XdndDropTarget::pressButton (bool down)
{
    // Button 1, pressed or released according to down.
    XTestFakeButtonEvent (display, 1, down ? True : False, CurrentTime);
    XFlush (display);
}

bool XdndDropTarget::isViewable (unsigned long otherWindow)
{
    XWindowAttributes attributes {};
    // A failed query, for example on a window that no longer exists, returns false rather than
    // reading the attributes.
    return XGetWindowAttributes (display, (::Window) otherWindow, &attributes) != 0 && attributes.map_state == IsViewable;
}

bool XdndDropTarget::clipboardOwned()
{
    return XGetSelectionOwner (display, clipboard) != None;
}

void XdndDropTarget::requestClipboard()
{
    // Clears the last answer; the reply comes as SelectionNotify and is read only when pump runs.
    clipboardAnswered = false;
    clipboardText.clear();
    XConvertSelection (display, clipboard, utf8, clipboardProperty, window, CurrentTime);
    XFlush (display);
}

void XdndDropTarget::pump()
{
    // Drains every queued event; types other than these two are dropped.
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        if (event.type == ClientMessage)
            handleClientMessage (event.xclient);
        else if (event.type == SelectionNotify)
            handleSelection (event.xselection);
    }
}

void XdndDropTarget::handleClientMessage (const XClientMessageEvent& message)
{
    if (message.message_type == xdndEnter)
    {
        source = (::Window) message.data.l[0];
        offeredUriList = false;
        // Bit 0 of l[1] means the source has more than three types, listed in its XdndTypeList
        // property.
        if ((message.data.l[1] & 1) != 0)
        {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (display, source, xdndTypeList, 0, 1024, False, XA_ATOM, &type, &format, &count,
                                    &left, &data) == Success && data != nullptr)
            {
                const auto* atoms = reinterpret_cast<const Atom*> (data);
                for (unsigned long i = 0; i < count; ++i)
                    offeredUriList = offeredUriList || atoms[i] == uriListType;
                XFree (data);
            }
        }
        // l[2] to l[4] carry up to three types inline, and they are checked in both cases.
        for (int i = 2; i < 5; ++i)
            offeredUriList = offeredUriList || (Atom) message.data.l[i] == uriListType;
    }
    else if (message.message_type == xdndPosition)
    {
        source = (::Window) message.data.l[0];
        ++positionsSeen;
        // Accept a copy anywhere in the window and ask for every position.
        sendToSource (xdndStatus, offeredUriList ? 3 : 2, 0, 0, offeredUriList ? (long) xdndActionCopy : 0);
    }
    else if (message.message_type == xdndLeave)
    {
        // A leave forgets the offer, so the next enter starts over.
        offeredUriList = false;
    }
    else if (message.message_type == xdndDrop)
    {
        source = (::Window) message.data.l[0];
        dropped = true;
        // Converts with the timestamp the source sent in l[2]; the data arrives as SelectionNotify
        // in dropProperty.
        XConvertSelection (display, xdndSelection, uriListType, dropProperty, window, (Time) message.data.l[2]);
        XFlush (display);
    }
}

void XdndDropTarget::handleSelection (const XSelectionEvent& selection)
{
    if (selection.selection == xdndSelection)
    {
        if (selection.property != None)
            uriList = readProperty (selection.property);
        // Bit 0 of l1 reports success, and only a non-empty list counts as success, with copy as
        // the action taken.
        sendToSource (xdndFinished, uriList.empty() ? 0 : 1, uriList.empty() ? 0 : (long) xdndActionCopy, 0, 0);
        finished = true;
    }
    else if (selection.selection == clipboard)
    {
        if (selection.property != None)
            clipboardText = readProperty (selection.property);
        clipboardAnswered = true;
    }
}

void XdndDropTarget::sendToSource (Atom type, long l1, long l2, long l3, long l4)
{
    // Zeroed so unused fields go out as zeros.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = source;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    // By XDND convention l[0] names the window that sends the message.
    event.xclient.data.l[0] = (long) window;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    // Sent straight to the source window with an empty event mask, so it goes to the client that
    // created that window.
    XSendEvent (display, source, False, NoEventMask, &event);
    XFlush (display);
}

std::string XdndDropTarget::readProperty (Atom property)
{
    std::string text;
    long offset = 0;
    for (;;)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, left = 0;
        unsigned char* data = nullptr;
        // Reads at most 65536 32-bit units per call, starting at offset, which is also counted in
        // 32-bit units.
        if (XGetWindowProperty (display, window, property, offset, 65536, False, AnyPropertyType, &type, &format,
                                &count, &left, &data) != Success)
            break;
        if (data != nullptr)
        {
            text.append (reinterpret_cast<const char*> (data), count * (size_t) (format / 8));
            XFree (data);
        }
        // The offset moves in 4-byte units: 100 bytes of format 8 advance it by 25.
        offset += (long) (count * (size_t) (format / 8)) / 4;
        if (left == 0)
            break;
    }
    // Deletes the property once it has been read so that the next reply starts empty.
    XDeleteProperty (display, window, property);
    return text;
}

} // namespace tv16::test
