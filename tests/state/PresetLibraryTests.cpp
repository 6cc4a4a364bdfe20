// The preset library: the folder, the factory bank, the shared list, host programs and the
// panel's load, step and save actions.
#include "processor/ParameterIds.h"
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"
#include "state/StateTestSupport.h"

#include <gtest/gtest.h>

#include <map>

using tv16::test::FreshHome;
using tv16::test::setPlain;
using tv16::test::plainValue;
namespace pid = tv16::pid;

namespace
{
// The order of the list is kept, so comparing with an expected StringArray checks both membership
// and order.
juce::StringArray relativePaths (const juce::Array<juce::File>& files, const juce::File& base)
{
    juce::StringArray paths;
    for (const auto& f : files)
        paths.add (f.getRelativePathFrom (base));
    return paths;
}

int countPresets (const juce::File& folder)
{
    // Counts only direct children with the preset extension; files in subfolders are not counted.
    return folder.getNumberOfChildFiles (juce::File::findFiles, "*.tv16preset");
}

// Every file under a folder with its size and contents hash, to see whether anything moved.
std::map<juce::String, juce::String> fingerprint (const juce::File& folder)
{
    std::map<juce::String, juce::String> result;
    // Each file gets a contents hash plus its modification time in milliseconds. Rewriting a file,
    // even with the same text, changes its entry, and adding or deleting a file changes the set of
    // names. Empty folders are not seen.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        result[f.getRelativePathFrom (folder)] = juce::String (f.loadFileAsString().hashCode64())
                                                 + "/" + juce::String (f.getLastModificationTime().toMilliseconds());
    return result;
}

juce::MemoryBlock zipOf (const juce::StringArray& entryNames)
{
    juce::ZipFile::Builder builder;
    for (const auto& name : entryNames)
        builder.addEntry (new juce::MemoryInputStream (juce::MemoryBlock ("<PARAMS/>", 9), true), 9, name,
                          juce::Time::getCurrentTime());
    juce::MemoryOutputStream out;
    builder.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

void playProgramChange (TV16Processor& p, int program)
{
    // The processor is prepared before processBlock. The program change arrives on channel 3 at
    // sample 10 of a 64-sample block.
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> audio (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (3, program), 10);
    p.processBlock (audio, midi);
}
} // namespace

class PresetLibrary : public FreshHome
{
protected:
    // An instrument started in this HOME, whose preset folder then holds only what the test puts there.
    std::unique_ptr<TV16Processor> startWithOwnFolder()
    {
        // Both factory folders are deleted only after construction, so the install has already run
        // and the folder keeps only the marker and what the test adds.
        auto p = std::make_unique<TV16Processor>();
        presetFolder().getChildFile ("Torval Factory").deleteRecursively();
        presetFolder().getChildFile ("106 Factory").deleteRecursively();
        return p;
    }
};

TEST_F (PresetLibrary, PresetFolderFollowsTheDesktopDocumentsSetting)
{
    // With no desktop setting the folder lies under Documents in HOME. Once user-dirs.dirs names
    // another documents folder through $HOME, the preset folder moves under that folder.
    EXPECT_EQ (tv16PresetFolder(), home.getChildFile ("Documents/TORVAL-16 Presets"));

    const auto papers = home.getChildFile ("Papers");
    ASSERT_TRUE (papers.createDirectory());
    ASSERT_TRUE (home.getChildFile (".config").createDirectory());
    ASSERT_TRUE (home.getChildFile (".config/user-dirs.dirs")
                     .replaceWithText ("# written by the desktop\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n"));
    EXPECT_EQ (tv16PresetFolder(), papers.getChildFile ("TORVAL-16 Presets"));
}

TEST_F (PresetLibrary, FirstStartInstallsTheFactoryBankAndTheSecondChangesNothing)
{
    // FreshHome starts with no preset folder, so this construction is a first start.
    ASSERT_FALSE (presetFolder().exists());
    TV16Processor first;

    EXPECT_EQ (countPresets (presetFolder().getChildFile ("Torval Factory")), 171);
    EXPECT_EQ (countPresets (presetFolder().getChildFile ("106 Factory")), 128);
    EXPECT_TRUE (presetFolder().getChildFile ("Torval Factory/Init.tv16preset").existsAsFile());
    EXPECT_TRUE (presetFolder().getChildFile (".factory_v7").existsAsFile());
    // The marker is an empty file; only its presence and name matter.
    EXPECT_EQ (presetFolder().getChildFile (".factory_v7").getSize(), 0);

    // The user edits one factory preset and deletes another; a later start must respect both.
    const auto edited = presetFolder().getChildFile ("Torval Factory/Amber Haze.tv16preset");
    const auto deleted = presetFolder().getChildFile ("106 Factory/Wind.tv16preset");
    ASSERT_TRUE (edited.replaceWithText ("<PARAMS/>"));
    ASSERT_TRUE (deleted.deleteFile());
    // The snapshot is taken after the user's edit and deletion. A second start that restored Wind
    // or rewrote Amber Haze would change a hash, a time or the set of names.
    const auto before = fingerprint (presetFolder());

    TV16Processor second;
    EXPECT_EQ (fingerprint (presetFolder()), before);
}

TEST_F (PresetLibrary, AMarkerOfAnotherVersionReinstallsTheBankAndKeepsUserFolders)
{
    {
        // Scoped so the first processor is gone before the marker is replaced.
        TV16Processor installed;
    }
    ASSERT_TRUE (presetFolder().getChildFile (".factory_v7").deleteFile());
    ASSERT_TRUE (presetFolder().getChildFile (".factory_v6").create());
    // A stray file is planted in a factory folder and a factory preset is removed, while presets
    // in a user folder and at the top level must survive the reinstall.
    ASSERT_TRUE (presetFolder().getChildFile ("Torval Factory/Leftover.tv16preset").replaceWithText ("<PARAMS/>"));
    ASSERT_TRUE (presetFolder().getChildFile ("106 Factory/Xylo.tv16preset").deleteFile());
    const auto mine = writePreset (presetFolder().getChildFile ("Mine/Keeper.tv16preset"), { { "env_a", 3.0 } });
    const auto loose = writePreset (presetFolder().getChildFile ("Loose.tv16preset"), { { "env_a", 4.0 } });

    TV16Processor restarted;

    EXPECT_TRUE (presetFolder().getChildFile (".factory_v7").existsAsFile());
    EXPECT_FALSE (presetFolder().getChildFile ("Torval Factory/Leftover.tv16preset").exists());
    EXPECT_TRUE (presetFolder().getChildFile ("106 Factory/Xylo.tv16preset").existsAsFile());
    EXPECT_EQ (countPresets (presetFolder().getChildFile ("Torval Factory")), 171);
    EXPECT_EQ (countPresets (presetFolder().getChildFile ("106 Factory")), 128);
    EXPECT_TRUE (mine.existsAsFile());
    EXPECT_TRUE (loose.existsAsFile());
}

TEST_F (PresetLibrary, ArchiveEntriesAimingOutsideTheFolderAreRefused)
{
    const auto folder = presetFolder();
    const auto outside = home.getChildFile ("outside");
    // Each entry names a path that resolves outside the folder: through .. segments, as an
    // absolute path, or with backslashes read as separators.
    const struct
    {
        const char* what;
        juce::String entry;
    } hostile[] = {
        { "parent folder", "../x.tv16preset" },
        { "parent folder deeper down", "Torval Factory/../../x.tv16preset" },
        { "absolute path", outside.getChildFile ("abs.tv16preset").getFullPathName() },
        { "backslashes", "..\\x.tv16preset" },
        { "backslashes deeper down", "Torval Factory\\..\\..\\..\\outside\\y.tv16preset" },
    };
    for (const auto& h : hostile)
    {
        // The folder is removed before every case, so files left by the previous case cannot
        // satisfy these checks.
        folder.deleteRecursively();
        // The bad entry sits between two good ones. The checks below show that the entries are
        // unpacked in archive order and that unpacking stops at the bad one.
        const auto zip = zipOf ({ "Torval Factory/Before.tv16preset", h.entry, "Torval Factory/After.tv16preset" });

        EXPECT_FALSE (tv16InstallFactoryBank (folder, zip.getData(), zip.getSize())) << h.what;

        // Unpacking stops at the bad entry; the marker is written all the same.
        EXPECT_TRUE (folder.getChildFile ("Torval Factory/Before.tv16preset").existsAsFile()) << h.what;
        EXPECT_FALSE (folder.getChildFile ("Torval Factory/After.tv16preset").exists()) << h.what;
        EXPECT_TRUE (folder.getChildFile (".factory_v7").existsAsFile()) << h.what;
        // Scanning all of HOME rather than only the folder catches a file written anywhere outside
        // it, such as under home/outside.
        const auto everything = home.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no);
        for (const auto& f : everything)
            EXPECT_TRUE (f.isAChildOf (folder)) << h.what << ": " << f.getFullPathName();
    }
}

