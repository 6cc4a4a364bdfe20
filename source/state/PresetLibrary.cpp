#include "state/PresetLibrary.h"

#include "processor/TV16Processor.h"
#include "state/StateDocument.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace
{
const char* const kFactoryFolders[] = { "Torval Factory", "106 Factory" };

void sortByPath (juce::Array<juce::File>& files)
{
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFullPathName().compare (b.getFullPathName()) < 0;
    });
}

juce::Array<juce::File> presetsIn (const juce::File& folder)
{
    auto files = folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + kTv16PresetExtension);
    sortByPath (files);
    return files;
}

// Where an archive entry would land, or nothing when it would not lie inside the folder.
juce::File entryTarget (const juce::File& folder, const juce::String& entryName)
{
    // The name's bytes come straight from the archive; anything but UTF-8 would make the
    // framework's string and directory code write past its buffers.
    const auto* raw = entryName.toRawUTF8();
    if (! tv16::isWellFormedUtf8 (raw, std::strlen (raw)))
        return {};
    const auto path = entryName.replaceCharacter ('\\', '/');
    if (path.isEmpty() || path.startsWithChar ('/') || juce::File::isAbsolutePath (path))
        return {};
    const auto target = folder.getChildFile (path);
    if (! target.isAChildOf (folder))
        return {};
    return target;
}

bool unpackEntry (juce::ZipFile& zip, int index, const juce::File& folder)
{
    const auto* entry = zip.getEntry (index);
    if (entry == nullptr)
        return false;
    const auto target = entryTarget (folder, entry->filename);
    if (target == juce::File())
        return false;
    // A link could point anywhere: the bank holds plain files only.
    if (entry->isSymbolicLink)
        return false;
    return zip.uncompressEntry (index, folder, juce::ZipFile::OverwriteFiles::yes,
                                juce::ZipFile::FollowSymlinks::no)
        .wasOk();
}
} // namespace

juce::File tv16PresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("TORVAL-16 Presets");
}

juce::Array<juce::File> tv16PresetList (const juce::File& folder)
{
    auto folders = folder.findChildFiles (juce::File::findDirectories, false);
    sortByPath (folders);

    for (int i = 0; i < folders.size(); ++i)
    {
        if (folders.getReference (i).getFileName() == kFactoryFolders[0])
        {
            folders.move (i, 0);
            break;
        }
    }

    juce::Array<juce::File> list;
    for (const auto& sub : folders)
        list.addArray (presetsIn (sub));
    list.addArray (presetsIn (folder));
    return list;
}

bool tv16InstallFactoryBank (const juce::File& folder, const void* zipData, size_t zipSize)
{
    // Instances a host builds on several threads at once all find the marker missing: unpacking
    // together, they would write each file over the others' (some twice over) and delete what
    // another had just unpacked. One installs; the others then find the marker.
    static std::mutex installing;
    const std::lock_guard<std::mutex> lock (installing);

    juce::MemoryInputStream archive (zipData, zipData != nullptr ? zipSize : 0, false);
    juce::ZipFile zip (archive);

    if (folder.getChildFile (kTv16FactoryMarker).existsAsFile())
        return true;

    folder.createDirectory();
    // The new bank replaces the old one whole; the user's own folders stay.
    for (const auto* name : kFactoryFolders)
    {
        const auto sub = folder.getChildFile (name);
        if (sub.isSymbolicLink())
            sub.deleteFile();
        else if (sub.exists())
            sub.deleteRecursively();
    }

    bool ok = true;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        if (! unpackEntry (zip, i, folder))
        {
            ok = false;
            break;
        }
    }

    folder.getChildFile (kTv16FactoryMarker).create();
    return ok;
}

juce::File tv16DefaultSaveTarget()
{
    return tv16PresetFolder().getChildFile (juce::String ("MyPatch") + kTv16PresetExtension);
}

bool loadPresetFile (TV16Processor& processor, const juce::File& file, juce::String& statusOut)
{
    statusOut.clear();
    const auto document = tv16::parseDocumentFile (file);
    if (document == nullptr)
        return false;

    const juce::ScopedLock lock (processor.stateLock);
    processor.applyPreset (*document);
    processor.presetName = file.getFileNameWithoutExtension();
    statusOut = "LOADED  " + processor.presetName.toUpperCase();
    return true;
}

bool stepPreset (TV16Processor& processor, int delta, juce::String& statusOut)
{
    // The step starts from the name in effect and nothing may rename it until the step loads.
    const juce::ScopedLock lock (processor.stateLock);
    const auto list = tv16PresetList (tv16PresetFolder());
    const int count = list.size();
    if (count == 0)
    {
        statusOut = "NO PRESETS SAVED";
        return false;
    }

    int found = -1;
    for (int i = 0; i < count; ++i)
        if (list.getReference (i).getFileNameWithoutExtension() == processor.presetName)
            found = i;

    const int next = (delta + found + count + (found == -1 && delta == -1 ? 1 : 0)) % count;
    return loadPresetFile (processor, list.getReference (next), statusOut);
}

bool savePresetFile (TV16Processor& processor, const juce::File& chosen, juce::String& statusOut)
{
    statusOut.clear();
    if (chosen == juce::File())
        return false;

    const juce::ScopedLock lock (processor.stateLock);
    const auto document = processor.getFullState();
    if (document == nullptr)
        return false;

    const auto target = chosen.withFileExtension (kTv16PresetExtension);
    if (! tv16::writePresetFile (*document, target))
    {
        statusOut = "SAVE FAILED";
        return false;
    }

    processor.presetName = chosen.getFileNameWithoutExtension();
    statusOut = "SAVED  " + processor.presetName.toUpperCase();
    return true;
}
