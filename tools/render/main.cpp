// torval16-render: the instrument without a desktop, a host or a sound card.
#include "ChordLog.h"
#include "DemoPerformance.h"
#include "InstrumentSetup.h"
#include "MidiFileInput.h"
#include "MidiFileOutput.h"
#include "OfflineRenderer.h"
#include "ProgressBar.h"
#include "RenderBench.h"
#include "RenderOptions.h"
#include "WavOutput.h"

#include "processor/TV16Processor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>

using namespace tv16::render;

namespace
{
constexpr int kExitBadInput = 2;
constexpr int kExitInterrupted = 130;

volatile std::sig_atomic_t interrupted = 0;

void onSignal (int)
{
    interrupted = 1;
}

int fail (const juce::String& message)
{
    std::fprintf (stderr, "torval16-render: %s\n", message.toRawUTF8());
    return kExitBadInput;
}

void say (const juce::String& line)
{
    std::fputs ((line + "\n").toRawUTF8(), stdout);
    std::fflush (stdout);
}

// Writes the audio as it comes, collects the MIDI output and logs what is played.
class RenderSession : public RenderListener
{
public:
    RenderSession (WavOutput& w, MidiFileOutput& m, bool q) : wav (w), midi (m), quiet (q), bar (! q) {}

    void audioBlock (const juce::AudioBuffer<float>& buffer) override
    {
        if (writeError.isEmpty())
            wav.write (buffer, writeError);
    }

    void midiOutput (juce::int64 sampleTime, const juce::MidiMessage& message) override { midi.add (sampleTime, message); }

    void chordShown (double seconds, const tv16::ChordResult& chord) override { log (chordLine (seconds, chord)); }

    void keyChanged (double seconds, int root, int scale, bool detected) override
    {
        log (keyLine (seconds, root, scale, detected ? "key detection" : "set"));
    }

    void marker (double seconds, const juce::String& text) override { log (markerLine (seconds, text)); }

    void progress (juce::int64 rendered, juce::int64 total) override
    {
        bar.update (static_cast<double> (rendered) / static_cast<double> (std::max<juce::int64> (total, 1)),
                    static_cast<double> (rendered) / sampleRate, static_cast<double> (total) / sampleRate);
    }

    bool shouldStop() override { return interrupted != 0 || writeError.isNotEmpty(); }

    void finish() { bar.finish(); }

    double sampleRate = 48000.0;
    juce::String writeError;

private:
    void log (const juce::String& line)
    {
        if (quiet)
            return;
        bar.clear();
        say (line);
    }

