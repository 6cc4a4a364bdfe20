// Writes the corpus of saved sessions and preset files, with its manifest, into a folder:
//     tv16_stored_corpus_writer <folder>
// Each entry is made from a table of settings, written as a host or the panel writes it, loaded
// back into a fresh instrument and played; the folder is only replaced once every entry loads
// as it was made, every render is repeatable and sounds, and every parameter moves somewhere.
#include "PrivateHome.h"
#include "StoredEntry.h"
#include "StoredEntryPlayback.h"
#include "support/ParameterAccess.h"

#include "processor/ParameterIds.h"
#include "state/PresetLibrary.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <initializer_list>

using namespace tv16::test;
namespace pid = tv16::pid;

namespace
{
// One row of the table an entry is made from: parameter values in plain units, the panel scale, a
// UTF-8 preset name and twelve latch masks.
struct Setting
{
    const char* name;
    const char* fileName;
    StoredKind kind;
    std::initializer_list<std::pair<const char*, float>> values;
    int uiScale;
    const char* presetName;
    std::array<int32_t, 12> latches;
};

// Latches sound only with the plate's hold on; the chord keys of the fixed performance are
// C, D and G. Preset files carry performance settings that loading them must leave alone.
const Setting kSettings[] = {
    { "FreshInstrument", "FreshInstrument.bin", StoredKind::hostState, {}, 100, "INIT", {} },
    { "GlassPad", "GlassPad.bin", StoredKind::hostState,
      { { pid::lfoRate, 70 }, { pid::lfoDelay, 30 }, { pid::dcoLfo, 12 }, { pid::dcoPwm, 80 }, { pid::pwmSrc, 0 },
        { pid::wavePulse, 1 }, { pid::dcoSub, 50 }, { pid::dcoNoise, 10 }, { pid::hpf, 2 }, { pid::vcfFreq, 70 },
        { pid::vcfRes, 45 }, { pid::vcfEnv, 60 }, { pid::vcfLfo, 20 }, { pid::vcfKybd, 100 }, { pid::envA, 40 },
        { pid::envD, 80 }, { pid::envS, 70 }, { pid::envR, 70 }, { pid::chorus, 2 }, { pid::delTime, 70 },
        { pid::delFb, 60 }, { pid::delMix, 35 }, { pid::revTime, 90 }, { pid::revSize, 100 }, { pid::revMix, 40 },
        { pid::master, 90 }, { pid::keyRoot, 9 }, { pid::keyScale, 0 }, { pid::strum, 6 }, { pid::spread, 4 },
        { pid::invert, -2 }, { pid::transpose, 5 } },
      150, "Glass Pad", { 0, 0, 4, 0, 0, 0, 0, 128, 0, 0, 0, 0 } },
    { "LatchedPlateArp", "LatchedPlateArp.bin", StoredKind::hostState,
      { { pid::arp, 1 }, { pid::plateHold, 1 }, { pid::plateMode, 1 }, { pid::modOct, 0 }, { pid::extMode, 1 },
        { pid::sync, 0 }, { pid::smooth, 1 }, { pid::keyHost, 1 }, { pid::strum, 10 }, { pid::spread, 0 },
        { pid::invert, 5 }, { pid::transpose, -12 }, { pid::keyRoot, 0 }, { pid::keyScale, tv16::kNumScales - 1 },
        { pid::range, 2 }, { pid::lfoRate, 127 }, { pid::envA, 0 } },
      50, "Latched Arp", { 36, 0, 4, 0, 0, 0, 0, 2, 0, 0, 0, 4095 } },
    { "MonoBass", "MonoBass.bin", StoredKind::hostState,
      { { pid::mono, 1 }, { pid::range, 0 }, { pid::waveSaw, 0 }, { pid::wavePulse, 1 }, { pid::dcoPwm, 100 },
        { pid::hpf, 0 }, { pid::vcfFreq, 40 }, { pid::vcfRes, 90 }, { pid::vcfEnv, 100 }, { pid::vcfPol, 1 },
        { pid::vcaMode, 1 }, { pid::vcaLevel, 120 }, { pid::porta, 30 }, { pid::chorus, 0 }, { pid::satch, 60 },
        { pid::envD, 30 }, { pid::envS, 0 }, { pid::master, 110 } },
      200, "Mono Bass", {} },
    { "PlainKeys", "PlainKeys.bin", StoredKind::hostState,
      { { pid::keyOn, 0 }, { pid::strum, 1 }, { pid::vcfKybd, 0 }, { pid::envR, 127 }, { pid::revMix, 127 },
        { pid::delFb, 127 }, { pid::delMix, 20 } },
      75, "Plain Keys \xe2\x80\x93 \xc2\xab\xc3\x96lberg\xc2\xbb & <Co>", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } },
    { "VelvetStrings", "VelvetStrings.tv16preset", StoredKind::presetFile,
      { { pid::lfoRate, 55 }, { pid::dcoPwm, 64 }, { pid::pwmSrc, 0 }, { pid::wavePulse, 1 }, { pid::dcoSub, 30 },
        { pid::vcfFreq, 60 }, { pid::vcfRes, 30 }, { pid::vcfEnv, 50 }, { pid::envA, 60 }, { pid::envD, 90 },
        { pid::envS, 100 }, { pid::envR, 90 }, { pid::chorus, 2 }, { pid::revTime, 100 }, { pid::revSize, 127 },
        { pid::revMix, 60 }, { pid::master, 80 }, { pid::keyRoot, 5 }, { pid::keyScale, 3 }, { pid::arp, 1 },
        { pid::mono, 1 }, { pid::plateHold, 1 }, { pid::transpose, 7 }, { pid::strum, 9 }, { pid::modOct, 2 } },
      180, "Velvet Strings", { 0, 0, 4, 0, 0, 0, 0, 2, 0, 0, 0, 0 } },
    { "AcidReed", "AcidReed.tv16preset", StoredKind::presetFile,
      { { pid::range, 0 }, { pid::vcfFreq, 30 }, { pid::vcfRes, 127 }, { pid::vcfEnv, 110 }, { pid::envA, 0 },
        { pid::envD, 40 }, { pid::envS, 20 }, { pid::envR, 20 }, { pid::porta, 60 }, { pid::hpf, 3 },
        { pid::chorus, 0 }, { pid::satch, 127 }, { pid::delTime, 10 }, { pid::delFb, 110 }, { pid::delMix, 80 },
        { pid::master, 127 }, { pid::keyOn, 0 }, { pid::spread, 5 }, { pid::invert, -5 }, { pid::extMode, 1 },
        { pid::sync, 0 }, { pid::smooth, 1 } },
      100, "Acid Reed", {} },
};

