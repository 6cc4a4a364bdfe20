/*
 * Drives a VoiceEngine through VoiceRig and checks where each note-on lands. A repeated note goes
 * back to its own voice; otherwise an idle voice is taken, then a releasing one, then the oldest
 * held one. The tests also cover how a voice's pitch and glide are set when it starts, how notes
 * started twice are counted, and what the atomic voiceNote array reports to the panel. Mono mode
 * is covered through its stack of held notes. MIDI echoes are drained from rig.midi by takeMidi
 * and compared as Out records, and note-offs carry velocity 64.
 */
#include "voice/ControlCurves.h"
#include "voice/VoiceEngine.h"

#include "VoiceTestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using namespace tv16;
using tv16::testing::VoiceRig;

namespace
{
// Out is the comparable form of one MIDI echo. The operator<< below lets the test framework print
// mismatched vectors readably.
struct Out
{
    int note;
    int velocity;
    bool on;
    bool operator== (const Out& o) const { return note == o.note && velocity == o.velocity && on == o.on; }
};

std::ostream& operator<< (std::ostream& os, const Out& o)
{
    return os << (o.on ? "on " : "off ") << o.note << " v" << o.velocity;
}

// Takes the MIDI entries recorded since the last call.
std::vector<Out> takeMidi (VoiceRig& rig)
{
    std::vector<Out> out;
    for (const auto& e : rig.midi)
        out.push_back ({ e.note, e.velocity, e.on });
    rig.midi.clear();
    return out;
}

// Returns the index of the first gated voice playing the note, or -1 if none is. A releasing voice
// has its gate down, so it is not found.
int voiceOf (VoiceRig& rig, int note)
{
    for (int i = 0; i < VoiceEngine::kNumVoices; ++i)
        if (rig.voice (i).gate && rig.voice (i).note == note)
            return i;
    return -1;
}
} // namespace

TEST (VoiceAllocation, ARepeatedNoteReusesItsSoundingVoice)
{
    VoiceRig rig;
    rig.on (60);
    rig.on (64);
    rig.render (2000);
    rig.off (60);
    rig.render (500); // voice 0 is releasing, voices 2..5 idle

    // Voices 2..5 are idle and lower-numbered than nothing else free, yet the same note still
    // returns to voice 0.
    rig.on (60);
    EXPECT_EQ (voiceOf (rig, 60), 0);

    rig.on (64); // still held: restarted in place
    EXPECT_EQ (voiceOf (rig, 64), 1);
    EXPECT_EQ (rig.engine.activeVoiceCount(), 2);
}

TEST (VoiceAllocation, IdleVoicesBeforeReleasedOnesBeforeTheOldestHeld)
{
    VoiceRig rig;
    rig.on (60);
    rig.on (62);
    rig.render (2000);
    rig.off (60); // voice 0 releasing

    for (int note : { 64, 65, 67, 69 })
        rig.on (note);
    EXPECT_EQ (voiceOf (rig, 64), 2); // idle voices first, in index order
    EXPECT_EQ (voiceOf (rig, 69), 5);

    rig.on (71);
    // Once no idle voice is left, the releasing voice is taken before any held one.
    EXPECT_EQ (voiceOf (rig, 71), 0); // then the released one

    rig.on (72);
    EXPECT_EQ (voiceOf (rig, 72), 1); // all held: voice 1 (note 62) was started longest ago
    EXPECT_EQ (voiceOf (rig, 62), -1);
}

TEST (VoiceAllocation, ASeventhNoteStealsTheOldestAndGlidesWithPortamento)
{
    struct Case { float porta; bool glides; };
    for (const auto c : { Case { 64.0f, true }, Case { 0.0f, false } })
    {
        VoiceRig rig;
        rig.params.porta = c.porta;
        rig.apply();
        for (int note : { 48, 52, 55, 60, 64, 67 })
        {
            rig.on (note);
            rig.render (100);
        }

        auto& oldest = rig.voice (0);
        const double oldPitch = oldest.freq;
        rig.on (72);
        EXPECT_EQ (voiceOf (rig, 72), 0);
        // The target is set at once; only the sounding pitch glides toward it.
        EXPECT_EQ (oldest.targetFreq, notePitchHz (72, 1));

        if (c.glides)
        {
            EXPECT_EQ (oldest.freq, oldPitch);
            EXPECT_EQ (oldest.glideCoef, portaCoefficient (64.0f, 48000.0));
            rig.render (rig.seconds (0.25)); // one time constant
            // This is the fraction of the interval covered: 0 at the start and 1 at the target.
            // For a one-pole glide it should equal 1 - exp(-t / tau).
            const double travelled = (oldest.freq - oldPitch) / (oldest.targetFreq - oldPitch);
            EXPECT_NEAR (travelled, 1.0 - std::exp (-0.25 / portaTauS (64.0f)), 0.01);
        }
        else
        {
            EXPECT_EQ (oldest.freq, oldest.targetFreq);
            EXPECT_EQ (oldest.glideCoef, 1.0);
        }
    }
}