TEST_F (PresetLibrary, BackslashesInsideTheArchiveAreFolderSeparators)
{
    // The backslash acts as a separator, so the file lands inside the Torval Factory folder rather
    // than as a name containing a backslash.
    const auto zip = zipOf ({ "Torval Factory\\Windows Made.tv16preset" });
    EXPECT_TRUE (tv16InstallFactoryBank (presetFolder(), zip.getData(), zip.getSize()));
    EXPECT_TRUE (presetFolder().getChildFile ("Torval Factory/Windows Made.tv16preset").existsAsFile());
}

TEST_F (PresetLibrary, ListPutsTheTorvalBankFirstThenFoldersThenLoosePresets)
{
    const auto folder = presetFolder();
    // Text files and a preset two levels deep are written too; the expected list shows that none
    // of them is listed.
    for (const auto* path : { "Torval Factory/b.tv16preset", "Torval Factory/A.tv16preset", "Torval Factory/a.tv16preset",
                              "106 Factory/Organ.tv16preset", "Zeta/Mine.tv16preset", "alpha/Early.tv16preset",
                              "Zeta/Deeper/Hidden.tv16preset", "loose.tv16preset", "Loose2.tv16preset",
                              "Zeta/notes.txt", "readme.txt" })
        writePreset (folder.getChildFile (path), {});

    // Names sort by byte value: Torval Factory comes first with A before a before b. The other
    // folders follow as 106 Factory, Zeta, alpha, since digits sort before capitals and capitals
    // before small letters. Loose presets come last, Loose2 before loose.
    const juce::StringArray expected { "Torval Factory/A.tv16preset", "Torval Factory/a.tv16preset",
                                       "Torval Factory/b.tv16preset", "106 Factory/Organ.tv16preset",
                                       "Zeta/Mine.tv16preset",        "alpha/Early.tv16preset",
                                       "Loose2.tv16preset",           "loose.tv16preset" };
    EXPECT_EQ (relativePaths (tv16PresetList (folder), folder), expected);
}

