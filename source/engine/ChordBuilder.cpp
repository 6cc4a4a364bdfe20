/*
 * Builds a chord from one pressed key. detail::chordTones snaps the key to a degree of the chosen
 * scale and places the chord root within six semitones of the key. It then takes tones from a
 * modifier override, from the scale's stacked thirds when keyOn is set, or from the bare key
 * alone. The six, seven, nine and eleven modifiers then add tones and suffix text. buildChord
 * hands the tones to voiceChord, then writes the chord name and the "+"-joined modifier names
 * through fixed buffers.
 */
#include "engine/ChordBuilder.h"

#include <cstdlib>
#include <cstring>

namespace tv16
{

namespace
{
    // The second modulo maps negative notes into 0..11: -1 % 12 is -1, plus 12 gives 11.
    int32_t pitchClassOf (int32_t n) noexcept { return ((n % 12) + 12) % 12; }

    // k-th scale step above the tonic, running on into higher octaves.
    int32_t scaleStep (const int* off, int k) noexcept { return off[k % 7] + 12 * (k / 7); }

    // Order matches kForms.
    enum Form
    {
        // The enum values index kForms. noOverride has no row there and is checked for before any
        // lookup by form.
        majorTriad, minorTriad, dimTriad, augTriad, sus2Triad, sus4Triad,
        halfDim7, powerChord, minorAdd4, sevenSharp9, noOverride
    };

    struct FormShape
    {
        int32_t intervals[4];
        int count;
        const char* suffix;
    };

    constexpr FormShape kForms[] = {
        { { 0, 4, 7, 0 }, 3, "" },
        { { 0, 3, 7, 0 }, 3, "m" },
        { { 0, 3, 6, 0 }, 3, "dim" },
        { { 0, 4, 8, 0 }, 3, "aug" },
        { { 0, 2, 7, 0 }, 3, "sus2" },
        { { 0, 5, 7, 0 }, 3, "sus4" },
        { { 0, 3, 6, 10 }, 4, "m7b5" },
        { { 0, 7, 12, 0 }, 3, "5" },
        { { 0, 3, 5, 7 }, 4, "madd4" },
        { { 0, 4, 10, 15 }, 4, "7#9" },
    };

    // Held modifier combinations that force a chord quality; the first match wins.
    Form overrideFor (int32_t mods) noexcept
    {
        struct Rule { int32_t held; Form form; };
        // Combinations come before their single bits, so they win. With min and sus4 held, the
        // first three rules fail and min|sus4 gives minorAdd4 before the plain min rule can match.
        static constexpr Rule rules[] = {
            { mod::maj | mod::min | mod::seven, sevenSharp9 },
            { mod::maj | mod::sus4, augTriad },
            { mod::dim | mod::sus4, powerChord },
            { mod::min | mod::sus4, minorAdd4 },
            { mod::five, powerChord },
            { mod::m7b5, halfDim7 },
            { mod::dim, dimTriad },
            { mod::min, minorTriad },
            { mod::maj, majorTriad },
            { mod::sus4, sus4Triad },
            { mod::sus2, sus2Triad },
        };

        for (const auto& rule : rules)
            if ((mods & rule.held) == rule.held)
                return rule.form;
        return noOverride;
    }

    // The intervals are the scale's third and fifth above the degree; any pair not listed falls
    // back to major.
    Form diatonicQuality (int i3, int i5) noexcept
    {
        if (i3 == 4 && i5 == 7) return majorTriad;
        if (i3 == 3 && i5 == 7) return minorTriad;
        if (i3 == 3 && i5 == 6) return dimTriad;
        if (i3 == 4 && i5 == 8) return augTriad;
        return majorTriad;
    }

    // Bounded string building into fixed buffers; returns the new length.
    size_t appendText (char* buffer, size_t length, size_t capacity, const char* text) noexcept
    {
        // length + 1 < capacity keeps one byte for the terminator, so longer text is cut short
        // without notice.
        while (*text != '\0' && length + 1 < capacity)
            buffer[length++] = *text++;
        buffer[length] = '\0';
        return length;
    }

    void setSuffix (char (&suffix)[32], const char* text) noexcept
    {
        suffix[0] = '\0';
        appendText (suffix, 0, sizeof (suffix), text);
    }

