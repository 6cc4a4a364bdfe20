// A plug-in host keeps its X connection through harmless protocol errors (on a bare X server
// without a window manager some window-type atoms do not exist). JUCE installs such a lenient
// handler only in its own standalone programs, so the panel tests do what a host does.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

const struct LenientXErrors
{
    LenientXErrors() { XSetErrorHandler (ignoreXError); }
} lenientXErrors;
} // namespace
