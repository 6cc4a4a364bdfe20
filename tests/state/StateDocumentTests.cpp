// The state document: host save and restore, preset files and preset loading.
#include "processor/ParameterIds.h"
#include "state/StateDocument.h"
#include "state/StateTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using tv16::test::FreshHome;
using tv16::test::setPlain;
using tv16::test::plainValue;
namespace pid = tv16::pid;

namespace
{
using tv16::pid::kAllIds;

// Everything the document carries, for before/after comparisons.
struct Snapshot
{
    // One plain value per entry of kAllIds, in the same order, so index i here lines up with
    // kAllIds[i] when the preset test compares by index.
    std::vector<float> values;
    int uiScale = 0;
    juce::String name;
    std::vector<int> latches;

    // All four parts must match. The tests check the result with EXPECT_TRUE rather than
    // EXPECT_EQ, so a failure names the case but does not print the snapshot.
    bool operator== (const Snapshot& o) const
    {
        return values == o.values && uiScale == o.uiScale && name == o.name && latches == o.latches;
    }
};

// Reads the processor as it is now. Parameters go in kAllIds order and latches in latchedMods
// order.
Snapshot snapshot (TV16Processor& p)
{
    Snapshot s;
    for (const auto* id : kAllIds)
        s.values.push_back (plainValue (p, id));
    s.uiScale = p.uiScale;
    s.name = p.presetName;
    for (auto& m : p.latchedMods)
        s.latches.push_back (m.load());
    return s;
}

// A value inside every parameter's range that differs from its default.
float unusualValue (TV16Processor& p, int index)
{
    auto* parameter = p.parameters.getParameter (kAllIds[index]);
    const auto& range = parameter->getNormalisableRange();
    const float span = range.end - range.start;
    // (index * 37) % 100 spreads the indices across the range, snapped to a legal step. For
    // example, index 3 gives 111 % 100 = 11, so the value is start + 0.11 * span.
    float value = range.snapToLegalValue (range.start + span * static_cast<float> ((index * 37) % 100) / 100.0f);
    // getDefaultValue is normalised, so it is converted to a plain value before the comparison. On
    // a match, the value moves to the opposite end of the range: end, or start if it already sat
    // at end.
    if (value == range.convertFrom0to1 (parameter->getDefaultValue()))
        value = value == range.end ? range.start : range.end;
    return value;
}

// A processor whose every value differs from a fresh one.
void makeUnusual (TV16Processor& p)
{
    for (int i = 0; i < (int) std::size (kAllIds); ++i)
        setPlain (p, kAllIds[i], unusualValue (p, i));
    // 150 lies inside the 50..200 band that ui_scale is clamped to, so it survives a restore
    // unchanged.
    p.uiScale = 150;
    p.presetName = "Dusk Choir";
    // i * 97 % 4096 keeps each latch within 0..4095 and makes each one different. For example, i =
    // 11 gives 1067.
    for (int i = 0; i < 12; ++i)
        p.latchedMods[i].store (i * 97 % 4096);
}

juce::MemoryBlock blobOf (TV16Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Lays out a host blob: the four-byte magic, a 32-bit length, the text as UTF-8, then one zero
// byte. Passing storedLength separately lets a test write a length that disagrees with the text.
juce::MemoryBlock blobWithText (const juce::String& text, juce::uint32 storedLength)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt (static_cast<int> (storedLength));
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::MemoryBlock blobWithText (const juce::String& text)
{
    // Stores the true UTF-8 byte count, so the blob is well formed.
    return blobWithText (text, static_cast<juce::uint32> (text.getNumBytesAsUTF8()));
}

// Sends the text through setStateInformation, so the tests exercise the host parsing path.
void restoreText (TV16Processor& p, const juce::String& xml)
{
    const auto blob = blobWithText (xml);
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}
} // namespace

// Each test runs under its own empty HOME from FreshHome.
class StateDocument : public FreshHome
{
};

TEST_F (StateDocument, HostSaveAndRestoreBringsBackTheWholeInstrument)
{
    TV16Processor saved;
    makeUnusual (saved);
    // The document names no PARAM and no ui_scale, so the unusual values stay. Only the two
    // foreign attributes are added, and they must survive the save.
    restoreText (saved, "<PARAMS latched=\"0\" song=\"Harbor\"/>");  // foreign attributes of an older file
    const auto before = snapshot (saved);
    const auto blob = blobOf (saved);

    TV16Processor restored;
    // Without this guard, a restore that did nothing could still pass the equality check below.
    ASSERT_FALSE (snapshot (restored) == before);
    restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    EXPECT_TRUE (snapshot (restored) == before);
    const auto document = restored.getFullState();
    // Attributes the processor does not use are carried into the document it hands out.
    EXPECT_EQ (document->getStringAttribute ("latched"), "0");
    EXPECT_EQ (document->getStringAttribute ("song"), "Harbor");
}

TEST_F (StateDocument, HostBlobIsMagicLengthOneLineOfXmlAndAZero)
{
    TV16Processor p;
    const auto blob = blobOf (p);
    const auto* bytes = static_cast<const char*> (blob.getData());
    // Nine bytes is the frame alone: 4 magic, 4 length, 1 trailing zero.
    ASSERT_GT (blob.getSize(), 9u);

    EXPECT_EQ (juce::String (bytes, 4), "VC2!");
    // The stored length counts only the text, not the header or the trailing zero. A 1000-byte
    // blob stores 991.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), static_cast<juce::uint32> (blob.getSize() - 9));
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, static_cast<int> (blob.getSize() - 9));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS "));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // The host form has no whitespace between children. 90.0 is the fresh vcf_freq.
    EXPECT_TRUE (text.contains ("<PARAM id=\"vcf_freq\" value=\"90.0\"/><PARAM"));
    // A fresh processor writes scale 100, name INIT and twelve zero latches.
    EXPECT_TRUE (text.contains ("ui_scale=\"100\" preset_name=\"INIT\" latchpk=\"0,0,0,0,0,0,0,0,0,0,0,0\""));
}

