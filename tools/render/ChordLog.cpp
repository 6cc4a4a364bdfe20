/*
 * Formats the text lines of the render's chord log. Every line starts with two spaces and a time
 * from formatTime. Chord lines pad the name, modifiers and note numbers to fixed widths of 12, 14
 * and 24 characters.
 */
#include "ChordLog.h"

#include <cmath>

namespace tv16::render
{
juce::String noteName (int note)
{
    // Octaves named as on the panel, whose modifier octave "C2" starts at note 48.
    const int pc = ((note % 12) + 12) % 12;
    // 48 gives (48 - 0) / 12 - 2 = 2, so "C2"; 62 gives (62 - 2) / 12 - 2 = 3, so "D3".
    const int octave = (note - pc) / 12 - 2;
    return juce::String (kNoteNames[pc]) + juce::String (octave);
}

juce::String formatTime (double seconds)
{
    // Negative times clamp to zero. 83.5 s gives 83500 ms, which prints as "1:23.500"; minutes
    // never wrap into hours.
    const auto ms = static_cast<juce::int64> (std::llround (std::max (0.0, seconds) * 1000.0));
    return juce::String (ms / 60000) + ":" + juce::String ((ms / 1000) % 60).paddedLeft ('0', 2) + "."
         + juce::String (ms % 1000).paddedLeft ('0', 3);
}

juce::String chordLine (double seconds, const ChordResult& chord)
{
    juce::String numbers, names;
    // Each note leaves a trailing space: the numbers column is padded past it, and the names are
    // trimmed at the end.
    for (const auto n : chord.notes)
    {
        numbers << juce::String (n) << " ";
        names << noteName (n) << " ";
    }
    return "  " + formatTime (seconds) + "  " + juce::String (chord.name).paddedRight (' ', 12) + " "
         + juce::String (chord.modifierText).paddedRight (' ', 14) + " " + numbers.paddedRight (' ', 24) + " "
         + names.trimEnd();
}

juce::String chordLogHeader()
{
    return "  " + juce::String ("time").paddedRight (' ', 9) + "  " + juce::String ("chord").paddedRight (' ', 12) + " "
         + juce::String ("modifiers").paddedRight (' ', 14) + " " + juce::String ("notes");
}

juce::String keyLine (double seconds, int root, int scale, const juce::String& how)
{
    // Out-of-range values print "?" instead of reading past the name tables.
    const auto rootName = root >= 0 && root < 12 ? juce::String (kNoteNames[root]) : juce::String ("?");
    const auto scaleName = scale >= 0 && scale < kNumScales ? juce::String (kScaleNames[scale]) : juce::String ("?");
    return "  " + formatTime (seconds) + "  key -> " + rootName + " " + scaleName + " (" + how + ")";
}

juce::String markerLine (double seconds, const juce::String& text)
{
    return "  " + formatTime (seconds) + "  -- " + text;
}
} // namespace tv16::render