TEST_F (PresetLibrary, FactoryListIsTorvalThenTheClassicBank)
{
    TV16Processor p;
    const auto list = tv16PresetList (presetFolder());
    // 171 Torval presets fill indices 0 to 170 and the 128 classic ones fill 171 to 298.
    ASSERT_EQ (list.size(), 299);
    EXPECT_EQ (list[0].getParentDirectory().getFileName(), "Torval Factory");
    EXPECT_EQ (list[170].getParentDirectory().getFileName(), "Torval Factory");
    EXPECT_EQ (list[171].getParentDirectory().getFileName(), "106 Factory");

    const struct
    {
        int index;
        const char* name;
    } names[] = { { -1, "" }, { 0, "Aah Voices" }, { 170, "Zap" }, { 171, "Analog Dream" },
                  { 298, "Xylo" }, { 299, "-" }, { 500, "-" } };
    // Index -1 gives an empty name and indices past the list give "-". Although getNumPrograms
    // reports 128, names past 127 are still answered from the list, as index 128 shows.
    for (const auto& n : names)
        EXPECT_EQ (p.getProgramName (n.index), n.name) << n.index;
    EXPECT_EQ (p.getProgramName (128), list[128].getFileNameWithoutExtension());
    EXPECT_EQ (p.getNumPrograms(), 128);
}

TEST_F (PresetLibrary, MidiProgramChangeFiveLoadsTheSixthPreset)
{
    TV16Processor p;
    // keyRoot is expected to keep this value across a program load.
    setPlain (p, pid::keyRoot, 7);
    const auto sixth = tv16PresetList (presetFolder())[5];
    const auto document = juce::parseXML (sixth);
    ASSERT_NE (document, nullptr);
    // programSerial must rise by exactly one for each program that actually loads.
    const int serial = p.programSerial.load();

    playProgramChange (p, 5);
    // The load has completed once handleUpdateNowIfNeeded returns, after which nothing is left
    // pending.
    p.handleUpdateNowIfNeeded();

    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (p.presetName, sixth.getFileNameWithoutExtension());
    EXPECT_EQ (p.programSerial.load(), serial + 1);
    EXPECT_EQ (p.pendingProgram.load(), -1);
    for (const auto* child : document->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        EXPECT_EQ (plainValue (p, id.toRawUTF8()), (float) child->getDoubleAttribute ("value")) << id;
    }
    EXPECT_EQ (plainValue (p, pid::keyRoot), 7);

    // The same program again reloads it, after the panel has moved elsewhere.
    juce::String status;
    // Loading Xylo moves the panel away, and program 5 must load again even though
    // getCurrentProgram already reports 5.
    ASSERT_TRUE (loadPresetFile (p, presetFolder().getChildFile ("106 Factory/Xylo.tv16preset"), status));
    playProgramChange (p, 5);
    p.handleUpdateNowIfNeeded();
    EXPECT_EQ (p.presetName, sixth.getFileNameWithoutExtension());
    EXPECT_EQ (p.programSerial.load(), serial + 2);
}

