#pragma once

// An installed plug-in loaded through the framework's hosting layer, as a DAW loads it.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace installtest
{
class HostedInstrument
{
public:
    // The VST3 bundle at the given path.
    static std::unique_ptr<HostedInstrument> loadVst3 (const juce::File& bundle, juce::String& error);
    // The instrument's LV2 bundle in the given LV2 folder (such as ~/.lv2 or lib/lv2), found by
    // its URI the way an LV2 host finds it, ahead of any copy in the system's LV2 folders.
    static std::unique_ptr<HostedInstrument> loadLv2 (const juce::File& lv2Folder, juce::String& error);

    ~HostedInstrument();

    juce::AudioPluginInstance& plugin() noexcept { return *instance; }
    const juce::PluginDescription& description() const noexcept { return found; }

    // A second instance of the same plug-in, for restoring state into.
    std::unique_ptr<juce::AudioPluginInstance> createAnother (juce::String& error);

private:
    HostedInstrument() = default;
    bool load (const juce::String& fileOrIdentifier, juce::String& error);

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription found;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::File lv2Home;   // the LV2 host's private home, while it lives
};

struct ChordHeard
{
    std::vector<int> notesOut;   // sorted note-ons from the plug-in's MIDI output
    float peak = 0.0f;
    bool allFinite = true;
};

// Presses one key for a second of audio at 48 kHz and listens to what comes out.
ChordHeard pressKey (juce::AudioPluginInstance& plugin, int note);

// Whether this shared object (by its real path) is mapped into the test process.
bool isLoadedIntoThisProcess (const juce::File& sharedObject);
} // namespace installtest
