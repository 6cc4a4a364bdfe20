// The sound, bit for bit: fingerprints (hashes of the rendered floats) of the voices alone and
// of the whole instrument, for a table of sounds and performances, compared with the ones
// committed in fingerprints.txt. Every instruction set must give the committed fingerprint.
//
// A change that is meant to alter the sound regenerates them, all in one run, and says so in
// its commit:
//
//     TV16_REGENERATE_FINGERPRINTS=1 build/tests/sound/tv16_fingerprint_tests
//
#include "SoundFingerprints.h"

#include "processor/ParameterIds.h"
#include "state/PresetLibrary.h"
#include "support/EveryInstructionSet.h"
#include "support/PerformanceRig.h"
#include "voice/VoiceTestHelpers.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace tv16;
using tv16::test::PerformanceRig;

namespace
{
namespace pid = tv16::pid;

// What a case rendered: the sound, and for the voices alone their state at every block start,
// which holds the last bits of the double-precision filter and phases that the single-precision
// output may round away.
struct Rendered
{
    std::vector<float> sound;
    std::vector<double> voiceState;
};

//==============================================================================================
// The voices alone: the mono voice bus as the processor renders it, in runs between note events.

struct VoiceCase
{
    const char* name;
    std::function<void (SoundParams&)> sound;
    bool mono = false;  // notes through the mono note handling (glide between them)
};

const std::vector<VoiceCase>& voiceCases()
{
    static const std::vector<VoiceCase> cases = {
        { "voices/saw-defaults", [] (SoundParams&) {} },
        { "voices/everything-modulated", [] (SoundParams& p) { p = tv16::testing::everythingModulated(); } },
        { "voices/gate-mode", [] (SoundParams& p) { p = tv16::testing::everythingModulated(); p.vcaMode = 1; } },
        { "voices/resonance-full",
          [] (SoundParams& p) { p.vcfRes = 127; p.vcfFreq = 55; p.vcfEnv = 90; p.envD = 80; p.envS = 30; } },
        { "voices/resonance-self-oscillating-low",
          [] (SoundParams& p) { p.vcfRes = 127; p.vcfFreq = 20; p.vcfEnv = 0; p.vcfKybd = 127; } },
        { "voices/bass-boost", [] (SoundParams& p) { p.hpf = 0; p.dcoSub = 127; p.range = 0; } },
        { "voices/high-pass-2", [] (SoundParams& p) { p.hpf = 2; p.wavePulse = 1; p.dcoPwm = 100; } },
        { "voices/high-pass-3", [] (SoundParams& p) { p.hpf = 3; p.dcoNoise = 127; p.waveSaw = 0; } },
        { "voices/pulse-width-from-lfo", [] (SoundParams& p) { p.wavePulse = 1; p.pwmSrc = 0; p.dcoPwm = 127; p.lfoRate = 100; p.range = 2; } },
        { "voices/inverted-envelope", [] (SoundParams& p) { p.vcfPol = 1; p.vcfEnv = 127; p.envA = 60; p.envR = 90; } },
        { "voices/glide", [] (SoundParams& p) { p.porta = 80; p.dcoLfo = 30; }, true },
    };
    return cases;
}

// Chords moving over an octave, notes starting inside blocks, each released before the next,
// then a tail; in mono, the same notes one at a time, overlapping so the glide joins them.
Rendered renderVoiceBus (VoiceInstructionSet set, const VoiceCase& c)
{
    constexpr int kBlock = 256;
    constexpr int kChordLength = 9000;
    const int chords[4][4] = { { 50, 57, 62, 65 }, { 55, 62, 67, 70 }, { 48, 55, 60, 64 }, { 45, 52, 57, 61 } };

    struct Event
    {
        int time, note;
        bool on;
    };
    std::vector<Event> events;
    for (int k = 0; k < 4; ++k)
    {
        const int start = 300 + k * kChordLength + 17 * k;
        for (int v = 0; v < 4; ++v)
        {
            if (c.mono)
            {
                const int at = start + v * 2100;
                events.push_back ({ at, chords[k][v], true });
                events.push_back ({ at + 2400, chords[k][v], false });
            }
            else
            {
                events.push_back ({ start + 5 * v, chords[k][v], true });
                events.push_back ({ start + 6500 + v, chords[k][v], false });
            }
        }
    }
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.time < b.time; });
    const int total = events.back().time + 24000;

    tv16::testing::VoiceRig rig (48000.0, 7);
    rig.engine.useInstructionSet (set);
    c.sound (rig.params);

    Rendered out;
    out.sound.resize ((size_t) total);
    size_t next = 0;
    for (int block = 0; block < total; block += kBlock)
    {
        rig.apply();  // also brings the voice records up to date
        for (const auto& v : rig.engine.voices)
            out.voiceState.insert (out.voiceState.end(),
                                   { v.ladder[0], v.ladder[1], v.ladder[2], v.ladder[3], v.oscPhase, v.subPhase,
                                     v.freq, v.env, v.vcaCtrl, v.amp, v.drift, v.lfoPhase });
        const int blockEnd = std::min (total, block + kBlock);
        for (int i = block; i < blockEnd;)
        {
            for (; next < events.size() && events[next].time <= i; ++next)
            {
                const auto& e = events[next];
                if (c.mono)
                    e.on ? rig.monoOn (e.note) : rig.monoOff (e.note);
                else
                    e.on ? rig.on (e.note) : rig.off (e.note);
                rig.midi.clear();
            }
            const int end = next < events.size() ? std::min (blockEnd, events[next].time) : blockEnd;
            rig.engine.renderVoices (out.sound.data() + i, end - i);
            i = end;
        }
    }
    return out;
}

