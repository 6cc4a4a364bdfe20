// Host states, preset files and factory archives written by something else: whatever numbers or
// bytes they carry, every parameter ends up finite and inside its range, text that is not UTF-8
// is refused before the framework's strings see it, and the instrument keeps sounding.
#include "HandMadeZip.h"
#include "processor/ParameterIds.h"
#include "state/PresetLibrary.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using tv16::test::PerformanceRig;

namespace
{
namespace pid = tv16::pid;

// A document naming every parameter with the same value text.
juce::XmlElement documentWithEveryValue (TV16Processor& p, const juce::String& valueText)
{
    // One PARAM child for each parameter that has an id, with the value text set as it is, so
    // whatever reads the document has to parse it.
    juce::XmlElement doc ("PARAMS");
    // A parameter with no id is skipped, because the document can only name a parameter by its id.
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            auto* child = doc.createNewChildElement ("PARAM");
            child->setAttribute ("id", withId->paramID);
            child->setAttribute ("value", valueText);
        }
    return doc;
}

// Reads each parameter's raw value in its own units and checks that it is finite and lies between
// its range's start and end. ASSERT_NE only returns from this helper, so a parameter that is not
// ranged ends the check there.
void expectEveryParameterSound (TV16Processor& p, const juce::String& what)
{
    for (auto* parameter : p.getParameters())
    {
        auto* withId = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (withId, nullptr);
        const float raw = p.parameters.getRawParameterValue (withId->paramID)->load();
        const auto& range = withId->getNormalisableRange();
        EXPECT_TRUE (std::isfinite (raw)) << what << ": " << withId->paramID;
        EXPECT_GE (raw, range.start) << what << ": " << withId->paramID;
        EXPECT_LE (raw, range.end) << what << ": " << withId->paramID;
    }
}

// After the document, the default sound is put back knob by knob (as a player would): the
// instrument must sound again, so nothing inside it may have been poisoned.
void expectItStillSounds (PerformanceRig& rig, const juce::String& what)
{
    for (auto* parameter : rig.processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());
    // Lets the restored defaults settle before listening; the peak below is read from rig.audio
    // after clearOutput.
    rig.playSeconds (0.2);
    rig.clearOutput();
    rig.noteOn (62);
    rig.playSeconds (0.5);
    float peak = 0.0f;
    for (const float x : rig.audio)
        peak = std::max (peak, std::abs (x));
    // A silent instrument, or one whose output is stuck near zero, fails here.
    EXPECT_GT (peak, 0.05f) << what;
    rig.noteOff (62);
    rig.playSeconds (0.1);
}

// NaN and infinity spelled several ways, numbers beyond float range, text that is no number, and
// the empty string.
const char* const kUnreadableNumbers[] = { "nan", "-nan", "NaN", "inf", "-inf", "1e999", "-1e999", "abc", "" };
} // namespace

TEST (HostileInput, HostStatesWithUnreadableNumbersKeepEveryParameterInRangeAndTheSoundAlive)
{
    for (const auto* text : kUnreadableNumbers)
    {
        PerformanceRig rig;
        // The note is held while the state arrives, so the restore happens with voices sounding.
        rig.noteOn (62);
        rig.playSeconds (0.2);  // sounding while the state arrives
        auto doc = documentWithEveryValue (rig.processor, text);
        juce::MemoryBlock blob;
        // copyXmlToBinary wraps the document in the framework's binary state form, the form a host
        // hands back.
        rig.processor.copyXmlToBinary (doc, blob);
        rig.processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        expectEveryParameterSound (rig.processor, juce::String ("value=\"") + text + "\"");
        rig.playSeconds (0.2);
        rig.noteOff (62);
        expectItStillSounds (rig, juce::String ("after a host state with value=\"") + text + "\"");
    }
}

