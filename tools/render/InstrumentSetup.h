#pragma once

#include "Performance.h"

#include <juce_core/juce_core.h>

class TV16Processor;

namespace tv16::render
{
// Reads "ID=VALUE". The value is in the parameter's own units (0..127, a choice index, an
// integer, 0/1); a choice also takes its label ("II", "SCALE") and a switch on/off.
// Unknown ids, values outside the range and values between steps are refused with a reason.
bool parseParameterSetting (TV16Processor& processor, const juce::String& text,
                            ParameterSetting& out, juce::String& error);

// Checks a setting made in code (the demo's) the same way.
bool checkParameterSetting (TV16Processor& processor, const ParameterSetting& setting, juce::String& error);

// Sets a parameter through the host path, so the processor sees it like an automation change.
void setParameter (TV16Processor& processor, const ParameterSetting& setting);

// A preset file path, or the name of a preset in the preset folder or in the factory bank
// ("Bell Pad", "Torval Factory/Bell Pad", "bell pad.tv16preset"). Loads it like the panel does:
// the performance settings stay. On success loadedName is the preset's name.
bool loadPreset (TV16Processor& processor, const juce::String& fileOrName,
                 juce::String& loadedName, juce::String& error);

// One line per parameter: id, range and default (for --list-params).
juce::String describeParameters (TV16Processor& processor);

// Every preset name the tool accepts by name, in the instrument's list order (for --list-presets).
juce::StringArray availablePresetNames();
} // namespace tv16::render