TEST_F (StateDocument, PresetFileRoundTripAndItsTextForm)
{
    TV16Processor saved;
    makeUnusual (saved);
    saved.presetName = "A Rather Long Preset Name To Wrap";
    const auto file = home.getChildFile ("Round.tv16preset");
    ASSERT_TRUE (tv16::writePresetFile (*saved.getFullState(), file));

    const auto text = file.loadFileAsString();
    // Unlike the host form, the file uses CRLF line ends, a blank line after the declaration, and
    // two-space indents.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS "));
    EXPECT_TRUE (text.contains ("\r\n  <PARAM id=\"env_a\" value=\""));
    EXPECT_TRUE (text.endsWith ("\r\n</PARAMS>\r\n"));
    // Once every CRLF is removed, no bare LF may remain.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
    // The root's attributes run past 60 characters, so "latchpk" continues under the first one.
    EXPECT_TRUE (text.contains ("preset_name=\"A Rather Long Preset Name To Wrap\"\r\n        latchpk=\""));
    // The file holds exactly the text that presetFileText produces for the same document.
    EXPECT_EQ (text, tv16::presetFileText (*saved.getFullState()));

    TV16Processor restored;
    restored.setFullState (*juce::parseXML (file));
    EXPECT_TRUE (snapshot (restored) == snapshot (saved));
}

TEST_F (StateDocument, AStateSavedAfterAPartialDocumentKeepsTheValuesInEffect)
{
    TV16Processor p;
    setPlain (p, pid::envA, 77);
    setPlain (p, pid::vcfRes, 55);
    // env_a and vcf_res are not named, so they keep 77 and 55. "arp" is named without a value.
    p.setFullState (*juce::parseXML ("<PARAMS><PARAM id=\"vcf_freq\" value=\"30.0\"/><PARAM id=\"arp\"/></PARAMS>"));
    ASSERT_EQ (plainValue (p, pid::envA), 77);
    ASSERT_EQ (plainValue (p, pid::vcfFreq), 30);

    const auto document = p.getFullState();
    int children = 0;
    for (const auto* child : document->getChildIterator())
    {
        ++children;
        EXPECT_TRUE (child->hasAttribute ("value")) << child->getStringAttribute ("id");
    }
    // Every child written back carries a value, including arp, which arrived without one.
    EXPECT_EQ (children, 49);

    // A host round trip must carry the values in effect, not just the ones the partial document
    // named.
    const auto blob = blobOf (p);
    TV16Processor restored;
    restored.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (plainValue (restored, pid::envA), 77);
    EXPECT_EQ (plainValue (restored, pid::vcfRes), 55);
    EXPECT_EQ (plainValue (restored, pid::vcfFreq), 30);
}

