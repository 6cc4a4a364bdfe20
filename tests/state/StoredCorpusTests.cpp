// Sessions and presets saved by an earlier version, kept under tests/state/corpus: this build
// must load each to the same values and play the same sound from it. A change that means to
// alter a stored sound says so and regenerates the corpus (README.md, "Saved sessions that last").
#include "StoredEntry.h"
#include "StoredEntryPlayback.h"
#include "state/StateDocument.h"
#include "state/StateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tv16::test;

namespace
{
// The corpus location comes from the TV16_STORED_CORPUS_DIR macro, so the test cases, the fixture
// and the coverage checks all read the same folder.
juce::File corpusFolder()
{
    return juce::File (TV16_STORED_CORPUS_DIR);
}

// Appended to every failure about loaded values or hashes, so a deliberate change of stored sound
// is told how to bring the corpus along with it.
const char* const kRegenerate = "if the change means to alter stored sessions, say so in its issue and regenerate "
                                "the corpus in the same commit: cmake --build build --target regenerate-state-corpus";

// loadFileAsString gives empty text for a missing manifest, and parseManifest accepts empty text
// with no entries, so a missing file shows up as SetUp's "lists no entries" failure rather than a
// parse error.
bool readCorpus (std::vector<StoredEntry>& entries, juce::String& error)
{
    return parseManifest (corpusFolder().getChildFile ("manifest.txt").loadFileAsString(), entries, error);
}

// Asked for while the tests are being listed; a manifest that does not parse lists none, and
// the coverage test says why.
std::vector<std::string> corpusEntryNames()
{
    // The parse result is ignored here: parseManifest keeps the entries it finished before a bad
    // line, so those still become test cases, while SetUp reports the error itself.
    std::vector<StoredEntry> entries;
    juce::String error;
    readCorpus (entries, error);
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back (e.name.toStdString());
    return names;
}

// The state of a default-constructed processor: the baseline loadDifferences uses for parameters
// an entry does not list, and the one parametersNeverMoved measures movement against.
StoredEntry freshInstrument()
{
    TV16Processor fresh;
    return heldState (fresh);
}

// Sizes and sample bounds are compared first, so both loops below index only within the shorter
// list's range; every field of every note and chord must then match exactly.
bool sameTake (const tv16::Take& a, const tv16::Take& b)
{
    if (a.notes.size() != b.notes.size() || a.chords.size() != b.chords.size() || a.startSample != b.startSample
        || a.endSample != b.endSample)
        return false;
    for (size_t i = 0; i < a.notes.size(); ++i)
    {
        const auto &x = a.notes[i], &y = b.notes[i];
        if (x.note != y.note || x.velocity != y.velocity || x.startSample != y.startSample
            || x.endSample != y.endSample || x.heldAtEnd != y.heldAtEnd)
            return false;
    }
    for (size_t i = 0; i < a.chords.size(); ++i)
        if (a.chords[i].sample != b.chords[i].sample || a.chords[i].name != b.chords[i].name)
            return false;
    return true;
}
} // namespace

class StoredCorpus : public FreshHome
{
protected:
    // The base SetUp runs first; an ASSERT failing here ends the test before its body, so no test
    // runs against an unread or empty manifest.
    void SetUp() override
    {
        FreshHome::SetUp();
        juce::String error;
        ASSERT_TRUE (readCorpus (entries, error)) << error;
        ASSERT_FALSE (entries.empty()) << "the manifest lists no entries";
    }

    std::vector<StoredEntry> entries;
};

class SavedSession : public StoredCorpus, public ::testing::WithParamInterface<std::string>
{
};

TEST_P (SavedSession, LoadsToTheSameSettingsAndPlaysTheSameSound)
{
    // Test cases are named after entries when the tests are listed, so the entry is looked up
    // again by name in the manifest this fixture read.
    const auto wanted = GetParam();
    const auto named = std::find_if (entries.begin(), entries.end(), [&wanted] (const StoredEntry& e) {
        return e.name.toStdString() == wanted;
    });
    ASSERT_NE (named, entries.end());
    const auto& stored = *named;
    // Taken before loading, from a separate processor, so the loaded rig's state cannot affect the
    // baseline.
    const auto fresh = freshInstrument();

    PerformanceRig rig;
    ASSERT_TRUE (loadStored (rig.processor, corpusFolder().getChildFile (stored.fileName), stored.kind))
        << "entry " << stored.name << ": " << stored.fileName << " does not load";

    // Loaded values must equal the manifest's exactly; a parameter the entry does not list must
    // still hold its fresh value.
    const auto differences = loadDifferences (stored, heldState (rig.processor), fresh);
    EXPECT_TRUE (differences.isEmpty()) << "entry " << stored.name << " loads otherwise than it was saved:\n  "
                                        << differences.joinIntoString ("\n  ") << "\n" << kRegenerate;

    // The same fixed performance the writer played; both hashes must match the manifest's text
    // exactly.
    const auto print = playFixedPerformance (rig);
    EXPECT_EQ (print.notesHash, stored.notesHash) << "entry " << stored.name << " plays other notes after loading; "
                                                  << kRegenerate;
    EXPECT_EQ (print.soundHash, stored.soundHash)
        << "entry " << stored.name << " sounds different after loading (played with the "
        << tv16::instructionSetName (rig.processor.voices.getInstructionSet()) << " voices; the manifest says which "
        << "made it); " << kRegenerate;
    // Checked apart from the hash so that a non-finite render is reported as such, not just as a
    // sound difference.
    EXPECT_TRUE (print.allFinite);
}

