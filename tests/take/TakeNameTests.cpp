// The take's name on disk and its chords as text.
#include "take/Take.h"

#include <gtest/gtest.h>

#include <limits>

using tv16::Take;

namespace
{
// The running sum puts the first chord at sample 1000, the next at 2000, and so on. Each chord's
// second field is NaN.
Take takeOf (std::initializer_list<const char*> chords)
{
    Take t;
    int64_t s = 0;
    for (const char* c : chords)
        t.chords.push_back ({ s += 1000, std::numeric_limits<double>::quiet_NaN(), c });
    return t;
}
} // namespace

TEST (TakeNames, ChordNamesJoinWithBars)
{
    // Names are joined with " | ". A single chord has no separator, and an empty take gives an
    // empty string.
    EXPECT_EQ (tv16::takeChordNames (takeOf ({ "Dm", "Gm7", "C", "F" })), "Dm | Gm7 | C | F");
    EXPECT_EQ (tv16::takeChordNames (takeOf ({ "Dm" })), "Dm");
    EXPECT_EQ (tv16::takeChordNames (takeOf ({})), "");
}

TEST (TakeNames, TheFileIsNamedAfterTheKeyAndTheFirstChords)
{
    struct Case
    {
        Take take;
        std::string key;
        std::string file;
    };
    // The cases show what the name keeps: at most four chords (Bb is dropped from the five), "/"
    // and ":" become "-", "?" is removed, and a key of ".." is left out. With no key and no chords
    // the name falls back to a fixed name.
    const Case cases[] = {
        { takeOf ({ "Dm", "Gm7", "C", "F", "Bb" }), "D minor", "D minor - Dm Gm7 C F.mid" },
        { takeOf ({ "C/E", "F" }), "C major", "C major - C-E F.mid" },                 // no path separator
        { takeOf ({ "A:7?" }), "A dorian", "A dorian - A-7.mid" },                     // no reserved characters
        { takeOf ({}), "F# harm minor", "F# harm minor.mid" },
        { takeOf ({ "Dm" }), "..", "Dm.mid" },                                           // never hidden
        { takeOf ({}), "", "TORVAL-16 take.mid" },
        { takeOf ({}), "../../etc/passwd", "etc-passwd.mid" },
    };
    for (const auto& k : cases)
        EXPECT_EQ (tv16::takeFileName (k.take, k.key), k.file) << k.key;
}

TEST (TakeNames, ALongNameIsCutOnACharacterBoundary)
{
    Take t;
    for (int i = 0; i < 40; ++i)
        t.chords.push_back ({ i, 0.0, "Cmaj7add9\xc2\xb0" });  // a two-byte character at each end
    // Forty chords of 11 bytes each cannot fit in 100 bytes, so the stem must be cut inside the
    // chord list.
    const auto name = tv16::takeFileName (t, "C major", 40);
    EXPECT_LE (name.size(), 100u);
    EXPECT_EQ (name.substr (name.size() - 4), ".mid");
    const auto stem = name.substr (0, name.size() - 4);
    // A UTF-8 continuation byte never ends the stem without its lead byte.
    const auto last = static_cast<unsigned char> (stem.back());
    // The last byte must be ASCII or a continuation byte. A lead byte at the end would mean a
    // character was split.
    EXPECT_TRUE (last < 0x80 || (last & 0xc0) == 0x80);
    if ((last & 0xc0) == 0x80)
    {
        // A continuation byte at the end must follow its lead byte 0xc2, so the whole two-byte
        // character was kept.
        EXPECT_EQ (static_cast<unsigned char> (stem[stem.size() - 2]), 0xc2);
    }
}

TEST (TakeNames, TheKeyReadsAsAMusicianSaysIt)
{
    EXPECT_EQ (tv16::keyNameForFile (2, 1), "D minor");
    EXPECT_EQ (tv16::keyNameForFile (6, 7), "F# harm minor");
    EXPECT_EQ (tv16::keyNameForFile (0, 0), "C major");
    // The root 40 is clamped to the top root, which gives B, and the mode -3 is clamped to 0,
    // which (0, 0) shows is major.
    EXPECT_EQ (tv16::keyNameForFile (40, -3), "B major");  // out of range is clamped
}