TEST_F (PresetLibrary, ProgramChangeIntoAnEmptyFolderOnlyMovesTheProgramNumber)
{
    auto p = startWithOwnFolder();
    setPlain (*p, pid::vcfFreq, 33);
    const int serial = p->programSerial.load();

    // With no presets the program number still changes, but the name, the parameters and the
    // serial stay as they were.
    playProgramChange (*p, 5);
    p->handleUpdateNowIfNeeded();

    EXPECT_EQ (p->getCurrentProgram(), 5);
    EXPECT_EQ (p->presetName, "INIT");
    EXPECT_EQ (plainValue (*p, pid::vcfFreq), 33);
    EXPECT_EQ (p->programSerial.load(), serial);
}

TEST_F (PresetLibrary, HostAskingForTheCurrentProgramDoesNothing)
{
    TV16Processor p;
    const int serial = p.programSerial.load();
    // Program 0 is already current at start, so this call loads nothing and leaves the serial
    // alone.
    p.setCurrentProgram (0);
    EXPECT_EQ (p.pendingProgram.load(), -1);
    EXPECT_EQ (p.programSerial.load(), serial);
    EXPECT_EQ (p.presetName, "INIT");

    // Another program loads during the call, never later.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.pendingProgram.load(), -1);
    EXPECT_EQ (p.getCurrentProgram(), 3);
    EXPECT_EQ (p.programSerial.load(), serial + 1);
    EXPECT_EQ (p.presetName, tv16PresetList (presetFolder())[3].getFileNameWithoutExtension());
}

TEST_F (PresetLibrary, AProgramWhoseFileDoesNotParseStillTakesItsName)
{
    auto p = startWithOwnFolder();
    // The only preset is one that does not parse, so program 0 refers to it.
    presetFolder().getChildFile ("Torval Factory").createDirectory();
    ASSERT_TRUE (presetFolder().getChildFile ("Torval Factory/Broken.tv16preset").replaceWithText ("not a preset"));
    setPlain (*p, pid::vcfFreq, 33);

    playProgramChange (*p, 0);
    p->handleUpdateNowIfNeeded();

    EXPECT_EQ (p->getCurrentProgram(), 0);
    // The program takes the file's name although no parameter loads, unlike loadPresetFile on a
    // broken file, which keeps INIT.
    EXPECT_EQ (p->presetName, "Broken");
    EXPECT_EQ (plainValue (*p, pid::vcfFreq), 33);
}

TEST_F (PresetLibrary, SteppingWrapsAtBothEndsAndStartsFromTheLastNameMatch)
{
    auto p = startWithOwnFolder();
    const auto folder = presetFolder();
    // The list order is Torval Factory/One, Torval Factory/Two, User/Two, then the loose Three;
    // two presets share the name Two.
    writePreset (folder.getChildFile ("Torval Factory/One.tv16preset"), { { "vcf_freq", 11.0 } });
    writePreset (folder.getChildFile ("Torval Factory/Two.tv16preset"), { { "vcf_freq", 22.0 } });
    writePreset (folder.getChildFile ("User/Two.tv16preset"), { { "vcf_freq", 23.0 } });
    writePreset (folder.getChildFile ("Three.tv16preset"), { { "vcf_freq", 33.0 } });

    // Stepping starts from the last entry whose name matches, so from Two it starts at User/Two:
    // +1 gives Three and -1 gives Torval Factory/Two (22). An unmatched name such as INIT steps
    // from outside the list, +1 to the first entry and -1 to the last. Both ends wrap.
    const struct
    {
        const char* from;
        int delta;
        const char* name;
        float cutoff;
    } steps[] = {
        { "INIT", +1, "One", 11 },   { "INIT", -1, "Three", 33 }, { "One", -1, "Three", 33 },
        { "Three", +1, "One", 11 },  { "One", +1, "Two", 22 },    { "Two", +1, "Three", 33 },
        { "Two", -1, "Two", 22 },    { "Three", -1, "Two", 23 },
    };
    for (const auto& s : steps)
    {
        p->presetName = s.from;
        juce::String status;
        EXPECT_TRUE (stepPreset (*p, s.delta, status));
        EXPECT_EQ (p->presetName, s.name) << s.from << " " << s.delta;
        EXPECT_EQ (plainValue (*p, pid::vcfFreq), s.cutoff) << s.from << " " << s.delta;
        // The status reads LOADED, two spaces, then the name in capitals.
        EXPECT_EQ (status, "LOADED  " + juce::String (s.name).toUpperCase());
    }
    // Stepping through presets leaves the host program number at 0.
    EXPECT_EQ (p->getCurrentProgram(), 0);
}

