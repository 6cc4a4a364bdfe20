// What the audio thread may allocate and lock once it is warm. Every allocation and every lock
// taken inside processBlock is recorded with its call stack; after a warm-up (every buffer has
// its size) the only ones allowed are:
//   allocations  - chord building: tv16::buildChord's result, the chord stored for the panel and
//                  in its Held entry (playChordFor, publishChord, revoiceHeldChords);
//                - growth of the scheduled and held lists (std::vector<Sched>, std::vector<Held>);
//   locks        - displayLock, the spin lock under which the chord and the plate table are
//                  published and a plate cell is read;
//                - the keyboard state's own lock, which MidiKeyboardState::processNextMidiBuffer
//                  takes once per block to merge the panel's keys;
//                - the framework's asynchronous updater: a program change from MIDI (or a detected
//                  key) calls triggerAsyncUpdate(), which posts one message to the message
//                  thread's queue under the queue's lock - once, until the message thread has
//                  handled it. It allocates nothing.
// Everything else - the voices, the effects, MIDI routing, the arpeggiator, the plate, the MIDI
// output - neither allocates nor locks, and nothing ever waits.
#include "AudioThreadProbe.h"

#include "processor/ParameterIds.h"
#include "support/ParameterAccess.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
namespace pid = tv16::pid;
using tv16::test::ProbeEvent;
namespace probe = tv16::test::probe;

bool contains (const std::string& text, const char* part) { return text.find (part) != std::string::npos; }

// Chord building and list growth, by the functions on the allocation's stack.
bool isAllowedAllocation (const ProbeEvent& e)
{
    const auto names = probe::functionsOf (e);
    for (const auto& name : names)
        if (contains (name, "tv16::buildChord(") || contains (name, "std::vector<TV16Processor::Sched")
            || contains (name, "std::vector<TV16Processor::Held"))
            return true;
    // Otherwise the innermost function of ours decides (the probe, the allocator and the
    // standard library sit above it).
    for (const auto& name : names)
    {
        if (name.rfind ("TV16Processor::", 0) != 0 && name.rfind ("tv16::", 0) != 0)
            continue;
        return contains (name, "TV16Processor::playChordFor(") || contains (name, "TV16Processor::publishChord(")
            || contains (name, "TV16Processor::revoiceHeldChords(") || contains (name, "TV16Processor::schedule(");
    }
    return false;
}

class ProbedHost
{
public:
    static constexpr int kBlock = 256;

    ProbedHost()
    {
        processor.setPlayHead (&playHead);
        processor.setRateAndBufferSizeDetails (48000.0, kBlock);
        processor.prepareToPlay (48000.0, kBlock);
        probe::warmUp();
    }
    ~ProbedHost() { processor.setPlayHead (nullptr); }

    void set (const char* id, float value) { tv16::test::setPlain (processor, id, value); }

    void key (int note, bool down, int position = 10)
    {
        midi.addEvent (down ? juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, note),
                       position);
    }

    void block()
    {
        processor.processBlock (buffer, midi);
        midi.clear();
    }

    // Plays blocks with the performer's gesture before each; returns what the audio thread did.
    struct Window
    {
        int allowedAllocations = 0;
        int keyboardLocks = 0;
        int displayLocks = 0;
        int asyncWakes = 0;
        std::vector<std::string> forbidden;
    };

    Window measure (int blocks, const std::function<void (int)>& gesture)
    {
        Window w;
        for (int b = 0; b < blocks; ++b)
        {
            gesture (b);
            probe::begin();
            processor.processBlock (buffer, midi);
            probe::end();
            midi.clear();
            EXPECT_FALSE (probe::overflowed());
            for (const auto& e : probe::events())
                classify (e, w);
        }
        return w;
    }

    void warm (int blocks, const std::function<void (int)>& gesture)
    {
        for (int b = 0; b < blocks; ++b)
        {
            gesture (b);
            block();
        }
    }

    TV16Processor processor;
    tv16::test::FixedPlayHead playHead;
    juce::AudioBuffer<float> buffer { 2, kBlock };
    juce::MidiBuffer midi;

