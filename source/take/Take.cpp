#include "take/Take.h"

#include "engine/ChordTypes.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <cmath>

namespace tv16
{
double Take::leadInBeats() const noexcept
{
    if (! hasHostPosition())
        return 0.0;
    // A host that gives no bar start is taken to count 4/4 bars from zero.
    const double bar = barStartBeat == barStartBeat ? barStartBeat : std::floor (startBeat / 4.0) * 4.0;
    const double lead = startBeat - bar;
    return lead > 0.0 && std::isfinite (lead) ? std::fmod (lead, 4.0) : 0.0;
}

int Take::bars() const noexcept
{
    if (notes.empty() || sampleRate <= 0.0)
        return 0;
    int64_t last = startSample;
    for (const auto& n : notes)
        last = std::max (last, n.endSample);
    const double beats = leadInBeats() + static_cast<double> (last - startSample) / sampleRate * bpm / 60.0;
    // A take that ends exactly on a bar line does not spill into the next bar.
    return std::max (1, static_cast<int> (std::ceil (beats / 4.0 - 1.0e-9)));
}

std::string takeChordNames (const Take& take)
{
    std::string text;
    for (const auto& c : take.chords)
    {
        if (! text.empty())
            text += " | ";
        text += c.name;
    }
    return text;
}

namespace
{
// Characters a file name cannot hold on one desktop or another become a hyphen.
std::string safeForFileName (const std::string& text)
{
    std::string out;
    out.reserve (text.size());
    for (const char ch : text)
    {
        const auto c = static_cast<unsigned char> (ch);
        const bool reserved = c < 0x20 || c == 0x7f || std::string_view ("/\\:*?\"<>|").find (ch) != std::string_view::npos;
        out += reserved ? '-' : ch;
    }
    return out;
}

// Cut to at most maxBytes without splitting a UTF-8 sequence; trailing spaces and dots go.
std::string bounded (std::string text, size_t maxBytes)
{
    if (text.size() > maxBytes)
    {
        size_t cut = maxBytes;
        while (cut > 0 && (static_cast<unsigned char> (text[cut]) & 0xc0) == 0x80)
            --cut;
        text.resize (cut);
    }
    while (! text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == '-'))
        text.pop_back();
    return text;
}
} // namespace

std::string takeFileName (const Take& take, const std::string& keyName, size_t maxChords)
{
    constexpr size_t kMaxStemBytes = 96;  // well under every file system's 255

    std::string chordsPart;
    for (size_t i = 0; i < take.chords.size() && i < maxChords; ++i)
    {
        if (! chordsPart.empty())
            chordsPart += ' ';
        chordsPart += take.chords[i].name;
    }

    std::string stem = keyName;
    if (! chordsPart.empty())
        stem += (stem.empty() ? "" : " - ") + chordsPart;

    stem = safeForFileName (stem);
    // No hidden file and no name that is only dots or spaces.
    const size_t first = stem.find_first_not_of (". -");
    stem = first == std::string::npos ? std::string() : stem.substr (first);
    stem = bounded (stem, kMaxStemBytes);
    if (stem.empty())
        stem = "TORVAL-16 take";
    return stem + ".mid";
}

std::string keyNameForFile (int root, int scale)
{
    std::string scaleName = kScaleNames[std::clamp (scale, 0, kNumScales - 1)];
    for (auto& c : scaleName)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return std::string (kNoteNames[std::clamp (root, 0, 11)]) + " " + scaleName;
}
} // namespace tv16
