// torval16-render: the instrument without a desktop, a host or a sound card.
#include "ChordLog.h"
#include "DemoPerformance.h"
#include "InstrumentSetup.h"
#include "MidiFileInput.h"
#include "MidiFileOutput.h"
#include "OfflineRenderer.h"
#include "OutputTarget.h"
#include "OutputWriter.h"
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
#include <memory>

using namespace tv16::render;

namespace
{
// The status returned by fail for every reported error, including write errors, not only bad
// options.
constexpr int kExitBadInput = 2;
// The shell's customary status for a run ended by SIGINT; it is used here for every stopping
// signal.
constexpr int kExitInterrupted = 130;

// Set only by the handler. It is polled by RenderSession, by the writers' stop check and by run
// after rendering and after each blocked open.
volatile std::sig_atomic_t interrupted = 0;
// When standard output is one of the outputs, it carries nothing else.
bool logToStandardError = false;

// Only records the signal; all cleanup happens in run once the render, open or write returns.
void onSignal (int)
{
    interrupted = 1;
}

// Without SA_RESTART, so a signal also ends an open that waits for a FIFO's reader or a write
// that waits for a full pipe.
void stopOn (int signal)
{
    // sa_flags stays zero, so no SA_RESTART is set. The empty mask blocks no other signal while
    // the handler runs.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset (&action.sa_mask);
    sigaction (signal, &action, nullptr);
}

// Always written to standard error with the program's prefix, so a WAV or MIDI stream on standard
// output never gets messages mixed into it.
int fail (const juce::String& message)
{
    std::fprintf (stderr, "torval16-render: %s\n", message.toRawUTF8());
    return kExitBadInput;
}

// Each line is flushed at once, so the log keeps its order with messages written to standard
// error.
void say (const juce::String& line)
{
    auto* log = logToStandardError ? stderr : stdout;
    std::fputs ((line + "\n").toRawUTF8(), log);
    std::fflush (log);
}

// nothingWritten only chooses the wording; the exit status is the same either way.
int failInterrupted (bool nothingWritten)
{
    std::fprintf (stderr, "torval16-render: interrupted, %s\n", nothingWritten ? "nothing written" : "the stream is cut short");
    return kExitInterrupted;
}

// Writes the audio as it comes, collects the MIDI output and logs what is played.
class RenderSession : public RenderListener
{
public:
    RenderSession (WavOutput& w, MidiFileOutput& m, bool q) : wav (w), midi (m), quiet (q), bar (! q) {}

    // After the first failed write, no further blocks are written. The kept error also makes
    // shouldStop end the render.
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

    // The total is clamped to at least 1 so an empty performance does not divide by zero.
    // sampleRate must be set before rendering for the shown seconds to be right.
    void progress (juce::int64 rendered, juce::int64 total) override
    {
        bar.update (static_cast<double> (rendered) / static_cast<double> (std::max<juce::int64> (total, 1)),
                    static_cast<double> (rendered) / sampleRate, static_cast<double> (total) / sampleRate);
    }

    // A signal or a write error ends the render early.
    bool shouldStop() override { return interrupted != 0 || writeError.isNotEmpty(); }

    void finish() { bar.finish(); }

