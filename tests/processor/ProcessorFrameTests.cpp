// The processor frame: parameters, the block loop's bookkeeping and its tolerance of odd input.
#include "processor/ParameterIds.h"
#include "support/ParameterAccess.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <cmath>

using tv16::test::PerformanceRig;
namespace pid = tv16::pid;

namespace
{
// Builds a one-event input: a note-on on channel 1 at sample 0 with velocity 100. The default note
// 62 is the key that other tests here treat as a chord key.
juce::MidiBuffer chordKeyDown (int note = 62)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    return midi;
}
} // namespace

TEST (Parameters, FreshInstanceHasTheDocumentedDefaults)
{
    TV16Processor p;
    const struct
    {
        const char* id;
        float value;
    } defaults[] = {
        { pid::keyRoot, 2 }, { pid::keyScale, 1 }, { pid::keyOn, 1 }, { pid::invert, 1 },
        { pid::spread, 2 }, { pid::strum, 3 }, { pid::sync, 1 }, { pid::modOct, 1 },
        { pid::chorus, 1 }, { pid::range, 1 }, { pid::pwmSrc, 1 }, { pid::waveSaw, 1 },
        { pid::wavePulse, 0 }, { pid::vcfFreq, 90 }, { pid::envS, 90 }, { pid::master, 100 },
        { pid::hpf, 1 }, { pid::transpose, 0 }, { pid::arp, 0 }, { pid::mono, 0 },
    };
    for (const auto& d : defaults)
        EXPECT_EQ (tv16::test::plainValue (p, d.id), d.value) << d.id;

    // The snapshot that settingsNow builds must agree with the parameter defaults above. smooth is
    // missing from the table and must read false, and modifiers start empty.
    const auto s = p.settingsNow();
    EXPECT_EQ (s.root, 2);
    EXPECT_EQ (s.scale, 1);
    EXPECT_TRUE (s.keyOn);
    EXPECT_EQ (s.spread, 2);
    EXPECT_EQ (s.invert, 1);
    EXPECT_FALSE (s.smooth);
    EXPECT_EQ (s.modifiers, 0);
}

TEST (Parameters, FortyNineInHostOrderWithTheirIds)
{
    TV16Processor p;
    const char* expected[] = {
        "lfo_rate", "lfo_delay", "range", "dco_lfo", "dco_pwm", "pwm_src", "wave_pulse", "wave_saw",
        "dco_sub", "dco_noise", "hpf", "vcf_freq", "vcf_res", "vcf_env", "vcf_pol", "vcf_lfo", "vcf_kybd",
        "vca_mode", "vca_level", "env_a", "env_d", "env_s", "env_r", "porta", "chorus", "key_root",
        "key_scale", "key_on", "key_host", "arp", "transpose", "spread", "invert", "strum", "smooth",
        "mono", "sync", "mod_oct", "ext_mode", "plate_hold", "plate_mode", "satch", "del_time", "del_fb",
        "del_mix", "rev_time", "rev_size", "rev_mix", "master",
    };
    // Hosts address parameters by index, so position i must hold the expected id. pid::kAllIds
    // must list the same ids in the same order.
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), 49);
    for (int i = 0; i < 49; ++i)
    {
        // The cast yields null for a parameter without an ID. The ASSERT stops the test there
        // instead of dereferencing it.
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]);
        ASSERT_NE (withId, nullptr);
        EXPECT_EQ (withId->paramID, juce::String (expected[i])) << "index " << i;
        EXPECT_STREQ (tv16::pid::kAllIds[i], expected[i]) << "the instrument's own list, index " << i;
    }
    // Indices 3 and 35 are dco_lfo and mono in the list above. Their display names differ from
    // their ids, and 64 is the longest name the call may return.
    EXPECT_EQ (params[3]->getName (64), "DCO LFO");
    EXPECT_EQ (params[35]->getName (64), "Mono (202 voicing)");
}

TEST (Parameters, ChoiceAtItsLastIndexReadsBackAsThatIndex)
{
    PerformanceRig rig;
    const struct
    {
        const char* id;
        // Each value is the highest index of its choice, e.g. keyRoot 11 of twelve roots and
        // keyScale 8 of nine scales. Reading the same index back shows the top end survives the
        // round trip through the parameter.
        float last;
    } cases[] = { { pid::keyScale, 8 }, { pid::modOct, 2 }, { pid::range, 2 }, { pid::keyRoot, 11 }, { pid::chorus, 2 } };
    for (const auto& c : cases)
    {
        rig.set (c.id, c.last);
        EXPECT_EQ (rig.get (c.id), c.last) << c.id;
    }
    // The chord settings, not only the parameter, must see the top scale index.
    EXPECT_EQ (rig.processor.settingsNow().scale, 8);
}