TEST (VoiceAllocation, ANewNoteOnAnIdleVoiceDoesNotGlide)
{
    VoiceRig rig;
    rig.params.porta = 100;
    rig.apply();
    rig.on (48);
    rig.render (1000);
    rig.off (48);
    // Two seconds lets the release finish, so the voice is idle and starts right on its target
    // pitch.
    rig.render (rig.seconds (2.0));
    rig.on (72);
    auto& v = rig.voice (voiceOf (rig, 72));
    EXPECT_EQ (v.freq, v.targetFreq);
}

TEST (VoiceAllocation, ANoteStartedTwiceSoundsUntilBothSourcesLetGo)
{
    VoiceRig rig;
    rig.on (60, 90);
    EXPECT_EQ (takeMidi (rig), (std::vector<Out> { { 60, 90, true } }));

    rig.on (60, 70); // second chord sharing the note: restrike
    // A restrike echoes an off at velocity 64 and then an on with the new velocity. It counts the
    // note twice but keeps a single voice.
    EXPECT_EQ (takeMidi (rig), (std::vector<Out> { { 60, 64, false }, { 60, 70, true } }));
    EXPECT_EQ (rig.engine.noteRefCount[60], 2);
    EXPECT_EQ (rig.engine.activeVoiceCount(), 1);

    rig.off (60);
    // The first off only lowers the count, so the voice keeps sounding and nothing is echoed.
    EXPECT_TRUE (takeMidi (rig).empty());
    EXPECT_EQ (voiceOf (rig, 60), 0);

    rig.off (60);
    EXPECT_EQ (takeMidi (rig), (std::vector<Out> { { 60, 64, false } }));
    EXPECT_EQ (voiceOf (rig, 60), -1);
    EXPECT_EQ (rig.voice (0).stage, Voice::release);
    EXPECT_EQ (rig.engine.voiceNote[0].load(), -1);

    // An extra off leaves the count at zero rather than driving it negative.
    rig.off (60); // nothing left to release
    EXPECT_TRUE (takeMidi (rig).empty());
    EXPECT_EQ (rig.engine.noteRefCount[60], 0);
}

TEST (VoiceAllocation, PanelSeesTheNotesOfHeldVoices)
{
    VoiceRig rig;
    rig.on (60);
    rig.on (67);
    EXPECT_EQ (rig.engine.voiceNote[0].load(), 60);
    EXPECT_EQ (rig.engine.voiceNote[1].load(), 67);
    EXPECT_EQ (rig.engine.voiceNote[2].load(), -1);

    takeMidi (rig);
    rig.engine.releaseHeldVoices(); // mode switch: no MIDI, tails go on
    EXPECT_TRUE (takeMidi (rig).empty());
    EXPECT_EQ (rig.engine.voiceNote[0].load(), -1);
    EXPECT_EQ (rig.voice (0).stage, Voice::release);
    EXPECT_EQ (rig.voice (1).stage, Voice::release);
}

TEST (VoiceAllocation, IdleVoicesLoseTheirNoteAtTheEndOfTheBlock)
{
    VoiceRig rig;
    rig.on (60);
    rig.engine.voiceNote[0].store (60);
    rig.voice (0).gate = false; // as if released without the panel being told
    rig.voice (0).stage = Voice::release;
    rig.engine.clearIdleVoiceNotes();
    // Only voices whose stage is idle lose their panel note. A releasing voice keeps it.
    EXPECT_EQ (rig.engine.voiceNote[0].load(), 60); // still in its release stage

    rig.voice (0).stage = Voice::idle;
    rig.engine.clearIdleVoiceNotes();
    EXPECT_EQ (rig.engine.voiceNote[0].load(), -1);
}

TEST (VoiceAllocation, RangeAndPortamentoAreReadWhenTheVoiceStarts)
{
    VoiceRig rig;
    std::atomic<float> range { 1.0f }, porta { 0.0f };
    // Range and portamento come from these atomics at the moment a voice starts, not from the
    // values read at the start of the block.
    rig.engine.setLiveParameters (&range, &porta);

    range.store (2.0f); // moved mid-block, after the block's parameters were read
    rig.on (69);
    // Note 69 sounds at 880 Hz with range 2.0 and at 220 Hz with range 0.0.
    EXPECT_EQ (rig.voice (0).targetFreq, 880.0);

    range.store (0.0f);
    porta.store (127.0f);
    rig.on (69); // held: restart glides down an octave
    EXPECT_EQ (rig.voice (0).targetFreq, 220.0);
    // The glide starts from the pitch that is already sounding.
    EXPECT_EQ (rig.voice (0).freq, 880.0);
    EXPECT_LT (rig.voice (0).glideCoef, 1.0);
}

