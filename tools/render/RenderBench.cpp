/*
 * Times TV16Processor offline and prints three tables to stdout. The first gives the real-time
 * factor of two performances at two sample rates and three block sizes. The second is a grid of
 * sounding voices against effect sets, and the third shows the cost of an instance that played one
 * short note and then stays silent. Every measurement builds a new processor, applies the initial
 * settings and seeds its random source with 1, so runs repeat and no state carries from one cell
 * to the next. The first two tables use CPU time reported by OfflineRenderer; the last reads the
 * thread's CPU clock directly.
 */
#include "RenderBench.h"

#include "DemoPerformance.h"
#include "InstrumentSetup.h"
#include "OfflineRenderer.h"

#include "processor/ParameterIds.h"
#include "processor/TV16Processor.h"

#include <cstdio>
#include <ctime>

namespace tv16::render
{
namespace
{
    // Only endSeconds is cut; later events stay in the copy, and a maxSeconds of 0 or less leaves
    // the performance whole.
    Performance shortened (Performance perf, double maxSeconds)
    {
        if (maxSeconds > 0.0 && perf.endSeconds > maxSeconds)
            perf.endSeconds = maxSeconds;
        return perf;
    }

    struct Measured
    {
        double audioSeconds = 0.0;
        double cpuSeconds = 0.0;
        // The 1e-9 floor keeps a zero CPU time from dividing by zero; 10 s of audio in 0.5 s of
        // CPU time gives 20.
        double factor() const { return audioSeconds / std::max (cpuSeconds, 1.0e-9); }
    };

    struct NoteAndSilence
    {
        Measured whole;    // the note and the silence after it
        Measured silence;  // from the note's release on
    };

    // Renders with a listener that reports nothing and turns the sample count back into seconds of
    // audio.
    Measured measure (const Performance& performance, double rate, int block, double tail)
    {
        TV16Processor processor;
        for (const auto& setting : performance.initialSettings)
            setParameter (processor, setting);
        processor.random.setSeed (1);
        RenderSettings settings;
        settings.sampleRate = rate;
        settings.blockSize = block;
        settings.tailSeconds = tail;
        OfflineRenderer renderer (processor, settings);
        RenderListener silent;
        const auto stats = renderer.render (performance, silent);
        return { static_cast<double> (stats.samples) / rate, stats.processCpuSeconds };
    }

    // Plain notes held for the whole performance, with the effects named switched on.
    struct EffectSet
    {
        const char* name;
        bool chorus, saturation, delay, reverb;
    };

    Performance heldNotes (int voices, const EffectSet& fx, double seconds)
    {
        namespace p = tv16::pid;
        Performance perf;
        perf.title = "held notes";
        perf.endSeconds = seconds;
        perf.initialSettings = {
            { p::keyOn, 0.0f },        { p::waveSaw, 1.0f },
            { p::wavePulse, 1.0f },    { p::dcoSub, 40.0f },
            { p::dcoNoise, 10.0f },    { p::dcoLfo, 8.0f },
            { p::vcfLfo, 10.0f },      { p::chorus, fx.chorus ? 2.0f : 0.0f },
            { p::satch, fx.saturation ? 40.0f : 0.0f }, { p::delMix, fx.delay ? 50.0f : 0.0f },
            { p::delFb, 60.0f },       { p::revMix, fx.reverb ? 60.0f : 0.0f },
        };
        // voices indexes this array, so it may be at most 6; with 0 voices the MIDI is empty and
        // only the effects run, on silence.
        const int notes[] = { 48, 55, 60, 64, 67, 72 };
        for (int v = 0; v < voices; ++v)
        {
            perf.midi.push_back ({ 0.0, juce::MidiMessage::noteOn (1, notes[v], (juce::uint8) 100) });
            perf.midi.push_back ({ seconds, juce::MidiMessage::noteOff (1, notes[v]) });
        }
        // Note-ons all sit at 0 and releases at seconds, so sorting leaves the MIDI in ascending
        // time, as Performance expects.
        sortByTime (perf.midi);
        return perf;
    }