TEST (HostileInput, PresetsWithUnreadableNumbersKeepEveryParameterInRangeAndTheSoundAlive)
{
    for (const auto* text : kUnreadableNumbers)
    {
        PerformanceRig rig;
        rig.noteOn (62);
        rig.playSeconds (0.2);
        const auto doc = documentWithEveryValue (rig.processor, text);
        // applyPreset takes the document directly; the same document then goes through a file and
        // loadPresetFile, the path a preset on disk takes.
        rig.processor.applyPreset (doc);
        expectEveryParameterSound (rig.processor, juce::String ("preset value=\"") + text + "\"");

        const auto file = juce::File::createTempFile (".tv16preset");
        ASSERT_TRUE (doc.writeTo (file));
        juce::String status;
        // Loading has to succeed: the file is well-formed XML, and only its numbers are bad.
        EXPECT_TRUE (loadPresetFile (rig.processor, file, status));
        file.deleteFile();
        expectEveryParameterSound (rig.processor, juce::String ("preset file value=\"") + text + "\"");

        rig.playSeconds (0.2);
        rig.noteOff (62);
        expectItStillSounds (rig, juce::String ("after a preset with value=\"") + text + "\"");
    }
}

TEST (HostileInput, PanelScaleAndLatchesFromHugeOrNegativeNumbersStayInBounds)
{
    // The bounds of 32-bit and 64-bit integers, a value beyond both, and a number followed by
    // letters.
    const char* const numbers[] = { "-2147483648", "2147483648", "99999999999999999999", "-99999999999999999999",
                                    "-9223372036854775808", "150abc" };
    for (const auto* number : numbers)
    {
        PerformanceRig rig;
        juce::XmlElement doc ("PARAMS");
        doc.setAttribute ("ui_scale", number);
        // latchpk is a comma list; the hostile number leads, and other values outside any small
        // range follow it.
        doc.setAttribute ("latchpk", juce::String (number) + ",-1,4095,4096,-2147483648,2147483647,0,0,0,0,0,1");
        rig.processor.setFullState (doc);
        // Whatever number arrives, the panel scale stays from 50 to 200.
        EXPECT_GE (rig.processor.uiScale, 50) << number;
        EXPECT_LE (rig.processor.uiScale, 200) << number;

        // Whatever masks came in, chords with those latches still build and play.
        rig.set (pid::plateHold, 1);
        // Six keys in a row, each held for 0.05 s, with plate hold on.
        for (int key : { 60, 61, 62, 63, 64, 65 })
        {
            rig.noteOn (key);
            rig.playSeconds (0.05);
            rig.noteOff (key);
        }
        rig.playSeconds (0.2);
        // Every note the instrument played has to be a valid MIDI note number.
        for (const auto& n : rig.played)
        {
            EXPECT_GE (n.note, 0);
            EXPECT_LE (n.note, 127);
        }
        // With plate hold on, notes must still be sounding after the last key was released.
        EXPECT_FALSE (rig.notesOn().empty()) << number;
    }
}

TEST (HostileInput, APresetCannotReachThePerformanceSettingsThroughElementsOfAnotherName)
{
    PerformanceRig rig;
    // These settings get values that differ both from their starting values and from what the
    // preset says.
    rig.set (pid::keyRoot, 4);
    rig.set (pid::mono, 1);
    rig.set (pid::strum, 6);
    // The framework binds a parameter to any child that carries its id, whatever the tag.
    const auto preset = juce::parseXML (R"(<PARAMS>
        <KNOB id="key_root" value="9.0"/>
        <param id="mono" value="0.0"/>
        <PARAM id="strum"/>
        <SLIDER id="strum" value="1.0"/>
        <KNOB id="vcf_freq" value="12.0"/>
    </PARAMS>)");
    ASSERT_NE (preset, nullptr);
    rig.processor.applyPreset (*preset);
    // None of the three settings moves, though each child names its id; the PARAM element for
    // strum carries no value at all.
    EXPECT_EQ (rig.get (pid::keyRoot), 4.0f);
    EXPECT_EQ (rig.get (pid::mono), 1.0f);
    EXPECT_EQ (rig.get (pid::strum), 6.0f);
    // vcf_freq keeps 90, the value a fresh rig starts with in the other tests too, because its
    // child is a KNOB.
    EXPECT_EQ (rig.get (pid::vcfFreq), 90.0f) << "only PARAM elements carry values";
}