TEST (VoiceAllocation, PrepareForgetsNoteCountsAndKeys)
{
    VoiceRig rig;
    rig.on (60);
    rig.on (60);
    // Preparing again clears the reference counts, gates, notes, stages and panel notes.
    rig.engine.prepare (44100.0);
    EXPECT_EQ (rig.engine.noteRefCount[60], 0);
    EXPECT_FALSE (rig.voice (0).gate);
    EXPECT_EQ (rig.voice (0).note, -1);
    EXPECT_EQ (rig.voice (0).stage, Voice::idle);
    EXPECT_EQ (rig.engine.voiceNote[0].load(), -1);
}

TEST (MonoMode, ReleasingTheNewestNoteReturnsToTheOneStillHeld)
{
    VoiceRig rig;
    rig.params.porta = 40;
    rig.apply();

    rig.monoOn (60, 100);
    EXPECT_EQ (takeMidi (rig), (std::vector<Out> { { 60, 100, true } }));
    rig.render (1000);

    rig.monoOn (67, 90);
    // In mono, a new note echoes an off for the old note and then an on for the new one, and
    // retunes voice 0 with a glide.
    EXPECT_EQ (takeMidi (rig), (std::vector<Out> { { 60, 64, false }, { 67, 90, true } }));
    EXPECT_EQ (rig.voice (0).note, 67);
    EXPECT_LT (rig.voice (0).glideCoef, 1.0); // legato glide
    rig.render (1000);

    rig.monoOff (67);
    EXPECT_EQ (takeMidi (rig), (std::vector<Out> { { 67, 64, false }, { 60, 64, true } }));
    EXPECT_EQ (rig.voice (0).note, 60);
    // Returning to the held note restarts its envelope from attack.
    EXPECT_EQ (rig.voice (0).stage, Voice::attack);
    EXPECT_LT (rig.voice (0).glideCoef, 1.0);
    EXPECT_EQ (rig.engine.activeVoiceCount(), 1); // only voice 0 plays in mono

    rig.monoOff (60);
    EXPECT_EQ (takeMidi (rig), (std::vector<Out> { { 60, 64, false } }));
    EXPECT_FALSE (rig.voice (0).gate);
    EXPECT_EQ (rig.voice (0).stage, Voice::release);
    EXPECT_EQ (rig.engine.voiceNote[0].load(), -1);
    EXPECT_EQ (rig.engine.noteRefCount[60], 0); // mono leaves the poly counts alone
}

TEST (MonoMode, ReleasingTheOlderNoteWhileTheNewerIsHeldChangesNothing)
{
    VoiceRig rig;
    rig.monoOn (60);
    rig.monoOn (67);
    rig.render (500);
    takeMidi (rig);
    // The start stamp shows whether the voice was restarted.
    const auto stamp = rig.voice (0).startStamp;

    rig.monoOff (60);
    EXPECT_TRUE (takeMidi (rig).empty());
    EXPECT_EQ (rig.voice (0).note, 67);
    EXPECT_TRUE (rig.voice (0).gate);
    EXPECT_EQ (rig.voice (0).startStamp, stamp);
    // The mono stack keeps held notes oldest first. Releasing one that is not on top only removes
    // it from the stack.
    EXPECT_EQ (rig.engine.monoStack, (std::vector<int32_t> { 67 }));
}

TEST (MonoMode, PressingAHeldNoteAgainMovesItToTheTop)
{
    VoiceRig rig;
    rig.monoOn (60);
    rig.monoOn (64);
    rig.monoOn (60);
    // Pressing a held note again moves it to the top instead of adding a second copy.
    EXPECT_EQ (rig.engine.monoStack, (std::vector<int32_t> { 64, 60 }));
    takeMidi (rig);

    rig.monoOff (60);
    EXPECT_EQ (takeMidi (rig), (std::vector<Out> { { 60, 64, false }, { 64, 64, true } }));
}

TEST (MidiOutput, TheListDropsEntriesBeyondItsCapacity)
{
    MidiOutList list;
    for (int i = 0; i < 200; ++i)
        list.add (i, 60, 100, true);
    // Adds beyond capacity are dropped, so the earliest entries are the ones kept.
    EXPECT_EQ (list.size(), MidiOutList::kCapacity);
    EXPECT_EQ (list[191].offset, 191);
    list.clear();
    EXPECT_EQ (list.size(), 0);
}