TEST_F (StateDocument, MalformedBlobsChangeNothing)
{
    TV16Processor p;
    makeUnusual (p);
    const auto before = snapshot (p);
    const auto good = blobOf (p);

    // A fixed seed makes the noise, and so the test, repeatable.
    juce::Random random (16);
    juce::MemoryBlock noise (300);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    juce::MemoryBlock noiseWithMagic (noise);
    // With the magic in place, rejection has to come from what follows the magic.
    noiseWithMagic.copyFrom ("VC2!", 0, 4);

    // If any case slipped through, this text would change ui_scale and vcf_freq, and the snapshot
    // would show it.
    const juce::String other ("<PARAMS ui_scale=\"60\"><PARAM id=\"vcf_freq\" value=\"3.0\"/></PARAMS>");
    auto wrongMagic = blobWithText (other);
    // The blob differs from a good one only in its first byte.
    wrongMagic[0] = 'X';

    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
    } cases[] = {
        { "empty", {} },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "another magic", wrongMagic },
        { "stored length 0", blobWithText (other, 0) },
        { "cut short: stored length beyond the data", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "random bytes", noise },
        { "random bytes after the magic", noiseWithMagic },
        { "xml that does not parse", blobWithText ("<PARAMS><PARAM id=\"vcf_freq\" value=") },
        { "a root without PARAM children", blobWithText ("<Song tempo=\"120\"><Track/></Song>") },
    };
    // All cases hit the same processor in turn, and after each one the whole snapshot must equal
    // the original.
    for (const auto& c : cases)
    {
        p.setStateInformation (c.blob.getData(), static_cast<int> (c.blob.getSize()));
        EXPECT_TRUE (snapshot (p) == before) << c.what;
    }
}

TEST_F (StateDocument, StoredLengthIsTrustedOnlyUpToTheData)
{
    TV16Processor p;
    const juce::String text ("<PARAMS><PARAM id=\"vcf_freq\" value=\"33.0\"/></PARAMS>");
    // The stored length runs far past the data. The value 33 shows the text was still read from
    // the bytes actually present.
    const auto blob = blobWithText (text, 100000);
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    EXPECT_EQ (plainValue (p, pid::vcfFreq), 33);
}

TEST_F (StateDocument, PanelScaleIsClampedAndParsedLeniently)
{
    const struct
    {
        const char* text;
        int expected;
    } cases[] = { { "20", 50 }, { "999", 200 }, { "abc", 50 }, { "150", 150 }, { "175%", 175 }, { "-80", 50 } };
    for (const auto& c : cases)
    {
        TV16Processor p;
        restoreText (p, juce::String ("<PARAMS ui_scale=\"") + c.text + "\"/>");
        EXPECT_EQ (p.uiScale, c.expected) << c.text;
    }

    TV16Processor p;
    // When ui_scale is absent, the scale in effect is kept, while preset_name is still taken.
    p.uiScale = 125;
    restoreText (p, "<PARAMS preset_name=\"Elsewhere\"/>");
    EXPECT_EQ (p.uiScale, 125);
    EXPECT_EQ (p.presetName, "Elsewhere");
}

TEST_F (StateDocument, LatchedModifiersNeedExactlyTwelveFields)
{
    // Sevens mark latches that a case left alone.
    const std::vector<int> untouched { 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7 };
    const struct
    {
        const char* text;
        std::vector<int> expected;
    } cases[] = {
        { "1,2,3,4,5,6,7,8,9,10,11", untouched },
        { "1,2,3,4,5,6,7,8,9,10,11,12,13", untouched },
        { "1,2,,3,4,5,6,7,8,9,10,11", { 1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 10, 11 } },
        { "4095,x,0,0,0,0,0,0,0,0,0,2048", { 4095, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2048 } },
        { "", untouched },
    };
    // Exactly twelve comma fields are required, or every latch is left alone. An empty or
    // non-numeric field reads as 0.
    for (const auto& c : cases)
    {
        TV16Processor p;
        for (auto& m : p.latchedMods)
            m.store (7);
        restoreText (p, juce::String ("<PARAMS latchpk=\"") + c.text + "\"/>");
        std::vector<int> got;
        for (auto& m : p.latchedMods)
            got.push_back (m.load());
        EXPECT_EQ (got, c.expected) << c.text;
    }
}