    WavOutput& wav;
    MidiFileOutput& midi;
    bool quiet;
    ProgressBar bar;
};

juce::String describeFormat (int bits)
{
    return bits == 32 ? "32-bit float" : juce::String (bits) + "-bit";
}

int run (const RenderOptions& options)
{
    if (options.bench)
    {
        runRenderBench (options.benchSeconds);
        return 0;
    }

    TV16Processor processor;  // installs the factory bank on first start, as the instrument does

    if (options.listParams)
    {
        std::fputs (describeParameters (processor).toRawUTF8(), stdout);
        return 0;
    }
    if (options.listPresets)
    {
        for (const auto& name : availablePresetNames())
            say (name);
        return 0;
    }

    Performance performance;
    juce::String error;
    if (options.midiFile.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (options.midiFile);
        if (! loadMidiFile (file, options.bpm, performance, error))
            return fail (error);
    }
    else
    {
        performance = demoPerformance (options.bpmGiven ? options.bpm : kDemoBpm);
    }

    // The performance's own sound first, then the user's preset and settings over it.
    for (const auto& setting : performance.initialSettings)
    {
        if (! checkParameterSetting (processor, setting, error))
            return fail (error);
        setParameter (processor, setting);
    }
    juce::String presetName;
    if (options.preset.isNotEmpty() && ! loadPreset (processor, options.preset, presetName, error))
        return fail (error);
    std::vector<ParameterSetting> settings;
    for (const auto& text : options.params)
    {
        ParameterSetting setting;
        if (! parseParameterSetting (processor, text, setting, error))
            return fail (error);
        settings.push_back (setting);
    }
    for (const auto& setting : settings)
        setParameter (processor, setting);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto wavTarget = cwd.getChildFile (options.output);
    const auto midiTarget = options.midiOut.isNotEmpty() ? cwd.getChildFile (options.midiOut) : juce::File();

    WavOutput wav;
    if (! wav.open (wavTarget, options.sampleRate, options.bits, error))
        return fail (error);
    if (midiTarget != juce::File() && ! checkWritable (midiTarget, error))
        return fail (error);

    const juce::int64 seed = options.seedGiven ? options.seed : (juce::Random::getSystemRandom().nextInt64() & 0x7fffffff);
    processor.random.setSeed (seed);

    RenderSettings renderSettings;
    renderSettings.sampleRate = options.sampleRate;
    renderSettings.blockSize = options.blockSize;
    renderSettings.tailSeconds = options.tailSeconds;
    OfflineRenderer renderer (processor, renderSettings);
    const juce::int64 total = renderer.totalSamples (performance);

    if (! options.quiet)
    {
        say ("TORVAL-16 render: " + performance.title + ", " + formatTime (static_cast<double> (total) / options.sampleRate)
             + " at " + juce::String (options.sampleRate, 0) + " Hz, block " + juce::String (options.blockSize) + ", seed "
             + juce::String (seed) + (presetName.isNotEmpty() ? ", preset " + presetName : juce::String()));
        say (chordLogHeader());
    }

    MidiFileOutput midi;
    RenderSession session (wav, midi, options.quiet);
    session.sampleRate = options.sampleRate;
    const auto stats = renderer.render (performance, session);
    session.finish();

    if (session.writeError.isNotEmpty())
        return fail (session.writeError);
    if (stats.stopped)
    {
        std::fprintf (stderr, "torval16-render: interrupted, nothing written\n");
        return kExitInterrupted;
    }

    if (! wav.finish (error))
        return fail (error);
    std::unique_ptr<juce::TemporaryFile> midiTemp;
    if (midiTarget != juce::File())
    {
        midiTemp = midi.writeTemporary (midiTarget, performance.tempo, options.sampleRate, stats.samples, error);
        if (midiTemp == nullptr)
            return fail (error);
    }
    if (! wav.moveIntoPlace (error))
        return fail (error);
    if (midiTemp != nullptr && ! midiTemp->overwriteTargetFileWithTemporary())
    {
        wavTarget.deleteFile();
        return fail ("cannot write '" + midiTarget.getFullPathName() + "': could not move the finished file into place");
    }

    if (stats.nonFiniteSamples > 0)
        std::fprintf (stderr, "torval16-render: warning: %lld non-finite samples were replaced by silence\n",
                      static_cast<long long> (stats.nonFiniteSamples));
    if (! options.quiet)
    {
        const double peakDb = stats.peak > 0.0f ? 20.0 * std::log10 (static_cast<double> (stats.peak)) : -INFINITY;
        say ("Wrote " + wavTarget.getFullPathName() + ": " + juce::String (static_cast<double> (stats.samples) / options.sampleRate, 1)
             + " s, " + juce::String (options.sampleRate, 0) + " Hz, stereo " + describeFormat (options.bits) + ", peak "
             + (std::isfinite (peakDb) ? juce::String (peakDb, 1) + " dBFS" : juce::String ("silent")) + ", "
             + juce::String (stats.chords) + " chords");
        if (midiTarget != juce::File())
            say ("Wrote " + midiTarget.getFullPathName() + ": " + juce::String (midi.noteCount()) + " notes played by the instrument");
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    juce::String error;
    if (! parseRenderOptions (args, options, error))
        return fail (error);
    if (options.help)
    {
        std::fputs (renderUsage().toRawUTF8(), stdout);
        return 0;
    }

    std::signal (SIGINT, onSignal);
    std::signal (SIGTERM, onSignal);
    std::signal (SIGHUP, onSignal);
    // A closed log pipe (| head) must not kill the render halfway; the files are what matters.
    std::signal (SIGPIPE, SIG_IGN);

    // The processor posts its message-thread work (a detected key, a program change) to the
    // framework's message queue; the renderer carries it out between blocks.
    const juce::ScopedJuceInitialiser_GUI framework;
    return run (options);
}