    void addSuffix (char (&suffix)[32], const char* text) noexcept
    {
        appendText (suffix, std::strlen (suffix), sizeof (suffix), text);
    }
} // namespace

namespace detail
{
    ChordTones chordTones (int key, const ChordSettings& settings)
    {
        ChordTones chord;
        const int* off = kScales[settings.scale];
        const int32_t mods = settings.modifiers;

        // Scale degree; keys outside the scale snap to the nearest degree, lower one on ties.
        int rel = (pitchClassOf (key) - settings.root + 12) % 12;
        int d = -1;
        for (int i = 0; i < 7 && d < 0; ++i)
            if (off[i] == rel)
                d = i;

        if (d < 0)
        {
            // Distance is measured around the octave: rel 11 against offset 0 gives diff 11 and
            // distance 1. The strict < keeps the earlier, lower degree on ties. Example: key C#
            // with root D in minor gives rel 11; offsets 0 and 10 are both at distance 1, so
            // degree 0 wins and rel becomes 0.
            int bestDistance = 13;
            for (int i = 0; i < 7; ++i)
            {
                const int diff = std::abs (off[i] - rel);
                const int distance = diff < 12 - diff ? diff : 12 - diff;
                if (distance < bestDistance)
                {
                    bestDistance = distance;
                    d = i;
                }
            }
            rel = off[d];
        }

        // Root: the degree's pitch class within six semitones of the key.
        int32_t r = 12 * (key / 12) + (settings.root + rel) % 12;
        if (r - key >= 7)
            r -= 12;
        else if (key - r >= 7)
            r += 12;

        const int32_t tonic = r - off[d];
        chord.root = r;
        chord.degree = d;

        Form form = overrideFor (mods);
        if (form != noOverride)
        {
            const auto& shape = kForms[form];
            for (int i = 0; i < shape.count; ++i)
                chord.tones.push (r + shape.intervals[i]);
        }
        else if (settings.keyOn)
        {
            // Example, major degree II (d = 1): third 5 - 2 = 3, fifth 9 - 2 = 7, which gives
            // minorTriad.
            form = diatonicQuality (scaleStep (off, d + 2) - scaleStep (off, d),
                                    scaleStep (off, d + 4) - scaleStep (off, d));
            chord.tones.push (r);
            chord.tones.push (tonic + scaleStep (off, d + 2));
            chord.tones.push (tonic + scaleStep (off, d + 4));
        }
        else
        {
            // Plain note: extensions add nothing and the name is the key's own.
            chord.singleNote = true;
            chord.tones.push (key);
            // Returning here skips the suffix and all extension modifiers.
            return chord;
        }

        setSuffix (chord.suffix, kForms[form].suffix);

        if ((mods & mod::six) != 0)
        {
            chord.tones.push (r + 9);
            addSuffix (chord.suffix, "6");
        }

        const bool sevenHeld = (mods & mod::seven) != 0;
        // halfDim7 and sevenSharp9 already hold a seventh, so none is added.
        if (sevenHeld && form != halfDim7 && form != sevenSharp9)
        {
            // With keyOn the seventh comes from the scale; otherwise it is a minor seventh. On a
            // diminished triad the whole suffix is replaced: interval 10 names m7b5, any other
            // names dim7.
            const int32_t seventh = settings.keyOn ? tonic + scaleStep (off, d + 6) : r + 10;
            const int32_t i7 = seventh - r;
            chord.tones.push (seventh);
            if (form == dimTriad)
                setSuffix (chord.suffix, i7 == 10 ? "m7b5" : "dim7");
            else
                addSuffix (chord.suffix, i7 == 11 ? "maj7" : "7");
        }

        if ((mods & mod::nine) != 0)
        {
            chord.tones.push (settings.keyOn ? tonic + scaleStep (off, d + 8) : r + 14);
            // "9" whenever seven is held, even if the form already had its own seventh; otherwise
            // "add9".
            addSuffix (chord.suffix, sevenHeld ? "9" : "add9");
        }

        if ((mods & mod::eleven) != 0)
        {
            chord.tones.push (settings.keyOn ? tonic + scaleStep (off, d + 10) : r + 17);
            addSuffix (chord.suffix, "add11");
        }

        return chord;
    }
} // namespace detail

ChordResult buildChord (int key, const ChordSettings& settings)
{
    const detail::ChordTones chord = detail::chordTones (key, settings);

    ChordResult result;
    voiceChord (chord.tones, chord.singleNote, chord.root, settings, result.notes);
    result.root = chord.root;
    result.degree = chord.degree;

    char name[48];
    size_t length = appendText (name, 0, sizeof (name),
                                kNoteNames[pitchClassOf (chord.singleNote ? key : chord.root)]);
    if (! chord.singleNote)
        length = appendText (name, length, sizeof (name), chord.suffix);
    result.name.assign (name, length);

    char text[64];
    length = 0;
    text[0] = '\0';
    // Names follow bit order 0..11, so the text order does not depend on the order keys were
    // pressed; the 64-byte buffer may cut it short.
    for (int bit = 0; bit < 12; ++bit)
    {
        if ((settings.modifiers & (1 << bit)) == 0)
            continue;
        if (length > 0)
            length = appendText (text, length, sizeof (text), "+");
        length = appendText (text, length, sizeof (text), kModNames[bit]);
    }
    // An empty mask shows the mode instead: "IN KEY" or "NOTE".
    if (length == 0)
        length = appendText (text, 0, sizeof (text), settings.keyOn ? "IN KEY" : "NOTE");
    result.modifierText.assign (text, length);

    return result;
}

} // namespace tv16