// A linear scan of pid::kKeptIds: the parameters loading a preset leaves at the instrument's own
// value, which expectedAfterLoading therefore resets to the fresh value.
bool isKept (const juce::String& id)
{
    for (const auto* kept : pid::kKeptIds)
        if (id == kept)
            return true;
    return false;
}

// What loading the file into a fresh instrument must give: the whole state for a host's,
// the sound only for a preset, which takes its name from the file.
StoredEntry expectedAfterLoading (const Setting& setting, TV16Processor& source, const StoredEntry& fresh, const juce::File& file)
{
    // Starts from everything the source instrument holds, so a host state's expectation is the
    // full state as written.
    auto expected = heldState (source);
    if (setting.kind == StoredKind::presetFile)
    {
        // fresh.values is indexed with the same i, so both held states must list the same ids in
        // the same order.
        for (size_t i = 0; i < expected.values.size(); ++i)
            if (isKept (expected.values[i].first))
                expected.values[i].second = fresh.values[i].second;
        expected.uiScale = fresh.uiScale;
        expected.latches = fresh.latches;
        // The name comes from the file, not the table: VelvetStrings.tv16preset gives
        // "VelvetStrings", not "Velvet Strings".
        expected.presetName = file.getFileNameWithoutExtension();
    }
    expected.name = setting.name;
    expected.fileName = setting.fileName;
    expected.kind = setting.kind;
    return expected;
}

// A preset file counts as written only if savePresetFile succeeds and the file exists; a host
// state must produce a non-empty blob that is written in full.
bool writeEntryFile (const Setting& setting, TV16Processor& source, const juce::File& file)
{
    if (setting.kind == StoredKind::presetFile)
    {
        juce::String status;
        return savePresetFile (source, file, status) && file.existsAsFile();
    }
    juce::MemoryBlock blob;
    source.getStateInformation (blob);
    return blob.getSize() > 0 && file.replaceWithData (blob.getData(), blob.getSize());
}

// One entry written into the staging folder, loaded back and played twice; an empty error on success.
juce::String makeEntry (const Setting& setting, const StoredEntry& fresh, const juce::File& staging, StoredEntry& entry)
{
    // A fresh processor per entry, so no setting carries over from the row before.
    TV16Processor source;
    for (const auto& [id, value] : setting.values)
        setPlain (source, id, value);
    source.uiScale = setting.uiScale;
    source.presetName = juce::String::fromUTF8 (setting.presetName);
    for (size_t i = 0; i < 12; ++i)
        source.latchedMods[i].store (setting.latches[i]);

    const auto file = staging.getChildFile (setting.fileName);
    if (! writeEntryFile (setting, source, file))
        return "could not write " + file.getFullPathName();
    // Worked out after writing, because a preset's expected name depends on the written file.
    entry = expectedAfterLoading (setting, source, fresh, file);

    // Two separate rigs each load, check and play the file, so the hashes are checked for
    // repeatability across fresh instruments and not only within one.
    PerformanceFingerprint prints[2];
    for (auto& print : prints)
    {
        PerformanceRig rig;
        if (! loadStored (rig.processor, file, setting.kind))
            return "does not load";
        const auto differences = loadDifferences (entry, heldState (rig.processor), fresh);
        if (! differences.isEmpty())
            return "loads otherwise than it was made: " + differences.joinIntoString ("; ");
        print = playFixedPerformance (rig);
    }
    if (prints[0].soundHash != prints[1].soundHash || prints[0].notesHash != prints[1].notesHash)
        return "plays differently from one fresh instrument to the next";
    // Only the first render is checked for finiteness and loudness; the hash comparison above ties
    // the second render to it.
    if (! prints[0].allFinite || prints[0].peak < 1.0e-3f)
        return "plays no usable sound (peak " + juce::String (prints[0].peak) + ")";
    // These hashes are what the manifest stores and what StoredCorpusTests compares against.
    entry.soundHash = prints[0].soundHash;
    entry.notesHash = prints[0].notesHash;
    return {};
}

