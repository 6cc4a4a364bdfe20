/*
 * Builds the host parameter layout and reads the chord-related parameters into a ChordSettings
 * snapshot. Four small helpers wrap the JUCE float, choice, bool and int parameter types, each
 * with version hint 0. createLayout adds every identifier in the same order as kAllIds.
 * settingsNow is the single place that turns parameter values plus the held modifier mask into the
 * settings that chord building and voicing use.
 */
#include "processor/TV16Processor.h"
#include "processor/ParameterIds.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Every continuous control runs 0..127 in steps of 1, so it holds whole numbers; the default is
// given in those units.
void addContinuous (Layout& layout, const char* id, const char* name, float def)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                             juce::NormalisableRange<float> (0.0f, 127.0f, 1.0f),
                                                             def));
}

// A choice parameter holds an index into its labels, and the default is an index too.
void addChoice (Layout& layout, const char* id, const char* name, juce::StringArray labels, int def)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 0 }, name, labels, def));
}

void addSwitch (Layout& layout, const char* id, const char* name, bool def)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, def));
}

// The range is inclusive at both ends.
void addInt (Layout& layout, const char* id, const char* name, int lo, int hi, int def)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 0 }, name, lo, hi, def));
}

// Copies a C string array into the labels that a choice parameter needs.
juce::StringArray namesOf (const char* const* names, int count)
{
    juce::StringArray result;
    for (int i = 0; i < count; ++i)
        result.add (names[i]);
    return result;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TV16Processor::createLayout()
{
    namespace pid = tv16::pid;
    Layout l;
    addContinuous (l, pid::lfoRate, "LFO Rate", 40);
    addContinuous (l, pid::lfoDelay, "LFO Delay", 0);
    addChoice (l, pid::range, "DCO Range", { "16'", "8'", "4'" }, 1);
    addContinuous (l, pid::dcoLfo, "DCO LFO", 0);
    addContinuous (l, pid::dcoPwm, "PWM", 40);
    addChoice (l, pid::pwmSrc, "PWM Source", { "LFO", "MAN" }, 1);
    addSwitch (l, pid::wavePulse, "Pulse", false);
    addSwitch (l, pid::waveSaw, "Saw", true);
    addContinuous (l, pid::dcoSub, "Sub Level", 0);
    addContinuous (l, pid::dcoNoise, "Noise Level", 0);
    addInt (l, pid::hpf, "HPF", 0, 3, 1);
    addContinuous (l, pid::vcfFreq, "VCF Freq", 90);
    addContinuous (l, pid::vcfRes, "VCF Res", 20);
    addContinuous (l, pid::vcfEnv, "VCF Env", 40);
    addChoice (l, pid::vcfPol, "VCF Env Polarity", { "+", "-" }, 0);
    addContinuous (l, pid::vcfLfo, "VCF LFO", 0);
    addContinuous (l, pid::vcfKybd, "VCF Kybd", 64);
    addChoice (l, pid::vcaMode, "VCA Mode", { "ENV", "GATE" }, 0);
    addContinuous (l, pid::vcaLevel, "VCA Level", 100);
    addContinuous (l, pid::envA, "Attack", 10);
    addContinuous (l, pid::envD, "Decay", 60);
    addContinuous (l, pid::envS, "Sustain", 90);
    addContinuous (l, pid::envR, "Release", 40);
    addContinuous (l, pid::porta, "Portamento", 0);
    addChoice (l, pid::chorus, "Chorus", { "OFF", "I", "II" }, 1);
    // The root and scale labels come from the engine's name tables; the defaults are index 2 and
    // index 1 of those tables.
    addChoice (l, pid::keyRoot, "Root", namesOf (tv16::kNoteNames, 12), 2);
    addChoice (l, pid::keyScale, "Scale", namesOf (tv16::kScaleNames, tv16::kNumScales), 1);
    addSwitch (l, pid::keyOn, "Key Mode", true);
    addSwitch (l, pid::keyHost, "Follow Host Key", false);
    addSwitch (l, pid::arp, "Arpeggiator", false);
    addInt (l, pid::transpose, "Transpose", -12, 12, 0);
    // The 0..5 range matches the kNumSpreadRows rows of kSpread.
    addInt (l, pid::spread, "Spread", 0, 5, 2);
    // Matches the -5..5 clamp in voiceChord; the sign picks whether low notes move up or high
    // notes move down.
    addInt (l, pid::invert, "Invert", -5, 5, 1);
    // Matches the 1..10 limit used to index kStrumQ and kArpQ.
    addInt (l, pid::strum, "Strum", 1, 10, 3);
    addSwitch (l, pid::smooth, "Smooth (fixed register)", false);
    addSwitch (l, pid::mono, "Mono (202 voicing)", false);
    addSwitch (l, pid::sync, "Strum Sync", true);
    // The choice index becomes m in routeMidi: the default 1 puts the plate at 36..47 and the
    // modifiers at 48..59.
    addChoice (l, pid::modOct, "Modifier Octave", { "C1", "C2", "C3" }, 1);
    addChoice (l, pid::extMode, "Extension Add", { "ADD", "CHORD" }, 0);
    addSwitch (l, pid::plateHold, "Hold (modifier latch)", false);
    // publishChord reads this through switchOn to choose scale mode for plateNotes.
    addChoice (l, pid::plateMode, "Strumplate Mode", { "CHORD", "SCALE" }, 0);
    addContinuous (l, pid::satch, "Satch", 0);
    addContinuous (l, pid::delTime, "Delay Time", 50);
    addContinuous (l, pid::delFb, "Delay Feedback", 40);
    addContinuous (l, pid::delMix, "Delay Mix", 0);
    addContinuous (l, pid::revTime, "Reverb Time", 50);
    addContinuous (l, pid::revSize, "Reverb Size", 60);
    addContinuous (l, pid::revMix, "Reverb Mix", 0);
    addContinuous (l, pid::master, "Master", 100);
    return l;
}

// Takes a fresh snapshot at each call.
tv16::ChordSettings TV16Processor::settingsNow() const noexcept
{
    namespace pid = tv16::pid;
    tv16::ChordSettings s;
    s.root = intParam (pid::keyRoot);
    s.scale = intParam (pid::keyScale);
    s.keyOn = switchOn (pid::keyOn);
    s.transpose = intParam (pid::transpose);
    s.spread = intParam (pid::spread);
    s.invert = intParam (pid::invert);
    s.smooth = switchOn (pid::smooth);
    // Only the modifiers held down now; settingsFor adds the latched ones.
    s.modifiers = heldMods.load();
    return s;
}