TEST (Parameters, SwitchAtExactlyHalfCountsAsOff)
{
    TV16Processor p;
    // store writes the raw value settingsNow reads directly, without host notification. Switches
    // count as on only strictly above 0.5, so exactly 0.5 is off.
    p.parameters.getRawParameterValue (pid::keyOn)->store (0.5f);
    p.parameters.getRawParameterValue (pid::smooth)->store (0.5f);
    auto s = p.settingsNow();
    EXPECT_FALSE (s.keyOn);
    EXPECT_FALSE (s.smooth);

    p.parameters.getRawParameterValue (pid::smooth)->store (0.51f);
    EXPECT_TRUE (p.settingsNow().smooth);
}

TEST (Parameters, VoicingExtremesReachTheChordSettingsUnchanged)
{
    PerformanceRig rig;
    // The extremes of transpose (±12) and invert (±5) must reach the settings as the same
    // integers, neither clamped nor shifted.
    for (float t : { -12.0f, 12.0f })
    {
        rig.set (pid::transpose, t);
        EXPECT_EQ (rig.processor.settingsNow().transpose, (int) t);
    }
    for (float v : { -5.0f, 5.0f })
    {
        rig.set (pid::invert, v);
        EXPECT_EQ (rig.processor.settingsNow().invert, (int) v);
    }
}

TEST (BlockLoop, ZeroSampleBlockClearsTheMidiAndLeavesTheClock)
{
    PerformanceRig rig;
    // Playing first makes the clock nonzero, so a clock reset to 0 by the empty block would fail
    // the comparison.
    rig.play (1024);
    const auto clockBefore = rig.processor.sampleClock;

    juce::AudioBuffer<float> empty (2, 0);
    auto midi = chordKeyDown();
    // A block of 0 samples still consumes its MIDI input: the buffer comes back empty and the
    // sample clock does not move.
    rig.processor.processBlock (empty, midi);
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (rig.processor.sampleClock, clockBefore);
}

TEST (BlockLoop, ClockGrowsByEachBlockLength)
{
    PerformanceRig rig;
    // Lengths of 1, 17 and 999 are not multiples of any internal step size. The clock must still
    // grow by exactly n each time.
    for (int n : { 1, 17, 256, 999 })
    {
        const auto before = rig.processor.sampleClock;
        rig.playBlock (n);
        EXPECT_EQ (rig.processor.sampleClock, before + n);
    }
}

TEST (BlockLoop, IncomingMidiIsReplacedByTheNotesPlayed)
{
    PerformanceRig rig;
    rig.set (pid::strum, 1);
    rig.set (pid::sync, 1);
    rig.noteOn (62, 90);  // a chord key: D minor in D minor
    rig.noteOn (55, 90);  // the MIN modifier key
    // A controller event joins the input too, so the block holds MIDI that is not a note.
    rig.raw (juce::MidiMessage::controllerEvent (1, 7, 100));
    rig.play (48000);

    for (const auto& n : rig.played)
        EXPECT_TRUE (n.note != 55) << "the modifier key itself must not come out";
    const auto on = rig.notesOn();
    ASSERT_FALSE (on.empty());
    // The chord key is never echoed as such; every note out is a chord note on channel 1.
    std::vector<int> notes;
    for (const auto& n : on)
        notes.push_back (n.note);
    // 62 is the chord's root, so it may appear only once among the note-ons. A second 62 would
    // mean the key itself passed through as well.
    EXPECT_EQ (std::count (notes.begin(), notes.end(), 62), 1) << "62 appears only as the chord's root";
}

TEST (BlockLoop, OutputBufferIsClearedBeforeRendering)
{
    TV16Processor p;
    p.prepareToPlay (48000, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    // Every sample is set to 0.75 first. Any nonzero result after a block with no notes means
    // rendering added onto stale contents.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (ch, i, 0.75f);
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 64), 0.0f);
}

TEST (BlockLoop, OneAndThreeChannelBuffersPlay)
{
    for (int channels : { 1, 3, 8 })
    {
        PerformanceRig rig (48000, 128, channels);
        // With keyOn off, key 60 sounds as a plain note rather than a chord, as the note-off test
        // below also relies on.
        rig.set (pid::keyOn, 0);
        rig.noteOn (60);
        rig.play (9600);
        float peak = 0;
        for (auto s : rig.audio)
        {
            ASSERT_TRUE (std::isfinite (s));
            peak = std::max (peak, std::abs (s));
        }
        EXPECT_GT (peak, 0.01f) << channels << " channels";
        // The upper bound of 1.2 catches summing or gain errors that appear only with odd channel
        // counts.
        EXPECT_LE (peak, 1.2f);
    }
}