// Returns 1 so that main can report and exit in one statement.
int fail (const juce::String& message)
{
    std::fprintf (stderr, "tv16_stored_corpus_writer: %s\n", message.toRawUTF8());
    return 1;
}

// Only these files are removed from the target folder before copying; any other file there is left
// in place.
bool isCorpusFile (const juce::File& f)
{
    return f.hasFileExtension (".bin") || f.hasFileExtension (kTv16PresetExtension) || f.getFileName() == "manifest.txt";
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
        return fail ("usage: tv16_stored_corpus_writer <corpus folder>");

    // The instrument unpacks its factory bank under HOME when it is made.
    const tv16::PrivateHome home ("tv16-corpus");
    // Keeps JUCE's GUI and message-manager setup alive for all of main, around every processor
    // made below.
    const juce::ScopedJuceInitialiser_GUI framework;

    // A relative argument is resolved against the working directory; an absolute one is used as
    // given.
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! folder.isDirectory())
        return fail (folder.getFullPathName() + " is not a folder");
    // Only a corpus folder is replaced: one that holds a manifest, or nothing yet.
    if (! folder.getChildFile ("manifest.txt").existsAsFile() && folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0)
        return fail (folder.getFullPathName() + " holds files but no manifest.txt: not a corpus folder");

    // Everything is written into a staging folder under the private home first, so a failing entry
    // or check leaves the target folder untouched.
    const auto staging = juce::File (juce::String::fromUTF8 (home.path().c_str())).getChildFile ("corpus");
    if (! staging.createDirectory())
        return fail ("could not make " + staging.getFullPathName());

    // One baseline for every entry and for the coverage checks, the same role freshInstrument
    // plays in the tests.
    TV16Processor freshProcessor;
    const auto fresh = heldState (freshProcessor);

    std::vector<StoredEntry> entries;
    for (const auto& setting : kSettings)
    {
        StoredEntry entry;
        // The first entry that fails ends the run, before the target folder is touched.
        const auto error = makeEntry (setting, fresh, staging, entry);
        if (error.isNotEmpty())
            return fail (juce::String ("entry ") + setting.name + ": " + error);
        entries.push_back (entry);
    }

    // The same coverage rules StoredCorpusTests checks, enforced here so a corpus that would fail
    // them is never written.
    const auto never = parametersNeverMoved (entries, fresh);
    if (! never.isEmpty())
        return fail ("no entry moves these off their defaults: " + never.joinIntoString (", "));

    bool latchesHeard = false, hostState = false, presetFile = false;
    for (const auto& e : entries)
    {
        hostState = hostState || e.kind == StoredKind::hostState;
        presetFile = presetFile || e.kind == StoredKind::presetFile;
        for (const auto& [id, value] : e.values)
            latchesHeard = latchesHeard || (id == pid::plateHold && value > 0.5f && e.latches != fresh.latches);
    }
    if (! latchesHeard || ! hostState || ! presetFile)
        return fail ("the table needs latches with the plate's hold on, a host state and a preset file");

    // Recorded in the manifest's header so a reader knows which voices made the sound hashes.
    const auto playedWith = tv16::instructionSetName (freshProcessor.voices.getInstructionSet());
    // Written as plain text with no byte-order mark and "\n" line endings.
    if (! staging.getChildFile ("manifest.txt").replaceWithText (manifestText (entries, playedWith), false, false, "\n"))
        return fail ("could not write the manifest");

    // Old corpus files go first, so an entry dropped from the table does not linger in the folder.
    for (const auto& old : folder.findChildFiles (juce::File::findFiles, false))
        if (isCorpusFile (old) && ! old.deleteFile())
            return fail ("could not remove " + old.getFullPathName());
    for (const auto& made : staging.findChildFiles (juce::File::findFiles, false))
        if (! made.copyFileTo (folder.getChildFile (made.getFileName())))
            return fail ("could not copy " + made.getFileName() + " into " + folder.getFullPathName());

    std::printf ("wrote %d entries and manifest.txt into %s\n", static_cast<int> (entries.size()),
                 folder.getFullPathName().toRawUTF8());
    return 0;
}