    double sampleRate = 48000.0;
    juce::String writeError;

private:
    // The bar is cleared before each line so the line does not land on top of it.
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
    // WavOutput writes 32 bits as float, so only that depth is called float.
    return bits == 32 ? "32-bit float" : juce::String (bits) + "-bit";
}

int run (const RenderOptions& options)
{
    // The benchmark returns before any processor, target or file is set up here.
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

    // Where the outputs go is settled before anything is read or written.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    juce::String error;
    OutputTarget wavTarget, midiTarget;
    const bool midiWanted = options.midiOut.isNotEmpty();
    // The targets are resolved before the MIDI file is loaded, so a bad output path fails before
    // any rendering starts.
    if (! OutputTarget::resolve (options.output, cwd, wavTarget, error))
        return fail (error);
    if (midiWanted && ! OutputTarget::resolve (options.midiOut, cwd, midiTarget, error))
        return fail (error);
    // One file named by both options would receive two outputs, so the run is refused.
    if (midiWanted && midiTarget.identity() == wavTarget.identity())
        return fail ("--midi-out and -o name the same file");

    Performance performance;
    if (options.midiFile.isNotEmpty())
    {
        const auto file = cwd.getChildFile (options.midiFile);
        if (! loadMidiFile (file, options.bpm, performance, error))
            return fail (error);
        FileIdentity input;
        // An input whose identity cannot be found is not compared. Otherwise, writing either
        // output over the MIDI file being read is refused.
        const bool known = identityOf (file.getFullPathName(), input);
        if (known && wavTarget.identity() == input)
            return fail ("cannot write " + wavTarget.shownName() + ": it is the MIDI file being read");
        if (known && midiWanted && midiTarget.identity() == input)
            return fail ("cannot write " + midiTarget.shownName() + ": it is the MIDI file being read");
    }
    else
    {
        // Without a MIDI file the demo plays. It uses --bpm only when that option was given, and
        // the demo's own tempo otherwise.
        performance = demoPerformance (options.bpmGiven ? options.bpm : kDemoBpm);
    }

    // The performance's own sound first, then the user's preset and settings over it.
    for (const auto& setting : performance.initialSettings)
    {
        // Every setting the performance carries is checked before it is applied, so an unknown
        // parameter stops the run instead of being skipped.
        if (! checkParameterSetting (processor, setting, error))
            return fail (error);
        setParameter (processor, setting);
    }
    juce::String presetName;
    // The preset loads over the performance's settings. presetName receives the name shown in the
    // log.
    if (options.preset.isNotEmpty() && ! loadPreset (processor, options.preset, presetName, error))
        return fail (error);
    std::vector<ParameterSetting> settings;
    // All --param texts are parsed before any is applied, so one bad text fails the run with none
    // of them set. Afterwards they override both the preset and the performance.
    for (const auto& text : options.params)
    {
        ParameterSetting setting;
        if (! parseParameterSetting (processor, text, setting, error))
            return fail (error);
        settings.push_back (setting);
    }
    for (const auto& setting : settings)
        setParameter (processor, setting);

    // Without --seed, a random seed is drawn and masked to 31 bits. It is printed in the header
    // line, so the same render can be repeated with --seed.
    const juce::int64 seed = options.seedGiven ? options.seed : (juce::Random::getSystemRandom().nextInt64() & 0x7fffffff);
    processor.random.setSeed (seed);

    RenderSettings renderSettings;
    renderSettings.sampleRate = options.sampleRate;
    renderSettings.blockSize = options.blockSize;
    renderSettings.tailSeconds = options.tailSeconds;
    OfflineRenderer renderer (processor, renderSettings);
    const juce::int64 total = renderer.totalSamples (performance);
    const double totalSeconds = static_cast<double> (total) / options.sampleRate;
    // The full length, tail included, is checked before any output opens. For example, a two-hour
    // render against the default 3600 s limit fails here with nothing written.
    if (totalSeconds > options.maxLengthSeconds)
        return fail (performance.title + " asks for " + formatLength (totalSeconds) + " of audio (h:mm:ss), more than --max-length "
                     + formatLength (options.maxLengthSeconds) + "; give a larger --max-length to render it");

    FileIdentity standardOutput;
    // When standard output's identity is known and one output is standard output, every log line
    // goes to standard error. Otherwise the log stays on standard output.
    if (identityOfStandardOutput (standardOutput))
        logToStandardError = wavTarget.identity() == standardOutput || (midiWanted && midiTarget.identity() == standardOutput);

    // This is passed later as nothingWritten. With only replaced files, an interrupted run never
    // reaches commit, so what was there before stays as it was.
    const bool onlyFiles = wavTarget.kind() == OutputTarget::Kind::replacedFile
                        && (! midiWanted || midiTarget.kind() == OutputTarget::Kind::replacedFile);
    // The MIDI output is opened first: the WAV's header goes out as its output opens, and a stop
    // while either waits for a FIFO's reader must find nothing written yet.
    const auto stopRequested = [] { return interrupted != 0; };
    std::unique_ptr<OutputWriter> midiWriter;
    if (midiWanted)
    {
        midiWriter = std::make_unique<OutputWriter> (midiTarget, stopRequested);
        if (! midiWriter->open (error))
            return interrupted != 0 ? failInterrupted (true) : fail (error);
    }
    WavOutput wav;
    // The header is sized from total, so the render must produce exactly that many frames or
    // finish fails.
    if (! wav.open (wavTarget, stopRequested, options.sampleRate, options.bits, total, error))
        return interrupted != 0 ? failInterrupted (true) : fail (error);

    if (! options.quiet)
    {
        say ("TORVAL-16 render: " + performance.title + ", " + formatTime (totalSeconds)
             + " at " + juce::String (options.sampleRate, 0) + " Hz, block " + juce::String (options.blockSize) + ", seed "
             + juce::String (seed) + (presetName.isNotEmpty() ? ", preset " + presetName : juce::String()));
        say (chordLogHeader());
    }

    MidiFileOutput midi;
    RenderSession session (wav, midi, options.quiet);
    session.sampleRate = options.sampleRate;
    // Audio, MIDI and log lines reach the session block by block until the end, or until
    // shouldStop returns true.
    const auto stats = renderer.render (performance, session);
    // The progress bar is ended before any error or summary is printed.
    session.finish();

    // A signal is reported first, even if it also caused a write error. A write error is reported
    // before a stop coming from the renderer.
    if (interrupted != 0)
        return failInterrupted (onlyFiles);
    if (session.writeError.isNotEmpty())
        return fail (session.writeError);
    if (stats.stopped)
        return failInterrupted (onlyFiles);

    if (! wav.finish (error))
        return fail (error);
    if (midiWriter != nullptr)
    {
        // The MIDI file is built only after rendering, from the performance's tempo, the sample
        // rate and the final sample count.
        const auto bytes = midi.build (performance.tempo, options.sampleRate, stats.samples);
        if (! midiWriter->write (bytes.data(), bytes.size(), error) || ! midiWriter->finish (error))
            return fail (error);
    }
    // Both outputs are complete; only now do they take the place of what was there.
    if (! wav.writer()->commit (error))
        return fail (error);
    if (midiWriter != nullptr && ! midiWriter->commit (error))
    {
        // If the MIDI output cannot take its place, the WAV that already did is removed, so the
        // run does not leave only one of the two outputs.
        wav.writer()->removeCommitted();
        return fail (error);
    }

    // Reported even when quiet, on standard error, because the file then differs from what the
    // instrument produced.
    if (stats.nonFiniteSamples > 0)
        std::fprintf (stderr, "torval16-render: warning: %lld non-finite samples were replaced by silence\n",
                      static_cast<long long> (stats.nonFiniteSamples));
    if (! options.quiet)
    {
        // Peak in dBFS: a peak of 0.5 gives 20 × log10 0.5 ≈ -6.0. A zero peak gives minus
        // infinity, which is shown as silent.
        const double peakDb = stats.peak > 0.0f ? 20.0 * std::log10 (static_cast<double> (stats.peak)) : -INFINITY;
        say ("Wrote " + wavTarget.shownName() + ": " + juce::String (static_cast<double> (stats.samples) / options.sampleRate, 1)
             + " s, " + juce::String (options.sampleRate, 0) + " Hz, stereo " + describeFormat (options.bits) + ", peak "
             + (std::isfinite (peakDb) ? juce::String (peakDb, 1) + " dBFS" : juce::String ("silent")) + ", "
             + juce::String (stats.chords) + " chords");
        if (midiWanted)
            say ("Wrote " + midiTarget.shownName() + ": " + juce::String (midi.noteCount()) + " notes played by the instrument");
    }
    return 0;
}
} // namespace

// Arguments are taken as UTF-8. Parse errors and help are handled before any signal handler or the
// framework is set up.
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

    // Installed after parsing and before the processor exists, so any of these signals during
    // loading, opening or rendering ends the run through the interrupted flag.
    stopOn (SIGINT);
    stopOn (SIGTERM);
    stopOn (SIGHUP);
    // A closed log pipe (| head) must not kill the render halfway; the files are what matters.
    // A reader of the WAV that goes away shows as a failed write instead.
    std::signal (SIGPIPE, SIG_IGN);

    // The processor posts its message-thread work (a detected key, a program change) to the
    // framework's message queue; the renderer carries it out between blocks.
    const juce::ScopedJuceInitialiser_GUI framework;
    // The framework stays initialised until run returns, so it outlives the processor created
    // inside run.
    return run (options);
}
