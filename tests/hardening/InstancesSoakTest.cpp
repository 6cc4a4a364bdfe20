// Sixteen instruments in one host process, built at once on sixteen threads, each played from a
// thread of its own with a performance of its own. A host thread chooses programs and restores
// states on some of them between two of their blocks; another thread saves, restores, changes
// programs and moves parameters on the others whenever it likes; the message thread opens and
// closes their panels. Nothing may crash, the memory stays flat once warmed up, and each
// instance of the first half plays, bit for bit, what the same instance plays on its own.
// That half gets its edits from the other thread only between known blocks (its player waits
// while the host thread makes them), so the same schedule played alone must give the same bits;
// the other half is disturbed at any moment and only has to stay sound.
//
// Every instance plays at the pace of real audio, as a host's would. The quick run in the test
// command lasts a few seconds; scripts/soak runs it for ten minutes, also under the address and
// thread sanitizers (TV16_SOAK_SECONDS: how long the instances play, 4 when unset).
#include "processor/TV16Processor.h"
#include "state/PresetLibrary.h"

#include "BinaryData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
constexpr int kInstances = 16;
constexpr int kCompared = 8;          // instances 0..7: bit-identical to playing alone
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 512;
constexpr int kEditEvery = 61;        // a compared instance's host edit falls on every 61st block
constexpr int kFactoryPresets = 299;
const int kPanelsShown[] = { 0, 1, 8, 9, 10, 11 };

double soakSeconds()
{
    const char* text = std::getenv ("TV16_SOAK_SECONDS");
    return text != nullptr && std::atof (text) > 0.0 ? std::atof (text) : 4.0;
}

int64_t residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf (_SC_PAGESIZE);
}

// Sixteen instruments built at once, each on a thread of its own, as a host restoring a session.
std::vector<std::unique_ptr<TV16Processor>> buildAtOnce (int count)
{
    std::vector<std::unique_ptr<TV16Processor>> built (static_cast<size_t> (count));
    std::vector<std::thread> builders;
    for (auto& processor : built)
        builders.emplace_back ([&processor] { processor = std::make_unique<TV16Processor>(); });
    for (auto& builder : builders)
        builder.join();
    return built;
}

// Entries of the factory archive that are missing from the preset folder or differ from it there.
int entriesNotInstalledAsShipped()
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("presets_zip", size);
    juce::MemoryInputStream archive (data, static_cast<size_t> (size), false);
    juce::ZipFile zip (archive);
    int wrong = zip.getNumEntries() == 0 ? 1 : 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry->filename.endsWithChar ('/'))
            continue;
        std::unique_ptr<juce::InputStream> shipped (zip.createStreamForEntry (i));
        juce::MemoryBlock expected, installed;
        if (shipped != nullptr)
            shipped->readIntoMemoryBlock (expected);
        const auto file = tv16PresetFolder().getChildFile (entry->filename);
        if (shipped == nullptr || ! file.loadFileAsData (installed) || installed != expected)
            ++wrong;
    }
    return wrong;
}

// A player's hands: block sizes as a host varies them, chords, modifiers, plate cells and (for
// the instances that are not compared) MIDI program changes, all from one seed.
class Performer
{
public:
    Performer (int64_t seed, bool withProgramChanges) : random (seed), programChanges (withProgramChanges) {}

    int nextBlock (juce::MidiBuffer& midi)
    {
        const int n = 16 + random.nextInt (kMaxBlock - 15);
        const int at = random.nextInt (n);
        switch (random.nextInt (12))
        {
            case 0:
            case 1:
            case 2:
                if (held >= 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, held), 0);
                held = 60 + random.nextInt (15);
                midi.addEvent (juce::MidiMessage::noteOn (1, held, static_cast<juce::uint8> (40 + random.nextInt (88))), at);
                break;
            case 3:
                if (held >= 0)
                    midi.addEvent (juce::MidiMessage::noteOff (1, held), at);
                held = -1;
                break;
            case 4:
            {
                const int modifier = 48 + random.nextInt (12);
                midi.addEvent (juce::MidiMessage::noteOn (1, modifier, static_cast<juce::uint8> (90)), at);
                midi.addEvent (juce::MidiMessage::noteOff (1, modifier), n - 1);
                break;
            }
            case 5:
            {
                const int cell = 36 + random.nextInt (12);
                midi.addEvent (juce::MidiMessage::noteOn (1, cell, static_cast<juce::uint8> (100)), at);
                midi.addEvent (juce::MidiMessage::noteOff (1, cell), n - 1);
                break;
            }
            case 6:
                if (programChanges && random.nextInt (4) == 0)
                    midi.addEvent (juce::MidiMessage::programChange (1, random.nextInt (40)), at);
                break;
            default:
                break;
        }
        return n;
    }

