#pragma once

// One saved session or preset file kept under tests/state/corpus, with what it must load to
// and how it must sound, and the manifest text that lists them all.
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace tv16::test
{

enum class StoredKind
{
    hostState,   // the bytes a host saved from getStateInformation
    presetFile,  // a .tv16preset file as the panel's save writes it
};

struct StoredEntry
{
    juce::String name;      // a word, also the test case's name
    juce::String fileName;  // inside the corpus folder
    StoredKind kind = StoredKind::hostState;

    // After loading into a fresh instrument: every parameter by id, in its own units.
    std::vector<std::pair<juce::String, float>> values;
    int uiScale = 0;
    juce::String presetName;
    std::array<int32_t, 12> latches {};

    // 64-bit FNV-1a hashes of the fixed performance played after loading: the audio's float
    // bits, and the notes sent to the MIDI output (16 lower-case hex digits each).
    juce::String soundHash;
    juce::String notesHash;
};

// playedWith names the voices' instruction set the hashes were made with, for the reader.
juce::String manifestText (const std::vector<StoredEntry>& entries, const juce::String& playedWith);

// The entries of a manifest; on malformed text, false with the line and what is wrong.
bool parseManifest (const juce::String& text, std::vector<StoredEntry>& entries, juce::String& error);

// What differs between what an entry must load to and what the instrument holds, one line
// each ("vcf_freq is 71, stored 70"). A parameter newer than the entry must hold the value
// a fresh instrument has, so that old files keep their sound.
juce::StringArray loadDifferences (const StoredEntry& expected, const StoredEntry& held, const StoredEntry& fresh);

// The parameters the entries list that none of them moves off the value a fresh instrument has.
juce::StringArray parametersNeverMoved (const std::vector<StoredEntry>& entries, const StoredEntry& fresh);

// A value as the manifest writes it: the shortest text that reads back to the same float.
juce::String valueText (float value);

} // namespace tv16::test