    double threadCpuSeconds() noexcept
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        // Measures CPU time used by this thread, not wall time, so waiting and other threads do
        // not count.
        return static_cast<double> (ts.tv_sec) + static_cast<double> (ts.tv_nsec) * 1.0e-9;
    }

    // One short note, then nothing: how much an instance costs that sits silent in a session.
    // Timed over the whole run rather than block by block: reading the CPU clock costs more
    // than a silent block does.
    NoteAndSilence shortNoteThenSilence (bool effects, double silenceSeconds)
    {
        namespace p = tv16::pid;
        TV16Processor processor;
        std::vector<ParameterSetting> settings = { { p::keyOn, 0.0f } };
        if (effects)
            settings.insert (settings.end(), { { p::chorus, 2.0f }, { p::satch, 40.0f }, { p::delMix, 50.0f },
                                               { p::delFb, 60.0f }, { p::revMix, 60.0f } });
        for (const auto& setting : settings)
            setParameter (processor, setting);
        processor.random.setSeed (1);

        constexpr double rate = 48000.0;
        constexpr int block = 256;
        processor.setNonRealtime (true);
        processor.setRateAndBufferSizeDetails (rate, block);
        // The processor is prepared here rather than through OfflineRenderer, so the loop below
        // can be timed as a whole.
        processor.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        // At 48 kHz with 256-sample blocks, 0.25 s is 46.875 blocks, truncated to 46; 30 s of
        // silence adds 5625 blocks, 5671 in all.
        const auto noteBlocks = static_cast<int> (0.25 * rate / block);
        const auto blocks = noteBlocks + static_cast<int> (silenceSeconds * rate / block);
        const double before = threadCpuSeconds();
        double released = before;
        for (int b = 0; b < blocks; ++b)
        {
            midi.clear();
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
            if (b == noteBlocks)
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
                // The clock is read before the release block is processed, so the silence figure
                // includes the release itself.
                released = threadCpuSeconds();
            }
            processor.processBlock (buffer, midi);
        }
        const double after = threadCpuSeconds();
        // Audio seconds come from block counts: 5671 × 256 / 48000 ≈ 30.25 s for the whole run,
        // and 5625 blocks give exactly 30 s of silence.
        return { { blocks * block / rate, after - before }, { (blocks - noteBlocks) * block / rate, after - released } };
    }

    juce::String cpuName()
    {
        // Takes the first "model name" line of /proc/cpuinfo; if the file is missing or has no
        // such line, the JUCE CPU model is used.
        const auto info = juce::File ("/proc/cpuinfo").loadFileAsString();
        for (const auto& line : juce::StringArray::fromLines (info))
            if (line.startsWith ("model name"))
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        return juce::SystemStats::getCpuModel();
    }
} // namespace

