#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tv16
{

// Semitone offsets of scale degrees I..VII above the tonic, one row per scale index.
inline constexpr int kScales[9][7] = {
    { 0, 2, 4, 5, 7, 9, 11 },  // MAJOR
    { 0, 2, 3, 5, 7, 8, 10 },  // MINOR
    { 0, 2, 3, 5, 7, 9, 10 },  // DORIAN
    { 0, 1, 3, 5, 7, 8, 10 },  // PHRYGIAN
    { 0, 2, 4, 6, 7, 9, 11 },  // LYDIAN
    { 0, 2, 4, 5, 7, 9, 10 },  // MIXOLYDIAN
    { 0, 1, 3, 5, 6, 8, 10 },  // LOCRIAN
    { 0, 2, 3, 5, 7, 8, 11 },  // HARM MINOR
    { 0, 2, 3, 5, 7, 9, 11 },  // MEL MINOR
};

inline constexpr int kNumScales = 9;

inline constexpr const char* kScaleNames[kNumScales] = {
    "MAJOR", "MINOR", "DORIAN", "PHRYGIAN", "LYDIAN",
    "MIXOLYDIAN", "LOCRIAN", "HARM MINOR", "MEL MINOR",
};

inline constexpr const char* kNoteNames[12] = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B",
};

// Bit i of a modifier mask is the i-th semitone of the modifier octave.
inline constexpr const char* kModNames[12] = {
    "BASS", "6", "7", "11", "9", "MAJ", "SUS2", "MIN", "M7B5", "SUS4", "5", "DIM",
};

namespace mod
{
    inline constexpr int bass = 1 << 0;
    inline constexpr int six = 1 << 1;
    inline constexpr int seven = 1 << 2;
    inline constexpr int eleven = 1 << 3;
    inline constexpr int nine = 1 << 4;
    inline constexpr int maj = 1 << 5;
    inline constexpr int sus2 = 1 << 6;
    inline constexpr int min = 1 << 7;
    inline constexpr int m7b5 = 1 << 8;
    inline constexpr int sus4 = 1 << 9;
    inline constexpr int five = 1 << 10;
    inline constexpr int dim = 1 << 11;
} // namespace mod

// Snapshot of the key and voicing parameters plus the modifier mask.
struct ChordSettings
{
    int32_t root = 2;
    int32_t scale = 1;
    bool keyOn = true;
    int32_t transpose = 0;
    int32_t spread = 2;
    int32_t invert = 1;
    bool smooth = false;
    int32_t modifiers = 0;
};

struct ChordResult
{
    std::vector<int32_t> notes;  // ascending, 0..127
    int32_t root = 60;           // chord root before voicing; may be negative
    int32_t degree = 0;          // 0 = I
    std::string name;
    std::string modifierText;
};

} // namespace tv16