TEST_F (PresetLibrary, SteppingWithNoPresetsSaysSo)
{
    auto p = startWithOwnFolder();
    setPlain (*p, pid::vcfFreq, 44);
    juce::String status;
    // With no presets, stepping returns false with a message and leaves the name and the
    // parameters untouched.
    EXPECT_FALSE (stepPreset (*p, +1, status));
    EXPECT_EQ (status, "NO PRESETS SAVED");
    EXPECT_EQ (p->presetName, "INIT");
    EXPECT_EQ (plainValue (*p, pid::vcfFreq), 44);
}

TEST_F (PresetLibrary, AFileThatDoesNotParseLoadsNothing)
{
    auto p = startWithOwnFolder();
    const auto broken = presetFolder().getChildFile ("Broken.tv16preset");
    ASSERT_TRUE (broken.replaceWithText ("not a preset"));
    setPlain (*p, pid::vcfFreq, 44);
    juce::String status = "untouched";

    EXPECT_FALSE (loadPresetFile (*p, broken, status));
    // A file that does not parse clears status to empty instead of reporting a failure.
    EXPECT_EQ (status, "");
    EXPECT_EQ (p->presetName, "INIT");
    EXPECT_EQ (plainValue (*p, pid::vcfFreq), 44);
}

TEST_F (PresetLibrary, SavingUnderAnotherExtensionWritesAPresetFile)
{
    auto p = startWithOwnFolder();
    setPlain (*p, pid::envR, 99);
    juce::String status;

    // The chosen extension is replaced by .tv16preset, and the preset name is the file name
    // without its extension.
    ASSERT_TRUE (savePresetFile (*p, presetFolder().getChildFile ("Night Walk.txt"), status));

    EXPECT_EQ (status, "SAVED  NIGHT WALK");
    EXPECT_EQ (p->presetName, "Night Walk");
    EXPECT_FALSE (presetFolder().getChildFile ("Night Walk.txt").exists());
    const auto written = presetFolder().getChildFile ("Night Walk.tv16preset");
    ASSERT_TRUE (written.existsAsFile());
    // Only the .tv16preset file appears; no .txt file was created.
    EXPECT_EQ (relativePaths (tv16PresetList (presetFolder()), presetFolder()), juce::StringArray { "Night Walk.tv16preset" });

    TV16Processor other;
    ASSERT_TRUE (loadPresetFile (other, written, status));
    EXPECT_EQ (plainValue (other, pid::envR), 99);
    EXPECT_EQ (status, "LOADED  NIGHT WALK");

    // Saving again over the same name replaces the file without asking.
    setPlain (*p, pid::envR, 12);
    ASSERT_TRUE (savePresetFile (*p, written, status));
    // Whole values are written with a .0 suffix, the form the FactoryBank tests require in factory
    // files.
    EXPECT_TRUE (written.loadFileAsString().contains ("<PARAM id=\"env_r\" value=\"12.0\"/>"));
}

TEST_F (PresetLibrary, AFailedSaveIsReportedAndChangesNothing)
{
    auto p = startWithOwnFolder();
    // Running as root ignores permissions, so the write fails on a folder that is really a file.
    const auto notAFolder = home.getChildFile ("not a folder");
    ASSERT_TRUE (notAFolder.replaceWithText ("plain file"));
    juce::String status;

    // The parent path is a plain file, so creating the preset inside it fails and that file's text
    // stays as it was.
    EXPECT_FALSE (savePresetFile (*p, notAFolder.getChildFile ("Lost.tv16preset"), status));

    EXPECT_EQ (status, "SAVE FAILED");
    EXPECT_EQ (p->presetName, "INIT");
    EXPECT_EQ (notAFolder.loadFileAsString(), "plain file");
}

TEST_F (PresetLibrary, ACancelledSaveDoesNothing)
{
    auto p = startWithOwnFolder();
    juce::String status;
    // An empty File returns false with an empty status and changes nothing.
    EXPECT_FALSE (savePresetFile (*p, juce::File(), status));
    EXPECT_EQ (status, "");
    EXPECT_EQ (p->presetName, "INIT");
    // The default target is MyPatch.tv16preset in the preset folder, whether or not that file
    // exists.
    EXPECT_EQ (tv16DefaultSaveTarget(), presetFolder().getChildFile ("MyPatch.tv16preset"));
}
