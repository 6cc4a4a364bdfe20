// Keeping what was played: what the capture costs next to the instrument's own processing while
// it plays, and how fast a full history answers the take menu and the drag.
#include <benchmark/benchmark.h>

#include "PrivateHome.h"
#include "processor/ParameterIds.h"
#include "processor/TV16Processor.h"
#include "take/MidiFileWriter.h"
#include "take/TakeRecorder.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
void usePrivateHome()
{
    static const tv16::PrivateHome home ("tv16-bench-home");
    static juce::ScopedJuceInitialiser_GUI* framework = new juce::ScopedJuceInitialiser_GUI();
    benchmark::DoNotOptimize (framework);
}

void setPlain (TV16Processor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

constexpr int kBlock = 256;
constexpr double kRate = 48000.0;
constexpr int kDrainEvery = 8;  // blocks between the timer's drains (40 ms at 256 samples)

// Twenty seconds of dense playing: a 1/32 arpeggio over changing chords with the strum plate.
struct Playing
{
    std::vector<std::vector<tv16::PlayedEvent>> eventsPerBlock;
    double processSeconds = 0.0;  // the instrument's processBlock, capture included
};

Playing playTwentySeconds()
{
    TV16Processor processor;
    processor.setRateAndBufferSizeDetails (kRate, kBlock);
    processor.prepareToPlay (kRate, kBlock);
    setPlain (processor, tv16::pid::arp, 1.0f);
    setPlain (processor, tv16::pid::sync, 1.0f);
    setPlain (processor, tv16::pid::strum, 1.0f);

    Playing result;
    juce::AudioBuffer<float> buffer (2, kBlock);
    const int keys[] = { 62, 67, 60, 65 };
    const int blocks = static_cast<int> (20.0 * kRate / kBlock);
    double seconds = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b % 94 == 0)  // a chord change every half second
        {
            if (b > 0)
                midi.addEvent (juce::MidiMessage::noteOff (1, keys[(b / 94 - 1) % 4]), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, keys[(b / 94) % 4], (juce::uint8) 100), 5);
        }
        if (b % 20 == 10)
            processor.platePress ((b / 20) % 12);
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        std::vector<tv16::PlayedEvent> events;
        tv16::PlayedEvent e;
        while (processor.captureRing.pop (e))
            events.push_back (e);
        result.eventsPerBlock.push_back (std::move (events));
    }
    result.processSeconds = seconds;
    return result;
}
} // namespace

// The capture's whole cost for those twenty seconds: every entry handed over by the audio
// thread (with its host clock), every drain, every entry kept by the recorder. The counter
// capture_percent compares it with the instrument's own processing of the same twenty seconds.
static void captureCostAgainstPlaying (benchmark::State& state)
{
    usePrivateHome();
    static const Playing playing = [] {
        Playing best = playTwentySeconds();
        for (int i = 0; i < 2; ++i)  // the fastest of three runs: least disturbed by the machine
            best.processSeconds = std::min (best.processSeconds, playTwentySeconds().processSeconds);
        return best;
    }();

    size_t events = 0;
    for (const auto& block : playing.eventsPerBlock)
        events += block.size();

    auto ring = std::make_unique<tv16::CaptureRing>();
    tv16::HostClock clock;
    double captureSeconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        tv16::TakeRecorder recorder;
        int64_t sampleClock = 0;
        for (size_t b = 0; b < playing.eventsPerBlock.size(); ++b)
        {
            for (const auto& e : playing.eventsPerBlock[b])
            {
                auto copy = clock.at (e.kind, e.sample, static_cast<int32_t> (e.sample - sampleClock), e.note, e.velocity);
                if (e.kind == tv16::PlayedEvent::Kind::chord)
                    std::memcpy (copy.name, e.name, sizeof (e.name));
                ring->push (copy);
            }
            sampleClock += kBlock;
            if (b % kDrainEvery == kDrainEvery - 1)
            {
                tv16::PlayedEvent e;
                while (ring->pop (e))
                    recorder.add (e);
            }
        }
        benchmark::DoNotOptimize (recorder.historyNotes());
        captureSeconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    const double perRun = captureSeconds / static_cast<double> (state.iterations());
    state.counters["events"] = static_cast<double> (events);
    state.counters["process_ms"] = playing.processSeconds * 1000.0;
    state.counters["capture_ms"] = perRun * 1000.0;
    state.counters["capture_percent"] = 100.0 * perRun / playing.processSeconds;
}
BENCHMARK (captureCostAgainstPlaying)->Unit (benchmark::kMillisecond);

namespace
{
// A full history: 20,000 notes of a four-chord arpeggio, as one long take.
const tv16::TakeRecorder& fullHistory()
{
    static const tv16::TakeRecorder recorder = [] {
        tv16::TakeRecorder r;
        tv16::PlayedEvent e;
        e.sampleRate = kRate;
        const char* names[] = { "Dm7", "Gm9", "Cmaj7", "Fadd9" };
        for (int64_t i = 0; i < static_cast<int64_t> (tv16::TakeRecorder::kMaxNotes) + 500; ++i)
        {
            const int64_t t = i * 1500;
            if (i % 8 == 0)
            {
                e.kind = tv16::PlayedEvent::Kind::chord;
                e.sample = t;
                e.velocity = 100;
                e.setName (names[(i / 8) % 4], std::strlen (names[(i / 8) % 4]));
                r.add (e);
            }
            e.kind = tv16::PlayedEvent::Kind::noteOn;
            e.sample = t;
            e.note = static_cast<uint8_t> (50 + i % 24);
            e.velocity = 100;
            r.add (e);
            e.kind = tv16::PlayedEvent::Kind::noteOff;
            e.sample = t + 1200;
            e.velocity = 0;
            r.add (e);
        }
        return r;
    }();
    return recorder;
}
} // namespace

// What the take menu asks for when it opens.
static void recentChordsOfAFullHistory (benchmark::State& state)
{
    const auto& r = fullHistory();
    for (auto _ : state)
    {
        auto chords = r.recentChords (16);
        benchmark::DoNotOptimize (chords.data());
        benchmark::DoNotOptimize (r.takeChordCount());
    }
}
BENCHMARK (recentChordsOfAFullHistory)->Unit (benchmark::kMicrosecond);

// The take of a full history, as the menu's status line, the drag and the save ask for it.
static void currentTakeOfAFullHistory (benchmark::State& state)
{
    const auto& r = fullHistory();
    for (auto _ : state)
    {
        auto take = r.currentTake (40'000'000);
        benchmark::DoNotOptimize (take.notes.data());
        state.counters["notes"] = static_cast<double> (take.notes.size());
    }
}
BENCHMARK (currentTakeOfAFullHistory)->Unit (benchmark::kMillisecond);

// The file a drag or a save writes for a take of 20,000 notes.
static void midiFileOfAFullTake (benchmark::State& state)
{
    const auto take = fullHistory().currentTake (40'000'000);
    for (auto _ : state)
    {
        auto bytes = tv16::takeToMidiFile (take);
        benchmark::DoNotOptimize (bytes.data());
        state.counters["bytes"] = static_cast<double> (bytes.size());
    }
}
BENCHMARK (midiFileOfAFullTake)->Unit (benchmark::kMillisecond);
