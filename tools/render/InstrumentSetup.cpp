/*
 * Turns command-line parameter and preset requests into changes on a TV16Processor for the
 * renderer. Text from --param goes through parseParameterSetting: it is split at '=', the id is
 * looked up, valueFromText accepts a number or a choice or switch word, and checkValue enforces
 * the range and whole steps. setParameter then applies a setting in plain units. loadPreset tries
 * a file on disk, then the preset folder's list, then the factory zip built into the program, with
 * an exact-case pass before a case-insensitive one. describeParameters and availablePresetNames
 * produce the lists shown to the user.
 */
#include "InstrumentSetup.h"
#include "RenderOptions.h"

#include "processor/TV16Processor.h"
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"

#include "BinaryData.h"

#include <cmath>
#include <cstdlib>

namespace tv16::render
{
namespace
{
    // 3.0 prints as "3" and 0.25 as "0.25".
    juce::String formatNumber (double v)
    {
        // Whole numbers without a fraction; huge ones as the double they are (no int64 holds them).
        return v == std::floor (v) && std::abs (v) < 1.0e15 ? juce::String (static_cast<juce::int64> (v)) : juce::String (v);
    }

    // Ranges are in plain units. A choice parameter also lists its names in index order, so the
    // value i selects the i-th name.
    juce::String rangeText (juce::RangedAudioParameter& p)
    {
        const auto& range = p.getNormalisableRange();
        auto text = formatNumber (range.start) + ".." + formatNumber (range.end);
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
            text << " (" << choice->choices.joinIntoString (", ") << ")";
        else if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
            text << " (off, on)";
        return text;
    }


    bool valueFromText (juce::RangedAudioParameter& p, const juce::String& text, double& out)
    {
        // Text that parses as a number is taken as it stands, so a choice can also be given by its
        // index.
        if (parseStrictNumber (text, out))
            return true;
        const auto word = text.trim();
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&p))
        {
            // Names are compared ignoring case, and the first matching name's index becomes the
            // value.
            for (int i = 0; i < choice->choices.size(); ++i)
                if (choice->choices[i].equalsIgnoreCase (word))
                {
                    out = i;
                    return true;
                }
        }
        // Only on/true/yes and off/false/no are accepted, in any case; any other word fails.
        if (dynamic_cast<juce::AudioParameterBool*> (&p) != nullptr)
        {
            for (auto* on : { "on", "true", "yes" })
                if (word.equalsIgnoreCase (on))
                {
                    out = 1.0;
                    return true;
                }
            for (auto* off : { "off", "false", "no" })
                if (word.equalsIgnoreCase (off))
                {
                    out = 0.0;
                    return true;
                }
        }
        return false;
    }

    bool checkValue (juce::RangedAudioParameter& p, const juce::String& id, double value, juce::String& error)
    {
        const auto& range = p.getNormalisableRange();
        // Both ends of the range are allowed.
        if (value < range.start || value > range.end)
        {
            error = "value " + formatNumber (value) + " is out of range for parameter '" + id + "' (takes "
                  + rangeText (p) + ")";
            return false;
        }
        // An interval of 0 means a continuous parameter with no step check. With range 0..2 and
        // interval 1, a value of 1.5 gives 1.5 steps and is rejected; the 1e-6 tolerance absorbs
        // float error in fractional intervals.
        if (range.interval > 0.0f)
        {
            const double steps = (value - range.start) / range.interval;
            if (std::abs (steps - std::round (steps)) > 1.0e-6)
            {
                error = "value " + formatNumber (value) + " for parameter '" + id + "' is not a whole step (takes "
                      + rangeText (p) + ")";
                return false;
            }
        }
        return true;
    }

    // The factory bank as carried inside the program.
    std::unique_ptr<juce::ZipFile> openFactoryBank (std::unique_ptr<juce::MemoryInputStream>& holder)
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource ("presets_zip", size);
        if (data == nullptr || size <= 0)
            return nullptr;
        // The stream reads the embedded data in place, and the zip does not own it. The holder
        // therefore has to outlive the zip; callers declare it first so the zip is destroyed
        // first.
        holder = std::make_unique<juce::MemoryInputStream> (data, static_cast<size_t> (size), false);
        return std::make_unique<juce::ZipFile> (holder.get(), false);
    }

    juce::String withoutExtension (const juce::String& name)
    {
        // The extension is dropped whatever its case; other names come back unchanged.
        return name.endsWithIgnoreCase (kTv16PresetExtension) ? name.dropLastCharacters (juce::String (kTv16PresetExtension).length())
                                                               : name;
    }

    // "Folder/Name" or "Name" against a preset's folder and name.
    bool nameMatches (const juce::String& wanted, const juce::String& folder, const juce::String& name, bool ignoreCase)
    {
        const auto same = [ignoreCase] (const juce::String& a, const juce::String& b)
        { return ignoreCase ? a.equalsIgnoreCase (b) : a == b; };
        if (same (wanted, name))
            return true;
        // A preset at the top of the folder has an empty folder, so it matches only by its bare
        // name.
        return folder.isNotEmpty() && same (wanted, folder + "/" + name);
    }
} // namespace

bool checkParameterSetting (TV16Processor& processor, const ParameterSetting& setting, juce::String& error)
{
    auto* p = processor.parameters.getParameter (setting.id);
    if (p == nullptr)
    {
        error = "unknown parameter '" + juce::String (setting.id) + "' (--list-params shows them)";
        return false;
    }
    // Settings that already hold a number get the same range and step check as parsed text.
    return checkValue (*p, setting.id, setting.value, error);
}

