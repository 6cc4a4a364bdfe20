#pragma once

#include <juce_core/juce_core.h>

class TV16Processor;

// The preset folder under the user's documents folder, the factory bank, the ordered preset
// list shared by program numbers, the preset menu and stepping, and the panel's file actions.
// Everything here runs on the message thread and rescans the folder each time.

inline constexpr const char* kTv16PresetExtension = ".tv16preset";
inline constexpr const char* kTv16FactoryMarker = ".factory_v7";

// "<documents>/TORVAL-16 Presets"; documents is the desktop's XDG_DOCUMENTS_DIR, else ~/Documents.
juce::File tv16PresetFolder();

// Sub-folders ("Torval Factory" first, then the others by path) with their presets, then the
// presets lying directly in the folder. Paths compare by code point.
juce::Array<juce::File> tv16PresetList (const juce::File& folder);

// Unpacks the factory bank unless the marker is there. Returns false when an entry could not
// be unpacked (entries aiming outside the folder are refused); the marker is written anyway.
// Instances built on several threads at once take turns: one unpacks, the others find the marker.
bool tv16InstallFactoryBank (const juce::File& folder, const void* zipData, size_t zipSize);

// The file the save dialog offers first: "MyPatch.tv16preset" in the preset folder.
juce::File tv16DefaultSaveTarget();

// Applies a preset file, keeping the performance settings, and names the preset after the file.
// statusOut becomes "LOADED  NAME"; a file that does not parse changes nothing (false, empty status).
bool loadPresetFile (TV16Processor& processor, const juce::File& file, juce::String& statusOut);

// Loads the next (+1) or previous (-1) preset of the list, wrapping at both ends.
// With no presets statusOut is "NO PRESETS SAVED" and nothing changes.
bool stepPreset (TV16Processor& processor, int delta, juce::String& statusOut);

// Writes the current state as a preset file (the chosen name with the preset extension).
// On success the preset takes the chosen name and statusOut is "SAVED  NAME"; when the file
// could not be written nothing changes, statusOut is "SAVE FAILED" and the result is false.
bool savePresetFile (TV16Processor& processor, const juce::File& chosen, juce::String& statusOut);