// The entry name becomes the test name, which works because parseManifest allows only letters and
// digits in names.
INSTANTIATE_TEST_SUITE_P (Corpus, SavedSession, ::testing::ValuesIn (corpusEntryNames()),
                          [] (const auto& info) { return info.param; });

// Without this the table could quietly lose what makes the corpus worth keeping.
TEST_F (StoredCorpus, MovesEveryParameterAndHoldsLatchesSessionsAndPresets)
{
    // Guards the table behind the corpus: every listed parameter moved somewhere, the same
    // parameter list in each entry, and each stored kind present.
    const auto fresh = freshInstrument();

    const auto never = parametersNeverMoved (entries, fresh);
    EXPECT_TRUE (never.isEmpty()) << "no entry moves these off their defaults: " << never.joinIntoString (", ");

    // Every entry lists the same parameters: the ones this version had.
    for (const auto& e : entries)
    {
        // The first entry is the reference; std::min keeps the index in range when sizes differ,
        // and ids must also appear in the same order.
        EXPECT_EQ (e.values.size(), entries.front().values.size()) << e.name;
        for (size_t i = 0; i < std::min (e.values.size(), entries.front().values.size()); ++i)
            EXPECT_EQ (e.values[i].first, entries.front().values[i].first) << e.name;
    }

    // A latched hold counts only when plate_hold is above 0.5 in the same entry whose latches
    // differ from a fresh instrument's.
    bool latchedHold = false, hostState = false, presetFile = false;
    for (const auto& e : entries)
    {
        hostState = hostState || e.kind == StoredKind::hostState;
        presetFile = presetFile || e.kind == StoredKind::presetFile;
        for (const auto& [id, value] : e.values)
            latchedHold = latchedHold || (id == "plate_hold" && value > 0.5f && e.latches != fresh.latches);
    }
    EXPECT_TRUE (latchedHold) << "no entry holds latches with the plate's hold on";
    EXPECT_TRUE (hostState) << "no saved host session";
    EXPECT_TRUE (presetFile) << "no preset file";
}

// What was played is the player's, not the session's: the stored documents carry nothing of
// it, and loading them leaves it as it was.
TEST_F (StoredCorpus, LoadingSessionsAndPresetsLeavesWhatWasPlayedAlone)
{

    // Three keys, each held 0.3 seconds with a 0.1 second gap, give a take of three chords for the
    // loads below to leave untouched.
    PerformanceRig rig;
    for (int key : { 62, 67, 69 })
    {
        rig.noteOn (key, 100, rig.now());
        rig.playSeconds (0.3);
        rig.noteOff (key, rig.now());
        rig.playSeconds (0.1);
    }
    const auto before = rig.processor.currentTake();
    ASSERT_EQ (before.chordCount(), 3);

    // The only attributes a stored root element may carry; anything else would be performance data
    // stored in the document.
    const juce::StringArray documentAttributes { "ui_scale", "preset_name", "latchpk" };
    for (const auto& e : entries)
    {
        const auto file = corpusFolder().getChildFile (e.fileName);
        std::unique_ptr<juce::XmlElement> document;
        // Preset files are parsed as document files and host sessions as state blobs, the same two
        // formats loadStored distinguishes by kind.
        if (e.kind == StoredKind::presetFile)
            document = tv16::parseDocumentFile (file);
        else
        {
            juce::MemoryBlock blob;
            ASSERT_TRUE (file.loadFileAsData (blob)) << e.fileName;
            document = tv16::parseStateBlob (blob.getData(), static_cast<int> (blob.getSize()));
        }
        ASSERT_NE (document, nullptr) << e.fileName;
        for (int i = 0; i < document->getNumAttributes(); ++i)
            EXPECT_TRUE (documentAttributes.contains (document->getAttributeName (i)))
                << e.fileName << " carries " << document->getAttributeName (i);
        // Each child must be a PARAM with exactly two attributes, so nothing of a take can hide in
        // child elements.
        for (const auto* child : document->getChildIterator())
            EXPECT_TRUE (child->hasTagName ("PARAM") && child->getNumAttributes() == 2)
                << e.fileName << " carries " << child->toString (juce::XmlElement::TextFormat().singleLine());

        // Every entry loads into the same rig in turn, and each result is compared with the take
        // recorded before any load.
        ASSERT_TRUE (loadStored (rig.processor, file, e.kind)) << e.fileName;
        EXPECT_TRUE (sameTake (rig.processor.currentTake(), before)) << "loading " << e.fileName << " changed the take";
    }
}
