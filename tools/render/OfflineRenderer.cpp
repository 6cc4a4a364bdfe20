/*
 * Drives a TV16Processor offline as a host would. Before each block, render applies due parameter
 * changes and markers and collects the MIDI that falls inside the block. It then sets the play
 * head from the tempo map and runs processBlock, followed by the processor's pending
 * message-thread work. Each block's audio has non-finite samples replaced and its peak and thread
 * CPU time measured, then goes to the listener with MIDI output, newly shown chords and key
 * changes. Blocks are cut short at the next automation point or tempo change.
 */
#include "OfflineRenderer.h"

#include "InstrumentSetup.h"

#include "processor/ParameterIds.h"
#include "processor/TV16Processor.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <vector>

namespace tv16::render
{
namespace
{
    // The render loop rewrites info before every block; the processor reads it through
    // getPosition.
    class RenderPlayHead : public juce::AudioPlayHead
    {
    public:
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    };

    // CPU time of the calling thread only, so waiting and other threads' work are not counted.
    double threadCpuSeconds() noexcept
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double> (ts.tv_sec) + static_cast<double> (ts.tv_nsec) * 1.0e-9;
    }

    // What reading the thread's CPU clock twice adds to an interval measured with it: the median
    // of many empty intervals. Under a hypervisor each reading is a system call of a microsecond
    // or more, as much as a whole silent block costs, so it is taken off every block measured.
    double clockReadingCost() noexcept
    {
        // Measured once on first call (a function-local static) and reused by every later render.
        static const double cost = []
        {
            std::vector<double> empty (2001);
            for (auto& e : empty)
            {
                const double before = threadCpuSeconds();
                e = threadCpuSeconds() - before;
            }
            // nth_element puts the median of the 2001 readings at index 1000 without a full sort,
            // so rare slow readings do not skew it.
            std::nth_element (empty.begin(), empty.begin() + (std::ptrdiff_t) empty.size() / 2, empty.end());
            return empty[empty.size() / 2];
        }();
        return cost;
    }

    // Only the notes, name and modifier text decide whether the chord shown has changed.
    bool sameChord (const ChordResult& a, const ChordResult& b)
    {
        return a.notes == b.notes && a.name == b.name && a.modifierText == b.modifierText;
    }
} // namespace

OfflineRenderer::OfflineRenderer (TV16Processor& p, const RenderSettings& s) : processor (p), settings (s) {}

juce::int64 OfflineRenderer::totalSamples (const Performance& performance) const noexcept
{
    // A negative end or tail counts as zero. For example, 10 s of material with a 3 s tail at
    // 48000 Hz gives ceil(13 * 48000) = 624000 samples.
    const double seconds = std::max (0.0, performance.endSeconds) + std::max (0.0, settings.tailSeconds);
    return static_cast<juce::int64> (std::ceil (seconds * settings.sampleRate));
}