TEST_F (StateDocument, ValuesOutsideTheirRangeAreClamped)
{
    TV16Processor p;
    // Each value is clamped to its parameter's range: 1000 becomes 127, -40 becomes -12 and 99
    // becomes 8. The unknown id sets nothing.
    restoreText (p, "<PARAMS><PARAM id=\"vcf_freq\" value=\"1000.0\"/><PARAM id=\"transpose\" value=\"-40.0\"/>"
                    "<PARAM id=\"key_scale\" value=\"99.0\"/><PARAM id=\"no_such\" value=\"5.0\"/></PARAMS>");
    EXPECT_EQ (plainValue (p, pid::vcfFreq), 127);
    EXPECT_EQ (plainValue (p, pid::transpose), -12);
    EXPECT_EQ (plainValue (p, pid::keyScale), 8);

    // The unknown id rides along in the document.
    const auto document = p.getFullState();
    bool carried = false;
    for (const auto* child : document->getChildIterator())
        carried |= child->getStringAttribute ("id") == "no_such" && child->getStringAttribute ("value") == "5.0";
    EXPECT_TRUE (carried);
}

TEST_F (StateDocument, LoadingAPresetKeepsThePerformanceSettings)
{
    TV16Processor p;
    makeUnusual (p);
    setPlain (p, pid::arp, 1);
    const auto before = snapshot (p);

    // A preset that names every parameter with yet another value, plus its own scale, name and latches.
    TV16Processor other;
    makeUnusual (other);
    // Resetting every parameter to its default makes each preset value differ from p's unusual
    // one, so each parameter shows whether it was taken or kept.
    for (const auto* id : kAllIds)
    {
        auto* parameter = other.parameters.getParameter (id);
        setPlain (other, id, parameter->getNormalisableRange().convertFrom0to1 (parameter->getDefaultValue()));
    }
    setPlain (other, pid::vcfFreq, 12);
    other.uiScale = 60;
    other.presetName = "Not Mine";
    for (auto& m : other.latchedMods)
        m.store (1);
    auto preset = other.getFullState();
    // Like the factory files of old, "arp" is named without a value.
    for (auto* child : preset->getChildIterator())
        if (child->getStringAttribute ("id") == "arp")
            child->removeAttribute ("value");

    p.applyPreset (*preset);

    for (int i = 0; i < (int) std::size (kAllIds); ++i)
    {
        // A parameter is kept when its id string appears in kKeptIds.
        const bool kept = std::find_if (std::begin (pid::kKeptIds), std::end (pid::kKeptIds),
                                        [&] (const char* k) { return juce::String (k) == kAllIds[i]; })
                          != std::end (pid::kKeptIds);
        // Kept parameters must hold p's earlier value. All others take the preset's value.
        const float expected = kept ? before.values[(size_t) i] : plainValue (other, kAllIds[i]);
        EXPECT_EQ (plainValue (p, kAllIds[i]), expected) << kAllIds[i] << (kept ? " (kept)" : "");
    }
    // arp stays at 1, even though the preset named it without a value.
    EXPECT_EQ (plainValue (p, pid::arp), 1);
    EXPECT_EQ (plainValue (p, pid::vcfFreq), 12);
    // applyPreset leaves the scale, the name and the latches exactly as they were.
    EXPECT_EQ (p.uiScale, before.uiScale);
    EXPECT_EQ (p.presetName, before.name);
    EXPECT_TRUE (snapshot (p).latches == before.latches);

    // A full restore of the same document is different: "arp" without a value counts as 0.
    p.setFullState (*preset);
    EXPECT_EQ (plainValue (p, pid::arp), 0);
    EXPECT_EQ (p.presetName, "Not Mine");
}

TEST_F (StateDocument, EveryChangeLetsThePanelKnow)
{
    TV16Processor p;
    // displaySerial is a counter, and each kind of state change must raise it.
    const int start = p.displaySerial.load();
    restoreText (p, "<PARAMS ui_scale=\"80\"/>");
    EXPECT_GT (p.displaySerial.load(), start);
    const int afterRestore = p.displaySerial.load();
    p.applyPreset (*juce::parseXML ("<PARAMS><PARAM id=\"env_a\" value=\"5.0\"/></PARAMS>"));
    EXPECT_GT (p.displaySerial.load(), afterRestore);
}
