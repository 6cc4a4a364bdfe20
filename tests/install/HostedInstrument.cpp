/*
 * Loads the installed instrument through the framework's VST3 or LV2 host and keeps the format
 * object, the chosen description and the live instance together. loadVst3 and loadLv2 each pick a
 * format and then share load, which accepts exactly one description and creates the instance at 48
 * kHz with 256-sample blocks; createAnother builds further instances from that same description.
 * For LV2, a temporary home holding a .lv2 link to the folder under test is made, and HOME points
 * there only while the format object is constructed. The destructor drops the instance before the
 * format, then deletes that home. pressKey and isLoadedIntoThisProcess are free helpers for
 * playing a note and for checking which shared objects the process has mapped.
 */
#include "install/HostedInstrument.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace installtest
{
namespace
{
// Shared by load, createAnother and pressKey, so every instance is created and prepared with the
// same rate and block size.
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;

// Sets HOME for as long as it lives.
class HomeOverride
{
public:
    // When HOME is unset, previous stays empty and the destructor sets HOME to the empty string.
    explicit HomeOverride (const juce::File& home)
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        // The final 1 makes setenv overwrite an existing HOME.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~HomeOverride() { setenv ("HOME", previous.toRawUTF8(), 1); }

private:
    juce::String previous;
};
} // namespace

std::unique_ptr<HostedInstrument> HostedInstrument::loadVst3 (const juce::File& bundle, juce::String& error)
{
    std::unique_ptr<HostedInstrument> hosted (new HostedInstrument());
    hosted->format = std::make_unique<juce::VST3PluginFormat>();
    if (! hosted->load (bundle.getFullPathName(), error))
        return nullptr;
    return hosted;
}

std::unique_ptr<HostedInstrument> HostedInstrument::loadLv2 (const juce::File& lv2Folder, juce::String& error)
{
    // The framework's LV2 host reads ~/.lv2 first, then the system folders, and the first bundle
    // with a URI wins. A home whose .lv2 is the folder under test puts that folder first.
    // The host opens the plug-in through that link, so it stays until the host is gone.
    std::unique_ptr<HostedInstrument> hosted (new HostedInstrument());
    // getNonexistentChildFile picks a fresh name under the temporary folder, so parallel runs do
    // not share a home.
    hosted->lv2Home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("tv16-lv2-home", "", false);
    hosted->lv2Home.createDirectory();
    // The error_code overload reports a failed link instead of throwing; the result is checked
    // only after the format exists.
    std::error_code linkError;
    std::filesystem::create_directory_symlink (lv2Folder.getFullPathName().toStdString(),
                                               hosted->lv2Home.getChildFile (".lv2").getFullPathName().toStdString(),
                                               linkError);
    {
        // The override lasts only for this block, so HOME is changed just while the LV2 format is
        // being constructed.
        const HomeOverride override (hosted->lv2Home);
        hosted->format = std::make_unique<juce::LV2PluginFormat>();
    }
    // Returning nullptr destroys hosted, and its destructor removes the temporary home.
    if (linkError)
    {
        error = "cannot link " + lv2Folder.getFullPathName();
        return nullptr;
    }
    if (! hosted->load (TV16_LV2_URI, error))
        return nullptr;
    return hosted;
}

HostedInstrument::~HostedInstrument()
{
    // The instance is released before the format that created it.
    instance.reset();
    format.reset();
    // A default File means no LV2 home was made, as with VST3; passing false does not follow
    // links, so only the .lv2 link is removed and not the folder it points to.
    if (lv2Home != juce::File())
        lv2Home.deleteRecursively (false);
}

bool HostedInstrument::load (const juce::String& fileOrIdentifier, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> descriptions;
    format->findAllTypesForFile (descriptions, fileOrIdentifier);
    // Both zero and several matches fail, and the message carries the count, for example "2
    // plug-ins found for …".
    if (descriptions.size() != 1)
    {
        error = juce::String (descriptions.size()) + " plug-ins found for " + fileOrIdentifier;
        return false;
    }
    // Kept as a copy so that createAnother can build more instances after descriptions is gone.
    found = *descriptions[0];
    instance = format->createInstanceFromDescription (found, kSampleRate, kBlockSize, error);
    return instance != nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> HostedInstrument::createAnother (juce::String& error)
{
    return format->createInstanceFromDescription (found, kSampleRate, kBlockSize, error);
}

ChordHeard pressKey (juce::AudioPluginInstance& plugin, int note)
{
    plugin.setPlayConfigDetails (0, 2, kSampleRate, kBlockSize);
    plugin.prepareToPlay (kSampleRate, kBlockSize);
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    ChordHeard heard;
    // Integer division gives 48000 / 256 = 187 blocks, which is 47872 samples, just under one
    // second.
    const int blocks = (int) kSampleRate / kBlockSize;
    for (int block = 0; block < blocks; ++block)
    {
        buffer.clear();
        juce::MidiBuffer midi;
        // One note-on at velocity 100 in the first block and no note-off, so the note sounds for
        // every block.
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        // After processBlock, midi holds what the plug-in left in it, so the loop below collects
        // the note-ons it emitted.
        plugin.processBlock (buffer, midi);
        for (const auto event : midi)
            if (event.getMessage().isNoteOn())
                heard.notesOut.push_back (event.getMessage().getNoteNumber());
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < kBlockSize; ++i)
            {
                const float sample = buffer.getSample (ch, i);
                // Latches to false at the first NaN or infinity and never resets.
                heard.allFinite = heard.allFinite && std::isfinite (sample);
                heard.peak = std::max (heard.peak, std::abs (sample));
            }
    }
    plugin.releaseResources();
    // Sorting makes the comparison independent of the order in which the plug-in emitted the
    // notes.
    std::sort (heard.notesOut.begin(), heard.notesOut.end());
    return heard;
}

bool isLoadedIntoThisProcess (const juce::File& sharedObject)
{
    std::error_code error;
    // canonical resolves links and fails when the file does not exist, in which case the result is
    // false.
    const auto real = std::filesystem::canonical (sharedObject.getFullPathName().toStdString(), error);
    if (error)
        return false;
    // Read as a stream: /proc files report no size.
    std::ifstream maps ("/proc/self/maps");
    // Each maps line ends with the mapped path after whitespace; the leading space stops "/b/x.so"
    // from matching a line that ends in "/a/b/x.so".
    const std::string suffix = " " + real.string();
    for (std::string line; std::getline (maps, line);)
        if (line.size() >= suffix.size() && line.compare (line.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    return false;
}
} // namespace installtest