private:
    juce::Random random;
    bool programChanges;
    int held = -1;
};

// What a compared instance's host does between two of its blocks, by block number: choose a
// program, save the state, or restore the state saved last. Played the same way alone.
struct HostEdit
{
    static bool fallsOn (int64_t block) { return block % kEditEvery == kEditEvery - 1; }

    static void apply (TV16Processor& processor, int64_t block, juce::MemoryBlock& savedState)
    {
        switch ((block / kEditEvery) % 3)
        {
            case 0:
                processor.setCurrentProgram (static_cast<int> ((block / kEditEvery) % 37));
                break;
            case 1:
                savedState.reset();
                processor.getStateInformation (savedState);
                break;
            default:
                if (savedState.getSize() > 0)
                    processor.setStateInformation (savedState.getData(), static_cast<int> (savedState.getSize()));
                break;
        }
    }
};

// Everything a block put out, folded into one number: the samples' bits and the MIDI bytes.
struct OutputHash
{
    uint64_t value = 1469598103934665603ULL;

    void add (const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*> (data);
        for (size_t i = 0; i < size; ++i)
            value = (value ^ bytes[i]) * 1099511628211ULL;
    }

    void addBlock (const juce::AudioBuffer<float>& buffer, int n, const juce::MidiBuffer& midi)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            add (buffer.getReadPointer (ch), sizeof (float) * static_cast<size_t> (n));
        for (const auto event : midi)
        {
            add (&event.samplePosition, sizeof (event.samplePosition));
            add (event.data, static_cast<size_t> (event.numBytes));
        }
    }
};

struct Instance
{
    std::unique_ptr<TV16Processor> processor;
    int64_t seed = 0;
    bool compared = false;

    // The player's record.
    int64_t blocks = 0;
    OutputHash hash;
    int64_t nonFinite = 0;
    float peak = 0.0f;

    // A host edit waiting for the host thread: the block it falls before, or -1.
    std::mutex editLock;
    std::condition_variable editDone;
    int64_t editBefore = -1;
    juce::MemoryBlock savedState;  // the host thread's, for this instance
};

void prepare (TV16Processor& processor, int64_t seed)
{
    processor.random.setSeed (seed);
    processor.setRateAndBufferSizeDetails (kRate, kMaxBlock);
    processor.prepareToPlay (kRate, kMaxBlock);
}

// One block of the performance through the instrument, into the record; its length.
int playBlock (TV16Processor& processor, Performer& performer, juce::AudioBuffer<float>& buffer,
                juce::MidiBuffer& midi, Instance& record)
{
    midi.clear();
    const int n = performer.nextBlock (midi);
    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
    processor.processBlock (view, midi);
    record.hash.addBlock (view, n, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const float x = view.getSample (ch, i);
            if (! std::isfinite (x))
                ++record.nonFinite;
            else
                record.peak = std::max (record.peak, std::abs (x));
        }
    ++record.blocks;
    return n;
}