bool parseParameterSetting (TV16Processor& processor, const juce::String& text, ParameterSetting& out,
                            juce::String& error)
{
    const int eq = text.indexOfChar ('=');
    // This rejects both a missing '=' (index -1) and an empty id such as "=5".
    if (eq <= 0)
    {
        error = "--param needs ID=VALUE, got '" + text + "'";
        return false;
    }
    const auto id = text.substring (0, eq).trim();
    const auto valueText = text.substring (eq + 1).trim();
    auto* p = processor.parameters.getParameter (id);
    if (p == nullptr)
    {
        error = "unknown parameter '" + id + "' (--list-params shows them)";
        return false;
    }
    double value = 0.0;
    if (! valueFromText (*p, valueText, value))
    {
        error = "value '" + valueText + "' for parameter '" + id + "' is not a number (takes " + rangeText (*p) + ")";
        return false;
    }
    if (! checkValue (*p, id, value, error))
        return false;
    out.id = id.toStdString();
    out.value = static_cast<float> (value);
    return true;
}

void setParameter (TV16Processor& processor, const ParameterSetting& setting)
{
    // An unknown id is skipped silently. The plain value is mapped to 0..1 before the host is
    // notified.
    if (auto* p = processor.parameters.getParameter (setting.id))
        p->setValueNotifyingHost (p->convertTo0to1 (setting.value));
}

bool loadPreset (TV16Processor& processor, const juce::String& fileOrName, juce::String& loadedName,
                 juce::String& error)
{
    juce::String status;

    // A file on disk.
    const auto asFile = juce::File::getCurrentWorkingDirectory().getChildFile (fileOrName);
    // An existing file takes precedence over a preset of the same name.
    if (asFile.existsAsFile())
    {
        if (! loadPresetFile (processor, asFile, status))
        {
            error = "preset file '" + asFile.getFullPathName() + "' is not a valid preset (no XML document)";
            return false;
        }
        loadedName = processor.presetName;
        return true;
    }

    // Backslashes become slashes, so "Folder\Name" matches the same way as "Folder/Name".
    const auto wanted = withoutExtension (fileOrName.trim().replaceCharacter ('\\', '/'));
    if (wanted.isEmpty())
    {
        error = "--preset needs a preset file or name";
        return false;
    }

    // A preset of the instrument's list, exact spelling first.
    const auto list = tv16PresetList (tv16PresetFolder());
    // The exact-case pass runs over the whole list first, so a case-insensitive match never wins
    // over an exact one. A match that fails to load falls through to the next candidate.
    for (const bool ignoreCase : { false, true })
        for (const auto& file : list)
        {
            // Presets directly in the preset folder get no folder part.
            const auto folder = file.getParentDirectory() == tv16PresetFolder() ? juce::String()
                                                                                 : file.getParentDirectory().getFileName();
            if (nameMatches (wanted, folder, file.getFileNameWithoutExtension(), ignoreCase)
                && loadPresetFile (processor, file, status))
            {
                loadedName = processor.presetName;
                return true;
            }
        }

    // The factory bank inside the program, when the folder has lost it.
    std::unique_ptr<juce::MemoryInputStream> holder;
    // The built-in bank is searched only when nothing in the folder matched and loaded.
    if (auto zip = openFactoryBank (holder))
    {
        for (const bool ignoreCase : { false, true })
            for (int i = 0; i < zip->getNumEntries(); ++i)
            {
                const auto path = zip->getEntry (i)->filename.replaceCharacter ('\\', '/');
                const auto name = withoutExtension (path.fromLastOccurrenceOf ("/", false, false));
                // An entry at the zip's root gives an empty folder.
                const auto folder = path.upToLastOccurrenceOf ("/", false, false);
                if (! nameMatches (wanted, folder, name, ignoreCase))
                    continue;
                std::unique_ptr<juce::InputStream> stream (zip->createStreamForEntry (i));
                if (stream == nullptr)
                    continue;
                // Entries that fail to parse are skipped. The preset name comes from the entry's
                // file name, not from the document.
                if (const auto document = tv16::parseDocument (stream->readEntireStreamAsString()))
                {
                    processor.applyPreset (*document);
                    processor.presetName = name;
                    loadedName = name;
                    return true;
                }
            }
    }

    error = "unknown preset '" + fileOrName + "': no such file and no preset of that name (--list-presets shows them)";
    return false;
}

juce::String describeParameters (TV16Processor& processor)
{
    juce::String text;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            // The default is stored in 0..1 and converted back to plain units for display.
            const auto def = ranged->convertFrom0to1 (ranged->getDefaultValue());
            text << ranged->getParameterID().paddedRight (' ', 12) << ranged->getName (64).paddedRight (' ', 26)
                 << ("default " + formatNumber (def)).paddedRight (' ', 12) << rangeText (*ranged) << "\n";
        }
    return text;
}

juce::StringArray availablePresetNames()
{
    juce::StringArray names;
    const auto folder = tv16PresetFolder();
    for (const auto& file : tv16PresetList (folder))
    {
        const auto parent = file.getParentDirectory();
        // Names take the same "Folder/Name" form that loadPreset accepts.
        names.add (parent == folder ? file.getFileNameWithoutExtension()
                                    : parent.getFileName() + "/" + file.getFileNameWithoutExtension());
    }
    std::unique_ptr<juce::MemoryInputStream> holder;
    if (auto zip = openFactoryBank (holder))
        for (int i = 0; i < zip->getNumEntries(); ++i)
            names.addIfNotAlreadyThere (withoutExtension (zip->getEntry (i)->filename.replaceCharacter ('\\', '/')));
    return names;
}
} // namespace tv16::render
