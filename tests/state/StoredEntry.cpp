/*
 * Writes the corpus manifest and reads it back, and compares stored entries with what an
 * instrument holds. manifestText writes each entry as a block from "entry" to "end", one key per
 * line, and parseManifest reads that layout back with checks for missing, repeated and malformed
 * keys. Floats go out through valueText and come back through readFloat; latch masks go out
 * through latchesText and come back through readLatches. loadDifferences and parametersNeverMoved
 * match parameters by id against a fresh instrument's values, which settle any parameter an entry
 * does not list.
 */
#include "StoredEntry.h"

#include <charconv>
#include <cstdlib>

namespace tv16::test
{
namespace
{
// Used both when writing and when parsing, so the two spellings always agree.
const char* kindWord (StoredKind kind)
{
    return kind == StoredKind::hostState ? "host-state" : "preset-file";
}

// Twelve masks joined by commas with no spaces, the form readLatches splits again.
juce::String latchesText (const std::array<int32_t, 12>& latches)
{
    juce::StringArray fields;
    for (auto mask : latches)
        fields.add (juce::String (mask));
    return fields.joinIntoString (",");
}

// Accepts one optional leading minus and then digits only: "-12" reads, but "+3", "1.5", "" and
// "-" are rejected.
bool readInt (const juce::String& text, int& out)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.startsWithChar ('-') ? trimmed.substring (1) : trimmed;
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return false;
    out = trimmed.getIntValue();
    return true;
}

// strtof must consume the whole trimmed text, so "70" reads while "70x" or "7 0" fails.
bool readFloat (const juce::String& text, float& out)
{
    const auto raw = text.trim().toStdString();
    if (raw.empty())
        return false;
    char* end = nullptr;
    out = std::strtof (raw.c_str(), &end);
    return end == raw.c_str() + raw.size();
}

// Exactly twelve comma-separated fields are required, and each must pass readInt.
bool readLatches (const juce::String& text, std::array<int32_t, 12>& out)
{
    juce::StringArray fields;
    fields.addTokens (text, ",", "");
    if (fields.size() != 12)
        return false;
    for (int i = 0; i < 12; ++i)
    {
        int mask = 0;
        if (! readInt (fields[i], mask))
            return false;
        out[static_cast<size_t> (i)] = mask;
    }
    return true;
}

// Only the exact form the manifest stores: 16 characters, all lower-case hex digits.
bool isHash (const juce::String& text)
{
    return text.length() == 16 && text.containsOnly ("0123456789abcdef");
}
} // namespace

juce::StringArray loadDifferences (const StoredEntry& expected, const StoredEntry& held, const StoredEntry& fresh)
{
    // Returns a pointer into e.values, or null for an unknown id; this lasts only as long as the
    // entry it searched.
    const auto find = [] (const StoredEntry& e, const juce::String& id) -> const float* {
        for (const auto& [known, value] : e.values)
            if (known == id)
                return &value;
        return nullptr;
    };

    juce::StringArray lines;
    // Every stored parameter must exist in the instrument with an exactly equal float; no
    // tolerance is applied.
    for (const auto& [id, value] : expected.values)
    {
        if (const auto* now = find (held, id))
        {
            if (*now != value)
                lines.add (id + " is " + valueText (*now) + ", stored " + valueText (value));
        }
        else
            lines.add (id + " is stored but the instrument has no such parameter");
    }
    // A parameter the instrument has but the entry lacks passes only if it holds the fresh value,
    // so a parameter added after the entry was made must default to a neutral value.
    for (const auto& [id, value] : held.values)
        if (find (expected, id) == nullptr)
        {
            const auto* start = find (fresh, id);
            if (start == nullptr || *start != value)
                lines.add (id + " (newer than the entry) is " + valueText (value) + ", a fresh instrument has "
                           + (start == nullptr ? juce::String ("none") : valueText (*start)));
        }
    if (held.uiScale != expected.uiScale)
        lines.add ("ui_scale is " + juce::String (held.uiScale) + ", stored " + juce::String (expected.uiScale));
    if (held.presetName != expected.presetName)
        lines.add ("preset_name is \"" + held.presetName + "\", stored \"" + expected.presetName + "\"");
    if (held.latches != expected.latches)
        lines.add ("latches are " + latchesText (held.latches) + ", stored " + latchesText (expected.latches));
    return lines;
}

juce::StringArray parametersNeverMoved (const std::vector<StoredEntry>& entries, const StoredEntry& fresh)
{
    // An id is moved once any entry differs from the fresh value; an id a fresh instrument lacks
    // is never moved, so it stays in the result.
    juce::StringArray listed, moved;
    for (const auto& e : entries)
        for (const auto& [id, value] : e.values)
        {
            listed.addIfNotAlreadyThere (id);
            for (const auto& [freshId, start] : fresh.values)
                if (freshId == id && value != start)
                    moved.addIfNotAlreadyThere (id);
        }
    for (const auto& id : moved)
        listed.removeString (id);
    return listed;
}

juce::String valueText (float value)
{
    // The text length comes from result.ptr, so the zero-filled buffer's terminator is not relied
    // on.
    char buffer[32] {};
    const auto result = std::to_chars (std::begin (buffer), std::end (buffer), value);
    return juce::String (buffer, static_cast<size_t> (result.ptr - buffer));
}

