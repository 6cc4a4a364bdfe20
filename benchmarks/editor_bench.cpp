// One full repaint of the panel, as the 33 ms timer asks for it, with every text already in
// the cache: the work the editor does about thirty times a second.
#include <benchmark/benchmark.h>

#include "PrivateHome.h"
#include "editor/TV16Editor.h"
#include "processor/TV16Processor.h"

namespace
{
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

static void fullPanelRepaintWithWarmTextCache (benchmark::State& state)
{
    usePrivateHome();
    static juce::ScopedJuceInitialiser_GUI* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize (framework);

    TV16Processor processor;
    std::unique_ptr<TV16Editor> editor (static_cast<TV16Editor*> (processor.createEditor()));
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