private:
    void classify (const ProbeEvent& e, Window& w) const
    {
        const auto* keyboard = reinterpret_cast<const char*> (&processor.keyboardState);
        const auto* object = static_cast<const char*> (e.object);
        switch (e.kind)
        {
            case ProbeEvent::Kind::allocation:
                if (isAllowedAllocation (e))
                {
                    ++w.allowedAllocations;
                    return;
                }
                break;
            case ProbeEvent::Kind::mutexLock:
                if (object >= keyboard && object < keyboard + sizeof (processor.keyboardState))
                {
                    ++w.keyboardLocks;
                    return;
                }
                for (const auto& name : probe::functionsOf (e))
                    if (contains (name, "juce::AsyncUpdater::triggerAsyncUpdate("))
                    {
                        ++w.asyncWakes;
                        return;
                    }
                break;
            case ProbeEvent::Kind::spinLock:
                if (e.object == &processor.displayLock)
                {
                    ++w.displayLocks;
                    return;
                }
                break;
            case ProbeEvent::Kind::wait:
                break;
        }
        w.forbidden.push_back (probe::describe (e));
    }
};

std::string firstFew (const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size() && i < 5; ++i)
        text += items[i] + "\n";
    return text;
}

// The whole instrument at once: both oscillators, noise and sub, the LFO, chorus II,
// saturation, delay with feedback and reverb.
void everythingOn (ProbedHost& host)
{
    host.set (pid::wavePulse, 1);
    host.set (pid::dcoSub, 80);
    host.set (pid::dcoNoise, 40);
    host.set (pid::dcoLfo, 30);
    host.set (pid::vcfLfo, 30);
    host.set (pid::vcfRes, 90);
    host.set (pid::chorus, 2);
    host.set (pid::satch, 70);
    host.set (pid::delMix, 80);
    host.set (pid::delFb, 100);
    host.set (pid::revMix, 90);
    host.set (pid::porta, 30);
}
} // namespace

TEST (RealtimeSafety, TheProbeSeesTheKeyboardLockAndAChordBeingBuilt)
{
    ProbedHost host;
    host.warm (20, [] (int) {});
    host.key (62, true);
    const auto w = host.measure (1, [] (int) {});
    EXPECT_EQ (w.keyboardLocks, 1);
    EXPECT_GT (w.allowedAllocations, 0);  // buildChord's notes and the Held entry's copy
    EXPECT_GE (w.displayLocks, 1);        // the new chord published for the panel
}

TEST (RealtimeSafety, ASessionOfChordsArpeggioAndPlateThroughEveryEffectAllocatesAndLocksNothingElse)
{
    ProbedHost host;
    everythingOn (host);
    host.set (pid::sync, 1);
    host.set (pid::strum, 1);
    host.key (62, true);
    host.key (67, true, 40);

    // A held chord rings, the plate is strummed from the panel and from MIDI keys, and every
    // few blocks the arpeggiator is switched on or off over the held chords.
    auto play = [&host] (int b) {
        host.processor.platePress (b % 12);
        host.key (36 + (b * 5) % 12, true, 20);
        host.key (36 + (b * 5) % 12, false, 200);
        if (b % 50 == 0)
            host.set (pid::arp, (b / 50) % 2 == 0 ? 1.0f : 0.0f);
    };
    host.warm (400, play);
    const auto w = host.measure (800, play);

    EXPECT_TRUE (w.forbidden.empty()) << w.forbidden.size() << " forbidden, first:\n" << firstFew (w.forbidden);
    EXPECT_EQ (w.allowedAllocations, 0) << "no chord is built while the same chords are held";
    EXPECT_EQ (w.keyboardLocks, 800);
    EXPECT_GE (w.displayLocks, 800);  // one plate cell read per press at least
}

TEST (RealtimeSafety, ArpeggioStepsEverySixteenSamplesAllocateNothing)
{
    ProbedHost host;
    everythingOn (host);
    host.set (pid::arp, 1);
    host.set (pid::sync, 1);
    host.set (pid::strum, 1);
    host.playHead.bpm = 1.0e6;
    host.key (62, true);
    host.key (64, true, 30);
    host.warm (200, [] (int) {});
    const auto w = host.measure (600, [] (int) {});
    EXPECT_TRUE (w.forbidden.empty()) << firstFew (w.forbidden);
    EXPECT_EQ (w.allowedAllocations, 0);
}