juce::String manifestText (const std::vector<StoredEntry>& entries, const juce::String& playedWith)
{
    juce::String text;
    // Every header line starts with '#', which parseManifest skips as a comment.
    text << "# The saved sessions and preset files of this folder: what each loads to in a fresh\n"
            "# instrument and the hashes of the fixed performance played after loading (with the\n"
         << "# " << playedWith << " voices). Written by the regenerate step (see README.md); not edited by hand.\n";
    for (const auto& e : entries)
    {
        text << "\nentry " << e.name << "\n"
             << "file " << e.fileName << "\n"
             << "kind " << kindWord (e.kind) << "\n";
        for (const auto& [id, value] : e.values)
            text << "param " << id << " " << valueText (value) << "\n";
        text << "ui_scale " << e.uiScale << "\n"
             << "preset_name " << e.presetName << "\n"
             << "latches " << latchesText (e.latches) << "\n"
             << "sound " << e.soundHash << "\n"
             << "notes " << e.notesHash << "\n"
             << "end\n";
    }
    return text;
}

bool parseManifest (const juce::String& text, std::vector<StoredEntry>& entries, juce::String& error)
{
    // Cleared first; on failure the entries finished before the bad line stay in place.
    entries.clear();
    juce::StringArray lines;
    lines.addLines (text);

    StoredEntry current;
    bool inEntry = false;
    juce::StringArray seen;  // the keys the current entry gave, each once
    // Reports the line one-based, the way an editor numbers it.
    const auto fail = [&error] (int lineIndex, const juce::String& what) {
        error = "manifest line " + juce::String (lineIndex + 1) + ": " + what;
        return false;
    };

    for (int i = 0; i < lines.size(); ++i)
    {
        // Only trailing space is trimmed; blank lines and '#' comments may sit anywhere, inside an
        // entry or between entries.
        const auto line = lines[i].trimEnd();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        // Split at the first space: a line with none, such as "end", gives the whole line as the
        // key and an empty rest.
        const auto key = line.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false);

        if (key == "entry")
        {
            // A new "entry" while one is open means the previous entry never reached "end".
            if (inEntry)
                return fail (i, "entry " + current.name + " has no end");
            // Letters and digits only, because the name also serves as a test name.
            if (rest.isEmpty() || ! rest.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"))
                return fail (i, "an entry's name is letters and digits only");
            current = StoredEntry();
            current.name = rest;
            seen.clear();
            inEntry = true;
            continue;
        }
        if (! inEntry)
            return fail (i, "\"" + key + "\" outside an entry");
        // Every key but "param" and "end" may appear once per entry; param ids are checked for
        // repeats separately below.
        if (key != "param" && key != "end")
        {
            if (seen.contains (key))
                return fail (i, key + " given twice");
            seen.add (key);
        }

        if (key == "file")
            current.fileName = rest;
        else if (key == "kind")
        {
            if (rest == kindWord (StoredKind::hostState))
                current.kind = StoredKind::hostState;
            else if (rest == kindWord (StoredKind::presetFile))
                current.kind = StoredKind::presetFile;
            else
                return fail (i, "unknown kind " + rest);
        }
        else if (key == "param")
        {
            // The value is everything after the id's first space, so "param vcf_freq 70" gives id
            // "vcf_freq" and value 70.
            const auto id = rest.upToFirstOccurrenceOf (" ", false, false);
            float value = 0.0f;
            if (id.isEmpty() || ! readFloat (rest.fromFirstOccurrenceOf (" ", false, false), value))
                return fail (i, "a param line is an id and a number");
            for (const auto& [known, unused] : current.values)
                if (known == id)
                    return fail (i, id + " given twice");
            current.values.emplace_back (id, value);
        }
        else if (key == "ui_scale")
        {
            if (! readInt (rest, current.uiScale))
                return fail (i, "ui_scale is a whole number");
        }
        else if (key == "preset_name")
            current.presetName = rest;
        else if (key == "latches")
        {
            if (! readLatches (rest, current.latches))
                return fail (i, "latches are twelve whole numbers");
        }
        else if (key == "sound" || key == "notes")
        {
            if (! isHash (rest))
                return fail (i, key + " is 16 lower-case hex digits");
            (key == "sound" ? current.soundHash : current.notesHash) = rest;
        }
        else if (key == "end")
        {
            // At "end" every once-only key must have appeared, at least one param must be listed,
            // and the name must be new in this manifest before the entry is kept.
            for (const auto* required : { "file", "kind", "ui_scale", "preset_name", "latches", "sound", "notes" })
                if (! seen.contains (required))
                    return fail (i, "entry " + current.name + " has no " + required);
            if (current.values.empty())
                return fail (i, "entry " + current.name + " lists no parameters");
            for (const auto& e : entries)
                if (e.name == current.name)
                    return fail (i, "entry " + current.name + " given twice");
            entries.push_back (current);
            inEntry = false;
        }
        else
            return fail (i, "unknown key \"" + key + "\"");
    }
    // Text that ends inside an entry is blamed on the last line.
    if (inEntry)
        return fail (lines.size() - 1, "entry " + current.name + " has no end");
    return true;
}

} // namespace tv16::test
