#pragma once

// Seen only by the VST3 and LV2 wrappers (CMakeLists.txt puts this folder in front of the
// framework's modules for those two targets), in place of the framework's header of the same name.
#include_next <juce_audio_plugin_client/juce_audio_plugin_client.h>

// JUCE 7's plug-in message thread asks for the X window system the moment it starts, and that
// opens a display connection (":0" when DISPLAY is unset) in every host, even one that never
// shows a panel. Xlib ends the whole host process when such a connection breaks. That one call
// is made a no-op here; the connection is opened when a panel first creates its window
// (XWindowSystem::getInstance in the window's peer), on the message thread as before.
// The wrappers name the window system nowhere else after this header, so a new use would
// fail to compile rather than quietly lose its display.
#if (JUCE_LINUX || JUCE_BSD) && JUCE_MAJOR_VERSION == 7
struct WindowSystemOnFirstPanel
{
    static void getInstance() noexcept {}
};
 #define XWindowSystem WindowSystemOnFirstPanel
#endif