namespace
{
// Joins text to itself times times; zero or fewer gives an empty string.
std::string repeated (const std::string& text, int times)
{
    std::string result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// Text that is not UTF-8: Latin-1, characters cut off at the very end (padded across the
// framework's allocation rounding), and overlong forms, which the framework's strings count
// short and then write past their buffers.
std::vector<std::string> notUtf8 (const std::string& before, const std::string& after)
{
    // Each bad sequence sits between before and after, so the bytes land inside an otherwise valid
    // document.
    std::vector<std::string> texts { before + "Caf\xe9" + after, before + repeated ("\xc0\xae", 16) + after,
                                     before + repeated ("\xe0\x80\xaf", 8) + after, before + "\xed\xa0\x80" + after };
    // These texts end on the cut sequence with no after, and 0 to 3 filler bytes move the cut
    // across allocation boundaries: 3 cuts times 4 pads gives 12 more texts, 16 in all.
    for (const auto* cut : { "\xf0", "\xe2\x82", "\xc3" })
        for (int pad = 0; pad < 4; ++pad)
            texts.push_back (before + std::string (static_cast<size_t> (pad), 'x') + cut);
    return texts;
}
} // namespace

TEST (HostileInput, AHostStateWhoseTextIsNotUtf8IsIgnored)
{
    // before closes a valid PARAM for vcf_freq and opens the value of another, so the bad bytes
    // sit inside an attribute and after closes the document.
    for (const auto& text : notUtf8 ("<PARAMS><PARAM id=\"vcf_freq\" value=\"5.0\"/><PARAM id=\"x\" value=\"", "\"/></PARAMS>"))
    {
        PerformanceRig rig;
        juce::MemoryOutputStream blob;
        // The tag, length and bytes a state blob carries, written by hand so the bytes reach the
        // processor without first becoming a framework string.
        blob.write ("VC2!", 4);
        blob.writeInt (static_cast<int> (text.size()));
        blob.write (text.data(), text.size());
        rig.processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
        // The whole state is refused, so even the valid vcf_freq of 5 is not taken.
        EXPECT_EQ (rig.get (pid::vcfFreq), 90.0f) << text;
    }
}

TEST (HostileInput, AFactoryArchiveEntryWhoseNameIsNotUtf8EndsTheUnpackingThere)
{
    using tv16::test::HandMadeZipEntry;
    for (const auto& name : notUtf8 ("106 Factory/", ".tv16preset"))
    {
        // The bad name sits between two good entries, so the test can see where unpacking stops.
        const auto archive = tv16::test::handMadeZip ({
            HandMadeZipEntry::plain ("Torval Factory/Good.tv16preset", "<PARAMS/>"),
            HandMadeZipEntry::plain (name, "<PARAMS/>"),
            HandMadeZipEntry::plain ("Torval Factory/After.tv16preset", "<PARAMS/>"),
        });
        // A fresh path, so any file found under it came from this install.
        const auto root = juce::File::createTempFile ("");
        const auto folder = root.getChildFile ("presets");
        // The install reports failure.
        EXPECT_FALSE (tv16InstallFactoryBank (folder, archive.data(), archive.size()));

        juce::StringArray found;
        // Every file under root, with links not followed, named relative to the preset folder.
        for (const auto& f : root.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
            found.add (f.getRelativePathFrom (folder));
        found.sort (false);
        // Only the file named by kTv16FactoryMarker and the entry before the bad name exist;
        // nothing at or after the bad name is written.
        EXPECT_EQ (found.joinIntoString ("|"), juce::String (kTv16FactoryMarker) + "|Torval Factory/Good.tv16preset");
        root.deleteRecursively();
    }
}

TEST (HostileInput, ADocumentThatWouldHangTheXmlReaderLoadsNothingFromAnywhere)
{
    // A processing instruction followed by text inside an element sends the framework's XML
    // reader round in circles for ever.
    const juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<PARAMS><?x?>text<PARAM id=\"vcf_freq\" value=\"5.0\"/></PARAMS>");
    PerformanceRig rig;

    juce::MemoryOutputStream blob;
    blob.write ("VC2!", 4);
    // The length in UTF-8 bytes, the encoding in which the text is written next.
    blob.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    blob << text;
    rig.processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
    // The state is refused as a whole, so vcf_freq stays at 90.
    EXPECT_EQ (rig.get (pid::vcfFreq), 90.0f) << "host state";

    // Inside the real preset folder, so the file also shows up in the program list below; the
    // folder is removed at the end.
    const auto folder = tv16PresetFolder().getChildFile ("Zz Hostile");
    const auto file = folder.getChildFile ("Loop.tv16preset");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (text));
    juce::String status;
    EXPECT_FALSE (loadPresetFile (rig.processor, file, status)) << "preset file";
    EXPECT_EQ (rig.get (pid::vcfFreq), 90.0f) << "preset file";

