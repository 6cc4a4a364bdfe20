// A plug-in host as a headless session tool is one: it loads the instrument (VST3 or LV2), plays
// it, chooses a program, saves its state and restores it into a second instance, and says what it
// saw on standard output, one "name value" line each, X server connections among it. Optionally
// it runs on an X server of its own that it kills midway, or opens the panel at the end.
// HeadlessHostTests runs it, a fresh process per scenario, and judges what it says.
//
//   tv16_headless_host vst3|lv2 [--private-display] [--kill-display] [--open-panel]
#include "install/HostedInstrument.h"
#include "plugin/XServerWatch.h"

#include "BinaryData.h"
#include "PrivateHome.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void say (const char* name, const juce::String& value)
{
    std::printf ("%s %s\n", name, value.toRawUTF8());
    std::fflush (stdout);
}

// The host's own message loop, for a while or until done() holds.
template <typename Done>
bool pump (int milliseconds, Done done)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return true;
}

void pumpFor (int milliseconds)
{
    pump (milliseconds, [] { return false; });
}

juce::String joined (const std::vector<int>& values)
{
    juce::StringArray parts;
    for (int v : values)
        parts.add (juce::String (v));
    return parts.joinIntoString (" ");
}

// The instrument's own document inside a host's saved state: the VST3 host keeps it as its
// component's state beside the controller's, the LV2 host as the state itself.
juce::String instrumentState (const juce::MemoryBlock& hostState)
{
    const auto hostXml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    juce::MemoryBlock ours;
    if (const auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr)
        ours.fromBase64Encoding (component->getAllSubText());
    else
        ours = hostState;
    if (const auto document = juce::AudioProcessor::getXmlFromBinary (ours.getData(), static_cast<int> (ours.getSize())))
        return document->toString();
    return ours.toBase64Encoding();
}

void playSilentBlock (juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails (0, 2, 48000.0, 256);
    plugin.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    plugin.releaseResources();
}

// The host's round: a chord, a program, the state saved and restored into a second instance.
void playChooseSaveRestore (installtest::HostedInstrument& hosted, const juce::MemoryBlock& initialState, const char* when)
{
    auto& plugin = hosted.plugin();
    plugin.setStateInformation (initialState.getData(), static_cast<int> (initialState.getSize()));
    const auto heard = installtest::pressKey (plugin, 62);
    say ((std::string ("chord-") + when).c_str(), joined (heard.notesOut));
    say ((std::string ("sound-") + when).c_str(), heard.allFinite && heard.peak > 0.01f && heard.peak <= 1.2f ? "ok" : "wrong");

    plugin.setCurrentProgram (3);
    playSilentBlock (plugin);
    say ((std::string ("program-") + when).c_str(), juce::String (plugin.getCurrentProgram()) + " " + plugin.getProgramName (3));

    // A VST3 host hands parameter changes to the instrument with its next block.
    const auto& parameters = plugin.getParameters();
    for (int i = 0; i < 49 && i < parameters.size(); i += 4)
        parameters[i]->setValueNotifyingHost (static_cast<float> ((i * 37) % 100) / 100.0f);
    playSilentBlock (plugin);
    juce::MemoryBlock state;
    plugin.getStateInformation (state);

    juce::String error;
    auto second = hosted.createAnother (error);
    juce::String restored = "no second instance";
    if (second != nullptr)
    {
        second->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        playSilentBlock (*second);
        juce::MemoryBlock again;
        second->getStateInformation (again);
        const auto saved = instrumentState (state);
        restored = saved.isEmpty() ? "nothing saved" : instrumentState (again) == saved ? "same" : "different";
    }
    say ((std::string ("restored-state-") + when).c_str(), restored);
}

// How much of an area of the screen, read over a connection of its own, shows the panel's base
// artwork pixel for pixel (in percent; the controls and the display are drawn over the rest).
int percentOfArtworkOnScreen (juce::Rectangle<int> area)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("base_png", size);
    const auto artwork = data != nullptr ? juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size)) : juce::Image();
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || ! artwork.isValid() || artwork.getBounds() != area.withZeroOrigin())
        return -1;
    XImage* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                               static_cast<unsigned> (area.getWidth()), static_cast<unsigned> (area.getHeight()),
                               AllPlanes, ZPixmap);
    int same = 0;
    if (image != nullptr)
    {
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                same += (XGetPixel (image, x, y) & 0xffffff) == (artwork.getPixelAt (x, y).getARGB() & 0xffffff) ? 1 : 0;
        XDestroyImage (image);
    }
    XCloseDisplay (display);
    return static_cast<int> (100LL * same / area.getWidth() / area.getHeight());
}

void openPanel (juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor == nullptr)
    {
        say ("panel", "none");
        return;
    }
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // This host's own connection and the panel's.
    pump (10000, [] { return tv16::test::xServerConnectionsHeld() >= 2; });
    pumpFor (1500);
    say ("x-connections-with-panel", juce::String (tv16::test::xServerConnectionsHeld()));
    say ("panel-size", juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()));
    say ("panel-artwork-percent", juce::String (percentOfArtworkOnScreen (editor->getScreenBounds())));
    editor.reset();
    pumpFor (300);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s vst3|lv2 [--private-display] [--kill-display] [--open-panel]\n", argv[0]);
        return 2;
    }
    const std::string format = argv[1];
    bool privateDisplay = false, killDisplay = false, showPanel = false;
    for (int i = 2; i < argc; ++i)
    {
        privateDisplay |= std::strcmp (argv[i], "--private-display") == 0;
        killDisplay |= std::strcmp (argv[i], "--kill-display") == 0;
        showPanel |= std::strcmp (argv[i], "--open-panel") == 0;
    }

    const tv16::PrivateHome home ("tv16-headless-home");
    tv16::test::PrivateXServer* server = nullptr;
    std::unique_ptr<tv16::test::PrivateXServer> ownServer;
    if (privateDisplay)
    {
        ownServer = std::make_unique<tv16::test::PrivateXServer>();
        if (! ownServer->isRunning())
        {
            say ("error", "no private X server");
            return 3;
        }
        server = ownServer.get();
        // Before any thread of the framework or the plug-in exists.
        setenv ("DISPLAY", server->displayName().c_str(), 1);
    }
    say ("display", std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "none");

    const juce::ScopedJuceInitialiser_GUI framework;
    juce::String error;
    auto hosted = format == "lv2" ? installtest::HostedInstrument::loadLv2 (juce::File (TV16_LV2_FOLDER), error)
                                  : installtest::HostedInstrument::loadVst3 (juce::File (TV16_VST3_BUNDLE), error);
    if (hosted == nullptr)
    {
        say ("error", error);
        return 4;
    }
    say ("loaded", hosted->description().name);
    juce::MemoryBlock initialState;
    hosted->plugin().getStateInformation (initialState);
    pumpFor (200);

    playChooseSaveRestore (*hosted, initialState, "before");
    pumpFor (200);
    say ("x-connect-attempts-before-panel", juce::String (tv16::test::xServerConnectAttempts()));
    say ("x-connections-before-panel", juce::String (tv16::test::xServerConnectionsHeld()));

    if (killDisplay && server != nullptr)
    {
        server->kill();
        // Long enough for a message thread that watched the connection to find it broken.
        pumpFor (1500);
        playChooseSaveRestore (*hosted, initialState, "after-display-gone");
    }

    if (showPanel)
        openPanel (hosted->plugin());

    hosted.reset();
    say ("done", "1");
    return 0;
}