//==============================================================================================
// The whole instrument: a factory sound, then a performance through the processor's MIDI input.

using Performance = std::function<void (PerformanceRig&)>;

void heldChord (PerformanceRig& rig)
{
    rig.noteOn (62, 100, 100);
    rig.playSeconds (1.2);
    rig.noteOff (62);
    rig.playSeconds (0.8);
}

// Chord keys with modifiers, strummed in time with the host.
void strummedChords (PerformanceRig& rig)
{
    rig.set (pid::strum, 6);
    const int keys[] = { 62, 65, 67, 69 };
    const int modifiers[] = { -1, 55, 58, 51 };  // none, MIN, SUS4, 7
    for (int k = 0; k < 4; ++k)
    {
        if (modifiers[k] >= 0)
            rig.noteOn (modifiers[k], 90, rig.now() + 10);
        rig.noteOn (keys[k], 100 - 10 * k, rig.now() + 40);
        rig.playSeconds (0.5);
        rig.noteOff (keys[k]);
        if (modifiers[k] >= 0)
            rig.noteOff (modifiers[k]);
        rig.playSeconds (0.1);
    }
    rig.playSeconds (0.6);
}

void arpeggio (PerformanceRig& rig)
{
    rig.set (pid::arp, 1);
    rig.noteOn (64, 100, 200);
    rig.playSeconds (1.5);
    rig.noteOff (64);
    rig.playSeconds (0.6);
}

// A chord, then strokes across the strum plate, in chord and in scale mode.
void plateStrokes (PerformanceRig& rig)
{
    rig.noteOn (62, 100, 50);
    rig.playSeconds (0.3);
    for (int cell = 0; cell < 12; cell += 2)
    {
        rig.noteOn (36 + cell, 80, rig.now() + 30);
        rig.playSeconds (0.08);
        rig.noteOff (36 + cell);
    }
    rig.set (pid::plateMode, 1);
    for (int cell = 11; cell >= 0; cell -= 3)
    {
        rig.noteOn (36 + cell, 80, rig.now() + 30);
        rig.playSeconds (0.08);
        rig.noteOff (36 + cell);
    }
    rig.noteOff (62);
    rig.playSeconds (0.6);
}

void monoMelody (PerformanceRig& rig)
{
    rig.set (pid::keyOn, 0);
    rig.set (pid::mono, 1);
    rig.set (pid::porta, 60);
    for (const int note : { 57, 60, 64, 62, 69, 67 })
    {
        rig.noteOn (note, 100, rig.now() + 20);
        rig.playSeconds (0.22);
        rig.noteOff (note, rig.now() + 400);
    }
    rig.playSeconds (0.8);
}

struct InstrumentCase
{
    const char* name;
    const char* preset;  // factory file, relative to the preset folder; empty: a fresh instrument
    Performance perform;
    std::function<void (PerformanceRig&)> sound = [] (PerformanceRig&) {};
};

const std::vector<InstrumentCase>& instrumentCases()
{
    static const std::vector<InstrumentCase> cases = {
        { "instrument/fresh-held-chord", "", heldChord },
        { "instrument/fresh-strummed-chords", "", strummedChords },
        { "instrument/fresh-arpeggio", "", arpeggio },
        { "instrument/fresh-plate-strokes", "", plateStrokes },
        { "instrument/fresh-mono-melody", "", monoMelody },
        { "instrument/effects-all-on", "", strummedChords,
          [] (PerformanceRig& rig)
          {
              rig.set (pid::chorus, 2);
              rig.set (pid::satch, 90);
              rig.set (pid::delMix, 70);
              rig.set (pid::delFb, 100);
              rig.set (pid::sync, 0);
              rig.set (pid::revMix, 80);
              rig.set (pid::revSize, 120);
              rig.set (pid::master, 127);
          } },
        { "instrument/chorus-off-gate", "", arpeggio,
          [] (PerformanceRig& rig)
          {
              rig.set (pid::chorus, 0);
              rig.set (pid::vcaMode, 1);
              rig.set (pid::vcfRes, 110);
          } },
    };
    return cases;
}

std::vector<float> interleaved (const PerformanceRig& rig)
{
    std::vector<float> both;
    both.reserve (rig.audio.size() * 2);
    for (size_t i = 0; i < rig.audio.size(); ++i)
    {
        both.push_back (rig.audio[i]);
        both.push_back (i < rig.audioRight.size() ? rig.audioRight[i] : 0.0f);
    }
    return both;
}