    // The file's index in the preset list is its program number.
    const int program = tv16PresetList (tv16PresetFolder()).indexOf (file);
    ASSERT_GE (program, 0);
    rig.processor.setCurrentProgram (program);
    // handleUpdateNowIfNeeded runs the processor's pending deferred work now, so the program
    // change can be checked right away.
    rig.processor.handleUpdateNowIfNeeded();
    // The program number is still taken, even though its file loads nothing.
    EXPECT_EQ (rig.processor.getCurrentProgram(), program) << "program change";
    EXPECT_EQ (rig.get (pid::vcfFreq), 90.0f) << "program change";
    folder.deleteRecursively();
}

TEST (HostileInput, AnElementThatNamesTwoIdsComesBackTheSameAfterASaveAndARestore)
{
    // An XML element may carry an attribute twice; whichever of the two counts, the instrument
    // must save what it took, so that the host gets the same sound back.
    const std::string text = "<PARAMS><PARAM id=\"dco_noise\" id=\"env_s\" value=\"90.0\"/>"
                             "<PARAM id=\"vcf_res\" value=\"30.0\" value=\"70.0\"/></PARAMS>";
    // Written by hand so both copies of each attribute reach the reader; whichever id or value it
    // keeps, the save and restore below must agree on it.
    juce::MemoryOutputStream blob;
    blob.write ("VC2!", 4);
    blob.writeInt (static_cast<int> (text.size()));
    blob.write (text.data(), text.size());

    // first reads the hostile blob, and second reads only what first saved, so any difference is a
    // value first took but did not save.
    TV16Processor first;
    first.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
    juce::MemoryBlock saved;
    first.getStateInformation (saved);
    TV16Processor second;
    second.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    const auto& before = first.getParameters();
    const auto& after = second.getParameters();
    // Both instances list their parameters in the same order, so index i names the same parameter
    // in each.
    for (int i = 0; i < before.size(); ++i)
        EXPECT_EQ (before[i]->getValue(), after[i]->getValue()) << before[i]->getName (40);
}

TEST (HostileInput, AHostStateReachesTheParametersOnlyThroughItsParamElementsNotEvenForAMoment)
{
    // While it replaces the state the framework takes any child carrying a parameter's id,
    // whatever its tag; an audio block running meanwhile would play what it set.
    struct Watcher : juce::AudioProcessorParameter::Listener
    {
        // Records each index that changes and counts non-finite values, including changes made in
        // the middle of the restore.
        void parameterValueChanged (int index, float value) override
        {
            changed.push_back (index);
            nonFinite += std::isfinite (value) ? 0 : 1;
        }
        void parameterGestureChanged (int, bool) override {}
        std::vector<int> changed;
        int nonFinite = 0;
    };

    TV16Processor processor;
    Watcher watcher;
    for (auto* p : processor.getParameters())
        p->addListener (&watcher);

    // Only vcf_freq is inside a PARAM element; del_time carries nan and key_root a value, both
    // under other tags.
    const auto doc = juce::parseXML ("<PARAMS><SETTING id=\"del_time\" value=\"nan\"/>"
                                     "<KNOB id=\"key_root\" value=\"9\"/>"
                                     "<PARAM id=\"vcf_freq\" value=\"40\"/></PARAMS>");
    ASSERT_NE (doc, nullptr);
    juce::MemoryBlock blob;
    processor.copyXmlToBinary (*doc, blob);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    // watcher is declared after processor and is destroyed before it, so the listeners have to
    // come off first.
    for (auto* p : processor.getParameters())
        p->removeListener (&watcher);
    EXPECT_EQ (watcher.nonFinite, 0);
    const int vcfFreq = processor.parameters.getParameter (pid::vcfFreq)->getParameterIndex();
    // Every recorded change has to be vcf_freq; an empty list also passes here, so the last check
    // proves the value arrived.
    for (const int index : watcher.changed)
        EXPECT_EQ (index, vcfFreq) << processor.getParameters()[index]->getName (40) << " changed";
    // The one PARAM value took effect, at exactly 40.
    EXPECT_EQ (processor.parameters.getRawParameterValue (pid::vcfFreq)->load(), 40.0f);
}