TEST (BlockLoop, ExtraChannelsAreLeftSilent)
{
    TV16Processor p;
    p.prepareToPlay (48000, 256);
    // Normalised 0 turns keyOn off, so the single key sounds as itself.
    p.parameters.getParameter (pid::keyOn)->setValueNotifyingHost (0.0f);
    juce::AudioBuffer<float> buffer (3, 256);
    for (int block = 0; block < 20; ++block)
    {
        juce::MidiBuffer midi;
        // The note-on comes only in the first block and no note-off follows, so the voice is still
        // sounding when the channels are measured.
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
        p.processBlock (buffer, midi);
    }
    EXPECT_GT (buffer.getMagnitude (0, 0, 256), 0.0f);
    // Channel 0 carries the note while channel 2, beyond the stereo pair, must stay exactly zero.
    EXPECT_EQ (buffer.getMagnitude (2, 0, 256), 0.0f);
}

TEST (BlockLoop, SwitchingKeyModeReleasesEverythingWithoutNoteOffs)
{
    for (const char* id : { pid::keyOn, pid::mono })
    {
        PerformanceRig rig;
        rig.set (pid::sync, 0);
        rig.noteOn (62);
        rig.play (48000);
        ASSERT_FALSE (rig.notesOn().empty());
        int heldVoices = 0;
        // A voiceNote entry of 0 or above marks a voice holding a note; -1 marks a free voice.
        for (auto& v : rig.processor.voiceNote)
            heldVoices += v.load() >= 0 ? 1 : 0;
        ASSERT_GT (heldVoices, 0);

        // Clearing here leaves played and audio holding only what the block after the switch
        // produced.
        rig.clearOutput();
        // Each value flips its switch away from the default (keyOn 1, mono 0). Either change must
        // drop held chords, scheduled events and voice notes without sending note-offs.
        rig.set (id, id == pid::keyOn ? 0.0f : 1.0f);
        rig.play (256);
        EXPECT_TRUE (rig.played.empty()) << id << ": the reset emits no MIDI";
        EXPECT_TRUE (rig.processor.heldChords.empty());
        EXPECT_TRUE (rig.processor.scheduled.empty());
        for (auto& v : rig.processor.voiceNote)
            EXPECT_EQ (v.load(), -1);

        // Release tails go on: the output does not stop dead.
        float tail = 0;
        for (auto s : rig.audio)
            tail = std::max (tail, std::abs (s));
        EXPECT_GT (tail, 0.0f) << id;
    }
}

TEST (BlockLoop, NoteOffDueDuringAnEmptyBlockIsNotLost)
{
    PerformanceRig rig;
    rig.set (pid::keyOn, 0);
    rig.noteOn (60);
    rig.play (512);

    // The note-off arrives in a block of 0 samples: it must come out in the next real block.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
    // The note-off cannot be placed in a block with no samples. It must wait and come out as the
    // one event of the next real block.
    rig.processor.processBlock (empty, midi);
    // Clearing after the empty block keeps played free of anything earlier, so the size check
    // counts only the deferred note-off.
    rig.clearOutput();
    rig.play (256);
    ASSERT_EQ (rig.played.size(), 1u);
    EXPECT_FALSE (rig.played[0].on);
    EXPECT_EQ (rig.played[0].note, 60);
}

TEST (BlockLoop, OddMidiNeverCrashesOrEscapesTheBlock)
{
    TV16Processor p;
    p.prepareToPlay (48000, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    const juce::uint8 sysex[] = { 0xf0, 0x7e, 0x01, 0x02, 0xf7 };
    midi.addEvent (sysex, sizeof (sysex), 3);
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 123, 0), 5);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 100), 6);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 64), 7);
    // Positions -50 and 5000 lie outside the 64-sample block. The velocity-0 note-on on channel 3
    // counts as a note-off by MIDI convention, and the two-byte message is a cut-off note-on.
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), -50);
    midi.addEvent (juce::MidiMessage::noteOn (1, 65, (juce::uint8) 100), 5000);
    midi.addEvent (juce::MidiMessage::noteOn (3, 69, (juce::uint8) 0), 10);
    const juce::uint8 truncated[] = { 0x90, 0x40 };
    midi.addEvent (truncated, 2, 11);
    p.processBlock (buffer, midi);
    // After the block the buffer holds the output: only note-ons and note-offs, each placed within
    // 0 to 63.
    for (const auto m : midi)
    {
        EXPECT_GE (m.samplePosition, 0);
        EXPECT_LT (m.samplePosition, 64);
        EXPECT_TRUE (m.getMessage().isNoteOnOrOff());
    }
    // A hundred empty blocks let anything these events started keep running, and every sample must
    // stay finite.
    for (int i = 0; i < 100; ++i)
    {
        juce::MidiBuffer more;
        p.processBlock (buffer, more);
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < 64; ++s)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, s)));
    }
}