TEST (RealtimeSafety, ChordsChangingUnderTheFingersAllocateOnlyToBuildAndHoldChords)
{
    const struct
    {
        const char* what;
        float extMode;
        float plateHold;
        float arp;
    } cases[] = {
        { "ADD mode", 0, 0, 0 },
        { "CHORD mode", 1, 0, 0 },
        { "latched modifiers", 0, 1, 0 },
        { "arpeggiated", 0, 0, 1 },
    };
    for (const auto& c : cases)
    {
        ProbedHost host;
        everythingOn (host);
        host.set (pid::extMode, c.extMode);
        host.set (pid::plateHold, c.plateHold);
        host.set (pid::arp, c.arp);
        host.set (pid::sync, 1);
        host.set (pid::strum, 2);

        // Chord keys pressed over each other and released, modifiers (48..59) pressed and
        // released over them, and panel keys, in a cycle of 16 blocks.
        auto play = [&host] (int b) {
            const int keys[] = { 62, 65, 67, 69 };
            const int key = keys[(b / 4) % 4];
            switch (b % 16)
            {
                case 0: host.key (key, true); break;
                case 2: host.key (key + 12, true); break;
                case 3: host.key (50 + (b / 16) % 10, true); break;
                case 5: host.key (50 + (b / 16) % 10, false); break;
                case 6: host.key (key + 12, false); break;
                case 8: host.processor.keyboardState.noteOn (1, 72, 0.8f); break;
                case 10: host.processor.keyboardState.noteOff (1, 72, 0.0f); break;
                case 12: host.key (key, false); break;
                default: break;
            }
        };
        host.warm (1600, play);
        const auto w = host.measure (1600, play);

        EXPECT_TRUE (w.forbidden.empty()) << c.what << ": " << w.forbidden.size() << " forbidden, first:\n"
                                          << firstFew (w.forbidden);
        EXPECT_GT (w.allowedAllocations, 0) << c.what;
        EXPECT_EQ (w.keyboardLocks, 1600) << c.what;
    }
}

TEST (RealtimeSafety, PlainAndMonoNotesAllocateNothing)
{
    for (const bool mono : { false, true })
    {
        ProbedHost host;
        everythingOn (host);
        host.set (pid::keyOn, mono ? 1.0f : 0.0f);
        host.set (pid::mono, mono ? 1.0f : 0.0f);
        auto play = [&host] (int b) {
            host.key (48 + b % 24, true, 5);
            host.key (48 + (b + 23) % 24, false, 100);
        };
        host.warm (400, play);
        const auto w = host.measure (800, play);
        EXPECT_TRUE (w.forbidden.empty()) << (mono ? "mono" : "plain") << ":\n" << firstFew (w.forbidden);
        EXPECT_EQ (w.allowedAllocations, 0);
    }
}

TEST (RealtimeSafety, AProgramChangeFromMidiWakesTheMessageThreadOnceAndAllocatesNothing)
{
    ProbedHost host;
    host.key (62, true);
    host.warm (50, [] (int) {});

    auto programChange = [&host] (int program) {
        return host.measure (1, [&host, program] (int) { host.midi.addEvent (juce::MidiMessage::programChange (1, program), 3); });
    };
    const auto first = programChange (5);
    EXPECT_GT (first.asyncWakes, 0) << "the first request posts a message";
    const auto second = programChange (6);
    EXPECT_EQ (second.asyncWakes, 0) << "while one is pending nothing more is posted";
    host.processor.handleUpdateNowIfNeeded();  // the message thread takes the request
    const auto third = programChange (7);
    EXPECT_GT (third.asyncWakes, 0);

    for (const auto* w : { &first, &second, &third })
    {
        EXPECT_TRUE (w->forbidden.empty()) << firstFew (w->forbidden);
        EXPECT_EQ (w->allowedAllocations, 0);
    }
}