RenderStats OfflineRenderer::render (const Performance& performance, RenderListener& listener)
{
    const double sr = settings.sampleRate;
    // A block size of 0 or less becomes 1, so the loop always advances.
    const int blockSize = std::max (1, settings.blockSize);
    const auto toSample = [sr] (double seconds) { return static_cast<juce::int64> (std::llround (seconds * sr)); };
    const juce::int64 total = totalSamples (performance);

    RenderPlayHead playHead;
    // The play head is a local, so it is detached at the end, including after a stop.
    processor.setPlayHead (&playHead);
    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sr, blockSize);
    processor.prepareToPlay (sr, blockSize);

    // Blocks end where the tempo changes, so each block's play head tempo is exact.
    std::vector<juce::int64> tempoSamples;
    for (const auto& c : performance.tempo.changes())
        tempoSamples.push_back (toSample (c.seconds));

    juce::AudioBuffer<float> storage (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);

    RenderStats stats;
    const double clockCost = clockReadingCost();
    stats.clockReadingSeconds = clockCost;
    size_t nextMidi = 0, nextAuto = 0, nextMarker = 0, nextTempo = 0;
    ChordResult lastChord;
    // Baselines for change detection, so only changes during the render are reported.
    int lastSerial = processor.displaySerial.load();
    const auto keyNow = [this] { return std::make_pair (static_cast<int> (processor.param (pid::keyRoot)),
                                                         static_cast<int> (processor.param (pid::keyScale))); };
    auto lastKey = keyNow();

    juce::int64 pos = 0;
    while (pos < total)
    {
        if (listener.shouldStop())
        {
            stats.stopped = true;
            break;
        }
        const double blockSeconds = static_cast<double> (pos) / sr;

        // Control changes and log markers due now.
        while (nextAuto < performance.automation.size() && toSample (performance.automation[nextAuto].seconds) <= pos)
            setParameter (processor, performance.automation[nextAuto++].setting);
        for (; nextMarker < performance.markers.size() && toSample (performance.markers[nextMarker].seconds) <= pos; ++nextMarker)
            listener.marker (performance.markers[nextMarker].seconds, performance.markers[nextMarker].text);
        // A key set by automation before the block is reported with detected false. The check
        // after the block reports keys the processor applied itself, with detected true.
        if (keyNow() != lastKey)
        {
            lastKey = keyNow();
            listener.keyChanged (blockSeconds, lastKey.first, lastKey.second, false);
        }

        juce::int64 end = std::min (pos + blockSize, total);
        // Stopping at the next automation point puts each change on its exact sample, and pos + 1
        // keeps the block at least one sample long. For example, pos 1000, block size 256 and a
        // change at 1100 give a 100-sample block.
        if (nextAuto < performance.automation.size())
            end = std::min (end, std::max (pos + 1, toSample (performance.automation[nextAuto].seconds)));
        // Skips tempo changes at or before pos; the next later one caps the block end.
        while (nextTempo < tempoSamples.size() && tempoSamples[nextTempo] <= pos)
            ++nextTempo;
        if (nextTempo < tempoSamples.size())
            end = std::min (end, tempoSamples[nextTempo]);
        const int n = static_cast<int> (end - pos);

        midi.clear();
        double lastInputSeconds = -1.0;
        // Events before end go into this block, with any earlier sample clamped to offset 0.
        // lastInputSeconds keeps the latest one to time a chord this block shows.
        while (nextMidi < performance.midi.size() && toSample (performance.midi[nextMidi].seconds) < end)
        {
            const auto& e = performance.midi[nextMidi++];
            midi.addEvent (e.message, static_cast<int> (std::max<juce::int64> (0, toSample (e.seconds) - pos)));
            lastInputSeconds = e.seconds;
        }

        auto& info = playHead.info;
        info.setBpm (performance.tempo.bpmAtSeconds (blockSeconds));
        info.setTimeInSamples (pos);
        info.setTimeInSeconds (blockSeconds);
        info.setPpqPosition (performance.tempo.beatAtSeconds (blockSeconds));
        info.setIsPlaying (true);

        // Wraps the first n samples of the preallocated storage without allocating, so short
        // blocks reuse the same memory.
        juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), 2, n);
        const double cpuBefore = threadCpuSeconds();
        processor.processBlock (block, midi);
        // The measured cost of the two clock reads is subtracted from each block.
        stats.processCpuSeconds += threadCpuSeconds() - cpuBefore - clockCost;

        // What a host's message thread would do between blocks: apply a detected key, load a program.
        processor.handleUpdateNowIfNeeded();

        // Output positions are relative to the block, so pos is added to give absolute sample
        // times.
        for (const auto m : midi)
            listener.midiOutput (pos + m.samplePosition, m.getMessage());

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            float* data = block.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
            {
                if (! std::isfinite (data[i]))
                {
                    data[i] = 0.0f;
                    ++stats.nonFiniteSamples;
                }
                stats.peak = std::max (stats.peak, std::abs (data[i]));
            }
        }
        listener.audioBlock (block);

        // displaySerial is read without the lock. The chord is copied under displayLock, and only
        // a non-empty chord differing from the last one is counted and reported.
        const int serial = processor.displaySerial.load();
        if (serial != lastSerial)
        {
            lastSerial = serial;
            ChordResult shown;
            {
                const juce::SpinLock::ScopedLockType lock (processor.displayLock);
                shown = processor.displayChord;
            }
            if (! shown.notes.empty() && ! sameChord (shown, lastChord))
            {
                lastChord = shown;
                ++stats.chords;
                listener.chordShown (lastInputSeconds >= 0.0 ? lastInputSeconds : blockSeconds, shown);
            }
        }
        if (keyNow() != lastKey)
        {
            lastKey = keyNow();
            listener.keyChanged (static_cast<double> (end) / sr, lastKey.first, lastKey.second, true);
        }

        pos = end;
        stats.samples = pos;
        listener.progress (pos, total);
    }

    processor.setPlayHead (nullptr);
    return stats;
}
} // namespace tv16::render