// The audio thread of one instance. A compared instance hands its host edits to the host thread
// and waits for them, as a host that edits between two blocks.
void play (Instance& instance, const std::atomic<bool>& stop)
{
    Performer performer (instance.seed, ! instance.compared);
    juce::AudioBuffer<float> buffer (2, kMaxBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (2048);
    const auto start = std::chrono::steady_clock::now();
    int64_t samples = 0;
    while (! stop.load())
    {
        if (instance.compared && HostEdit::fallsOn (instance.blocks))
        {
            std::unique_lock<std::mutex> lock (instance.editLock);
            instance.editBefore = instance.blocks;
            instance.editDone.wait (lock, [&] { return instance.editBefore < 0; });
        }
        samples += playBlock (*instance.processor, performer, buffer, midi, instance);
        std::this_thread::sleep_until (start + std::chrono::microseconds (samples * 1000000 / static_cast<int64_t> (kRate)));
    }
}

// The host thread of the compared instances: their edits, each between the two blocks it was
// asked for.
void serveHostEdits (std::vector<std::unique_ptr<Instance>>& instances, const std::atomic<bool>& playersDone)
{
    while (! playersDone.load())
    {
        bool served = false;
        for (int i = 0; i < kCompared; ++i)
        {
            auto& instance = *instances[static_cast<size_t> (i)];
            std::lock_guard<std::mutex> lock (instance.editLock);
            if (instance.editBefore < 0)
                continue;
            HostEdit::apply (*instance.processor, instance.editBefore, instance.savedState);
            instance.editBefore = -1;
            instance.editDone.notify_one();
            served = true;
        }
        if (! served)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
    }
}

// Another host thread at work on the instances that are not compared whenever it likes, and
// saving (only saving) the compared ones' states.
void disturb (std::vector<std::unique_ptr<Instance>>& instances, const std::atomic<bool>& stop, int64_t& actions)
{
    juce::Random random (1616);
    while (! stop.load())
    {
        auto& processor = *instances[static_cast<size_t> (kCompared + random.nextInt (kInstances - kCompared))]->processor;
        switch (random.nextInt (5))
        {
            case 0:
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
                break;
            }
            case 1:
                processor.setCurrentProgram (random.nextInt (40));
                break;
            case 2:
            {
                auto* parameter = processor.getParameters()[random.nextInt (processor.getParameters().size())];
                parameter->setValueNotifyingHost (random.nextFloat());
                break;
            }
            case 3:
                processor.platePress (random.nextInt (14) - 2);
                break;
            default:
            {
                juce::MemoryBlock state;
                instances[static_cast<size_t> (random.nextInt (kCompared))]->processor->getStateInformation (state);
                break;
            }
        }
        ++actions;
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
}

// The compared instance played again on its own: a fresh instrument on this thread with the same
// seed, the same performance for as many blocks, and the same host edits between the same blocks.
uint64_t playAlone (const Instance& original)
{
    Instance alone;
    alone.processor = std::make_unique<TV16Processor>();
    alone.seed = original.seed;
    prepare (*alone.processor, alone.seed);
    Performer performer (alone.seed, false);
    juce::AudioBuffer<float> buffer (2, kMaxBlock);
    juce::MidiBuffer midi;
    while (alone.blocks < original.blocks)
    {
        if (HostEdit::fallsOn (alone.blocks))
            HostEdit::apply (*alone.processor, alone.blocks, alone.savedState);
        playBlock (*alone.processor, performer, buffer, midi, alone);
    }
    return alone.hash.value;
}

// The message thread's part, a step every quarter of a second: a panel opens or closes, the
// resident memory is sampled (and printed every half minute in long runs), and at the end the
// players are told to stop and the panels close.
class MessageThreadSteps : public juce::Timer
{
public:
    MessageThreadSteps (std::vector<std::unique_ptr<Instance>>& all, bool onScreen, double length, std::atomic<bool>& stopPlayers)
        : instances (all), showPanels (onScreen), seconds (length), stop (stopPlayers),
          // Each instance keeps a bounded history of what was played for its take (20000 notes
          // and as many chords): at this density it is full after five minutes or so. Memory is
          // judged over the second half of the run.
          warmUp (std::max (1.0, length / 2.0))
    {
    }

    bool finished() const noexcept { return done; }

    void timerCallback() override
    {
        const double now = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        if (now >= seconds)
        {
            stopTimer();
            stop = true;
            for (auto& panel : panels)
                panel.reset();
            done = true;
            return;
        }
        togglePanel();

        const auto resident = residentBytes();
        if (seconds >= 60.0 && now >= nextReport)
        {
            std::printf ("%4.0f s: resident memory %.1f MB\n", now, static_cast<double> (resident) / 1.0e6);
            std::fflush (stdout);
            nextReport += 30.0;
        }
        if (residentAfterWarmUp == 0 && now >= warmUp)
            residentAfterWarmUp = resident;
        if (residentAfterWarmUp > 0)
            mostResident = std::max (mostResident, resident);
    }

    int panelToggles = 0;
    int64_t residentAfterWarmUp = 0;
    int64_t mostResident = 0;

private:
    void togglePanel()
    {
        const auto index = static_cast<size_t> (kPanelsShown[choice.nextInt (static_cast<int> (std::size (kPanelsShown)))]);
        auto& panel = panels[index];
        if (panel == nullptr)
        {
            panel.reset (instances[index]->processor->createEditorIfNeeded());
            if (panel != nullptr && showPanels)
            {
                panel->addToDesktop (0);
                panel->setVisible (true);
            }
        }
        else
            panel.reset();
        ++panelToggles;
    }

    std::vector<std::unique_ptr<Instance>>& instances;
    const bool showPanels;
    const double seconds;
    std::atomic<bool>& stop;
    const double warmUp;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double nextReport = 30.0;
    std::array<std::unique_ptr<juce::AudioProcessorEditor>, kInstances> panels;
    juce::Random choice { 106 };
    bool done = false;
};

// The message thread's work for a while: deferred program changes, panel timers and repaints.
void pumpMessagesFor (double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
}
} // namespace