juce::File factoryPreset (const juce::String& relativePath)
{
    return tv16PresetFolder().getChildFile (relativePath);
}

Rendered renderInstrument (VoiceInstructionSet set, const juce::File& preset, const Performance& perform,
                                     const std::function<void (PerformanceRig&)>& sound)
{
    PerformanceRig rig (48000.0, 256);
    rig.processor.useInstructionSet (set);
    rig.processor.random.setSeed (1606);
    if (preset != juce::File())
    {
        juce::String status;
        EXPECT_TRUE (loadPresetFile (rig.processor, preset, status)) << preset.getFullPathName();
    }
    sound (rig);
    perform (rig);
    return { interleaved (rig), {} };
}

// Renders a case with every instruction set this processor has; all must agree, bit for bit,
// and with the committed fingerprint.
template <typename Render>
void expectOneSoundOnEverySet (const std::string& name, Render&& render)
{
    SCOPED_TRACE (name);
    bool first = true;
    uint64_t firstHash = 0;
    for (const auto set : kAllInstructionSets)
    {
        if (! isSupported (set))
            continue;
        const Rendered rendered = render (set);
        float loudest = 0.0f;
        for (const float x : rendered.sound)
            loudest = std::max (loudest, std::abs (x));
        ASSERT_GT (loudest, 1e-3f) << "a silent case says nothing about the sound";
        const auto hash = tv16::testing::fingerprintOf (rendered.sound, rendered.voiceState);
        if (first)
        {
            firstHash = hash;
            first = false;
            tv16::testing::SoundFingerprints::book().check (name, hash);
        }
        else
        {
            EXPECT_EQ (tv16::testing::hexOf (hash), tv16::testing::hexOf (firstHash))
                << instructionSetName (set) << " sounds different from " << instructionSetName (VoiceInstructionSet::sse2);
        }
    }
}
} // namespace

TEST (SoundFingerprints, TheVoicesSoundAsCommittedOnEveryInstructionSet)
{
    for (const auto& c : voiceCases())
        expectOneSoundOnEverySet (c.name, [&] (VoiceInstructionSet set) { return renderVoiceBus (set, c); });
}

TEST (SoundFingerprints, TheInstrumentSoundsAsCommittedOnEveryInstructionSet)
{
    for (const auto& c : instrumentCases())
        expectOneSoundOnEverySet (c.name, [&] (VoiceInstructionSet set)
                                  { return renderInstrument (set, c.preset[0] != '\0' ? factoryPreset (c.preset) : juce::File(),
                                                             c.perform, c.sound); });
}

// Every factory sound on a held chord: what a player hears first of each preset.
TEST (SoundFingerprints, EveryFactoryPresetSoundsAsCommittedOnEveryInstructionSet)
{
    const TV16Processor firstStart;  // installs the factory bank, as the instrument's first start does
    const auto presets = tv16PresetList (tv16PresetFolder());
    ASSERT_GE (presets.size(), 299);
    for (const auto& file : presets)
    {
        const auto name = "preset/" + file.getRelativePathFrom (tv16PresetFolder()).upToLastOccurrenceOf (".", false, false);
        expectOneSoundOnEverySet (name.replaceCharacter (' ', '_').toStdString(), [&] (VoiceInstructionSet set)
                                  {
                                      PerformanceRig rig (48000.0, 512);
                                      rig.processor.useInstructionSet (set);
                                      rig.processor.random.setSeed (299);
                                      juce::String status;
                                      EXPECT_TRUE (loadPresetFile (rig.processor, file, status));
                                      rig.noteOn (60, 100, 0);
                                      rig.playSeconds (0.6);
                                      rig.noteOff (60);
                                      rig.playSeconds (0.3);
                                      return Rendered { interleaved (rig), {} };
                                  });
    }
}

// The render tool picks the instruction set named by TV16_INSTRUCTION_SET; the demo it renders
// is the same on each.
TEST (SoundFingerprints, TheDemoRenderedWithEachChosenSetSoundsAsCommitted)
{
    const auto folder = juce::File::createTempFile ("fingerprint-demo");
    ASSERT_TRUE (folder.createDirectory());
    expectOneSoundOnEverySet ("render/demo-seed-7", [&] (VoiceInstructionSet set)
                              {
                                  const auto wav = folder.getChildFile ("demo.wav");
                                  const juce::String command = juce::String ("TV16_INSTRUCTION_SET=")
                                                               + (set == VoiceInstructionSet::sse2   ? "sse2"
                                                                  : set == VoiceInstructionSet::avx2 ? "avx2"
                                                                                                     : "avx512")
                                                               + " '" TV16_RENDER_BIN "' --quiet --seed 7 -o '"
                                                               + wav.getFullPathName() + "' >/dev/null";
                                  EXPECT_EQ (std::system (command.toRawUTF8()), 0) << command;
                                  return Rendered { tv16::testing::readWavSamples (wav), {} };
                              });
    folder.deleteRecursively();
}
