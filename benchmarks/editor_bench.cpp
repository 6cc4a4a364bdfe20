// One full repaint of the panel, as the 33 ms timer asks for it, with every text already in
// the cache: the work the editor does about thirty times a second.
#include <benchmark/benchmark.h>

#include "PrivateHome.h"
#include "editor/TV16Editor.h"
#include "processor/TV16Processor.h"
#include "take/TakeRecorder.h"

#include <cstring>

#include <X11/Xlib.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Like a host, keep the X connection through the harmless errors of a bare X server (window
// type atoms that do not exist without a window manager).
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// The processor installs its factory presets under HOME: keep them out of the real one, and
// leave nothing behind.
void usePrivateHome()
{
    static const tv16::PrivateHome home ("tv16-bench-home");
}

void playingPanel (TV16Processor& processor, TV16Editor& editor)
{
    {
        const juce::SpinLock::ScopedLockType lock (processor.displayLock);
        processor.displayChord.notes = { 50, 57, 62, 65, 69, 72 };
        processor.displayChord.root = 62;
        processor.displayChord.name = "Dm7";
        processor.displayChord.modifierText = "7";
    }
    processor.displaySerial += 1;
    processor.heldMods = 0x84;
    const int notes[] = { 62, 65, 69, 72, 74, 77 };
    for (size_t i = 0; i < 6; ++i)
        processor.voiceNote[i] = notes[i];
    editor.showStatus ("VCF FREQ  90");
    editor.showVersion = true;
    editor.timerCallback();
}
} // namespace

// The framework once for the whole run, a private home, and a panel on the processor.
static std::unique_ptr<TV16Editor> openPanel (TV16Processor& processor)
{
    usePrivateHome();
    static juce::ScopedJuceInitialiser_GUI* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize (framework);
    return std::unique_ptr<TV16Editor> (static_cast<TV16Editor*> (processor.createEditor()));
}

static void fullPanelRepaintWithWarmTextCache (benchmark::State& state)
{
    TV16Processor processor;
    auto editor = openPanel (processor);
    playingPanel (processor, *editor);

    juce::Image frame (juce::Image::ARGB, 800, 600, true);
    juce::Graphics g (frame);
    editor->paint (g);   // fills the text cache

    for (auto _ : state)
    {
        editor->paint (g);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (fullPanelRepaintWithWarmTextCache)->Unit (benchmark::kMillisecond);

// Opening the chord line's take menu with a full history: 20,000 notes in one take, a chord
// every four notes. The take is drained and copied, the menu built, and (on a display) shown
// and closed again. The panel's goal is under 50 ms.
static void takeMenuWithTwentyThousandNotes (benchmark::State& state)
{
    TV16Processor processor;
    auto editor = openPanel (processor);

    // One block played, so the capture runs as it does in a host; then the history is written
    // straight into the recorder, packed tight in time (the menu's cost depends on how much is
    // kept, not on how long it took to play).
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer none;
    processor.processBlock (audio, none);
    processor.drainCapture();

    const char* names[] = { "Dm", "Gm7", "C", "F", "Bb", "Edim", "A7", "Dm9" };
    auto& recorder = processor.takeRecorder();
    const int notes = (int) tv16::TakeRecorder::kMaxNotes;
    for (int i = 0; i < notes; ++i)
    {
        tv16::PlayedEvent e;
        e.sampleRate = 48000.0;
        e.sample = (int64_t) i * 4;
        if (i % 4 == 0)
        {
            e.kind = tv16::PlayedEvent::Kind::chord;
            e.setName (names[(i / 4) % 8], std::strlen (names[(i / 4) % 8]));
            recorder.add (e);
        }
        e.kind = tv16::PlayedEvent::Kind::noteOn;
        e.note = (uint8_t) (48 + i % 24);
        e.velocity = 100;
        recorder.add (e);
        e.kind = tv16::PlayedEvent::Kind::noteOff;
        e.velocity = 0;
        e.sample += 2;   // events go in time order, as the audio thread hands them over
        recorder.add (e);
    }
    const bool onDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
    if (onDisplay)
    {
        XSetErrorHandler (ignoreXError);
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    size_t shownChords = 0, shownMenus = 0;
    for (auto _ : state)
    {
        if (onDisplay)
        {
            editor->openTakeMenu();   // drains, copies the take, builds and shows the menu
            shownMenus = (size_t) juce::Desktop::getInstance().getNumComponents() - 1;
            juce::PopupMenu::dismissAllActiveMenus();
            while (juce::dispatchNextMessageOnSystemQueue (true)) {}   // the menu window goes
        }
        else
        {
            const auto take = processor.currentTake();
            shownChords = (size_t) editor->buildTakeMenu (take).getNumItems();
        }
        benchmark::ClobberMemory();
    }
    state.counters["notes"] = (double) processor.currentTake().notes.size();
    state.counters["menu_items"] = (double) shownChords;
    state.counters["menus_shown"] = (double) shownMenus;
    if (onDisplay)
        editor->removeFromDesktop();
}
BENCHMARK (takeMenuWithTwentyThousandNotes)->Unit (benchmark::kMillisecond);