TEST (InstancesSoak, SixteenInstancesPlayTogetherEachAsIfAlone)
{
    const double seconds = soakSeconds();
    // Under the sanitizers a panel on the screen repaints slower than its timer asks, and the
    // message thread would never get back to this loop: there the panels stay off the screen
    // (their timers still read the instruments' state as on it).
   #if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const bool showPanels = false;
   #else
    const bool showPanels = std::getenv ("DISPLAY") != nullptr && *std::getenv ("DISPLAY") != '\0';
   #endif

    // No bank yet: the sixteen constructors below find it missing together.
    tv16PresetFolder().deleteRecursively();

    auto built = buildAtOnce (kInstances);
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < kInstances; ++i)
    {
        instances.push_back (std::make_unique<Instance>());
        instances.back()->processor = std::move (built[static_cast<size_t> (i)]);
        instances.back()->seed = 0x7016 + 7919 * i;
        instances.back()->compared = i < kCompared;
    }
    const auto presets = tv16PresetList (tv16PresetFolder());
    EXPECT_EQ (presets.size(), kFactoryPresets) << "one whole factory bank, however many instances installed it";
    for (auto& instance : instances)
    {
        EXPECT_EQ (instance->processor->getProgramName (kFactoryPresets - 1), presets.getLast().getFileNameWithoutExtension());
        prepare (*instance->processor, instance->seed);
    }

    std::atomic<bool> stop { false };
    std::atomic<bool> playersDone { false };
    std::vector<std::thread> players;
    for (auto& instance : instances)
        players.emplace_back ([&instance, &stop] { play (*instance, stop); });
    std::thread hostEdits ([&] { serveHostEdits (instances, playersDone); });
    int64_t disturbances = 0;
    std::thread disturber ([&] { disturb (instances, stop, disturbances); });

    // The message thread: panels open and close, deferred work runs, the memory is watched. The
    // steps run as a timer of the message thread: a busy message queue is worked off in one go,
    // and the steps have to take their turns in it.
    MessageThreadSteps steps (instances, showPanels, seconds, stop);
    steps.startTimer (250);
    while (! steps.finished())
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
    for (auto& player : players)
        player.join();
    playersDone = true;
    hostEdits.join();
    disturber.join();
    pumpMessagesFor (0.1);

    int64_t blocks = 0;
    for (auto& instance : instances)
    {
        blocks += instance->blocks;
        EXPECT_EQ (instance->nonFinite, 0);
        EXPECT_LE (instance->peak, 1.2f);
        EXPECT_GT (instance->blocks, 3 * kEditEvery) << "every instance played through host edits";
    }
    std::printf ("%.0f s: %lld blocks in all, %lld disturbances, %d panel openings and closings; resident memory "
                 "%.1f MB after warming up, at most %.1f MB after that\n",
                 seconds, static_cast<long long> (blocks), static_cast<long long> (disturbances), steps.panelToggles,
                 static_cast<double> (steps.residentAfterWarmUp) / 1.0e6, static_cast<double> (steps.mostResident) / 1.0e6);
    EXPECT_GT (steps.panelToggles, 0);
    EXPECT_LT (steps.mostResident - steps.residentAfterWarmUp, int64_t { 32 } << 20) << "memory flat after warming up";

    for (int i = 0; i < kCompared; ++i)
        EXPECT_EQ (instances[static_cast<size_t> (i)]->hash.value, playAlone (*instances[static_cast<size_t> (i)]))
            << "instance " << i << " over " << instances[static_cast<size_t> (i)]->blocks << " blocks";

    for (auto& instance : instances)
        instance->processor->releaseResources();
}

TEST (InstancesSoak, InstancesBuiltAtOnceOnAFirstStartInstallOneWholeFactoryBank)
{
    for (int round = 0; round < 8; ++round)
    {
        tv16PresetFolder().deleteRecursively();
        const auto instances = buildAtOnce (kInstances);
        ASSERT_EQ (entriesNotInstalledAsShipped(), 0) << "in round " << round;
        ASSERT_EQ (tv16PresetList (tv16PresetFolder()).size(), kFactoryPresets) << "in round " << round;
    }
}