void runRenderBench (double maxSeconds)
{
    struct Scenario
    {
        const char* name;
        Performance performance;
        double tail;
    };
    // When shortened, the demo gets no tail, so its run ends at maxSeconds; otherwise it keeps a 3
    // s tail. The dense pattern runs 20 s unless shortened.
    const Scenario scenarios[] = {
        { "demo", shortened (demoPerformance(), maxSeconds), maxSeconds > 0.0 ? 0.0 : 3.0 },
        { "dense 6 voices + fx", densePerformance (maxSeconds > 0.0 ? maxSeconds : 20.0), 0.0 },
    };
    const double rates[] = { 44100.0, 48000.0 };
    const int blocks[] = { 64, 256, 1024 };

    std::printf ("TORVAL-16 render speed (%s, %d cores; processor CPU time only)\n",
                 cpuName().toRawUTF8(), juce::SystemStats::getNumCpus());
    {
        TV16Processor processor;
        OfflineRenderer renderer (processor, RenderSettings {});
        RenderListener silent;
        Performance nothing;
        // An empty performance is rendered only to learn the cost of reading the clock, which the
        // renderer reports in its stats.
        const auto stats = renderer.render (nothing, silent);
        std::printf ("(each block is timed with the thread's CPU clock; reading it costs %.2f us a block here,\n"
                     "which is taken off every block's time)\n\n",
                     stats.clockReadingSeconds * 1.0e6);
    }
    std::printf ("%-22s %8s %6s %9s %9s %11s %7s\n", "performance", "rate", "block", "audio s", "cpu s",
                 "x realtime", "load");
    for (const auto& scenario : scenarios)
        for (const double rate : rates)
            for (const int block : blocks)
            {
                TV16Processor processor;
                for (const auto& setting : scenario.performance.initialSettings)
                    setParameter (processor, setting);
                processor.random.setSeed (1);
                RenderSettings settings;
                settings.sampleRate = rate;
                settings.blockSize = block;
                settings.tailSeconds = scenario.tail;
                OfflineRenderer renderer (processor, settings);
                RenderListener silent;
                const auto stats = renderer.render (scenario.performance, silent);
                const double audio = static_cast<double> (stats.samples) / rate;
                const double cpu = std::max (stats.processCpuSeconds, 1.0e-9);
                std::printf ("%-22s %8.0f %6d %9.1f %9.3f %11.1f %6.1f%%\n", scenario.name, rate, block, audio, cpu,
                             audio / cpu, 100.0 * cpu / audio);
                std::fflush (stdout);
            }

    // What each part costs: sounding voices against the effects, 48 kHz, 256-sample blocks.
    const EffectSet effectSets[] = {
        { "dry", false, false, false, false },  { "chorus", true, false, false, false },
        { "saturation", false, true, false, false }, { "delay", false, false, true, false },
        { "reverb", false, false, false, true }, { "all", true, true, true, true },
    };
    // Held notes last 10 s, or maxSeconds when given, and no tail is rendered.
    const double heldSeconds = maxSeconds > 0.0 ? maxSeconds : 10.0;
    std::printf ("\nx realtime by sounding voices and effect (48000 Hz, block 256, %.0f s held; pulse+saw, sub,\n"
                 "noise, LFO; chorus II, saturation 40, delay mix 50, reverb mix 60; off = chorus off, mix 0)\n\n",
                 heldSeconds);
    std::printf ("%-7s", "voices");
    for (const auto& fx : effectSets)
        std::printf (" %11s", fx.name);
    std::printf ("\n");
    for (const int voices : { 0, 1, 2, 4, 6 })
    {
        std::printf ("%-7d", voices);
        for (const auto& fx : effectSets)
        {
            // Each cell uses a new processor, so the effect set of the column and the voice count
            // of the row are the only differences.
            std::printf (" %11.1f", measure (heldNotes (voices, fx, heldSeconds), 48000.0, 256, 0.0).factor());
            std::fflush (stdout);
        }
        std::printf ("\n");
    }

    // An instance that played one short note and then sits silent.
    const double silence = maxSeconds > 0.0 ? maxSeconds : 30.0;
    std::printf ("\n%-44s %8s %6s %9s %9s %11s\n", "silent instance (0.25 s note, then silence)", "rate", "block",
                 "audio s", "cpu s", "x realtime");
    for (const bool effects : { false, true })
    {
        // The silence lasts 30 s by default; both rows for one sound come from the same run.
        const auto m = shortNoteThenSilence (effects, silence);
        const juce::String sound = effects ? "chorus II, sat, delay, reverb" : "fresh sound";
        for (const auto& [part, r] : { std::pair { ", note + silence", m.whole }, std::pair { ", silence only", m.silence } })
            std::printf ("%-44s %8.0f %6d %9.1f %9.4f %11.1f\n", (sound + part).toRawUTF8(), 48000.0, 256, r.audioSeconds,
                         r.cpuSeconds, r.factor());
        std::fflush (stdout);
    }
}
} // namespace tv16::render
