#include "install/InstrumentChecks.h"

#include "processor/TV16Processor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace installtest
{
namespace
{
// LV2 identifies parameters by URI and the framework's LV2 host lists them in its own order,
// so parameters are matched by name.
void expectSameParameters (juce::AudioPluginInstance& hosted, const TV16Processor& reference)
{
    std::map<juce::String, juce::AudioProcessorParameter*> byName;
    for (auto* parameter : hosted.getParameters())
        byName[parameter->getName (100)] = parameter;

    for (auto* ours : reference.getParameters())
    {
        const auto name = ours->getName (100);
        const auto found = byName.find (name);
        if (found == byName.end())
        {
            ADD_FAILURE() << "no parameter " << name;
            continue;
        }
        EXPECT_NEAR (found->second->getValue(), ours->getDefaultValue(), 1e-5) << name;
        EXPECT_EQ (found->second->getText (ours->getDefaultValue(), 100), ours->getText (ours->getDefaultValue(), 100)) << name;
    }
}

// The framework's LV2 host lists the presets in the order of their URIs, so the programs are
// compared as a set of names.
void expectSamePrograms (juce::AudioPluginInstance& hosted, TV16Processor& reference)
{
    ASSERT_EQ (hosted.getNumPrograms(), reference.getNumPrograms());
    juce::StringArray theirs, ours;
    for (int i = 0; i < reference.getNumPrograms(); ++i)
    {
        theirs.add (hosted.getProgramName (i));
        ours.add (reference.getProgramName (i));
    }
    theirs.sort (false);
    ours.sort (false);
    EXPECT_EQ (theirs.joinIntoString ("\n"), ours.joinIntoString ("\n"));
}

juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

// LV2 carries parameter changes as messages in the audio callback, so a host runs a block
// between changing something and reading it back, as a playing DAW does all the time.
void runABlock (juce::AudioPluginInstance& plugin)
{
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
}

void prepare (juce::AudioPluginInstance& plugin)
{
    plugin.setPlayConfigDetails (0, 2, 48000.0, 256);
    plugin.prepareToPlay (48000.0, 256);
}

// A musician's tweak survives saving and reopening the project.
void expectStateRoundTrip (HostedInstrument& hosted)
{
    auto& plugin = hosted.plugin();
    auto* lfoRate = parameterNamed (plugin, "LFO Rate");
    ASSERT_NE (lfoRate, nullptr);
    const float tweaked = lfoRate->getDefaultValue() < 0.5f ? 0.75f : 0.25f;
    prepare (plugin);
    lfoRate->setValueNotifyingHost (tweaked);
    runABlock (plugin);

    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);
    plugin.releaseResources();

    juce::String error;
    auto reopened = hosted.createAnother (error);
    ASSERT_NE (reopened, nullptr) << error;
    auto* reopenedRate = parameterNamed (*reopened, "LFO Rate");
    ASSERT_NE (reopenedRate, nullptr);
    prepare (*reopened);
    runABlock (*reopened);
    EXPECT_NEAR (reopenedRate->getValue(), lfoRate->getDefaultValue(), 1e-5);

    reopened->setStateInformation (saved.getData(), (int) saved.getSize());
    runABlock (*reopened);
    EXPECT_NEAR (reopenedRate->getValue(), tweaked, 1e-2);
    reopened->releaseResources();
}

// An LV2 host learns that an instrument is a kind of generator from the LV2 core bundle
// (core.lv2) installed beside the system's plug-ins, as every host on the musician's machine
// does; without it no host can tell, so a missing bundle is named rather than taken for our fault.
std::string whyNotAnInstrument (const juce::PluginDescription& description)
{
    if (description.pluginFormatName != "LV2")
        return {};
    for (const auto* folder : { "/usr/lib/lv2", "/usr/local/lib/lv2" })
        if (juce::File (folder).getChildFile ("core.lv2/lv2core.ttl").existsAsFile())
            return {};
    return "the LV2 core bundle core.lv2 (Debian's lv2-dev) is not installed, so no LV2 host knows an instrument is a generator";
}
} // namespace

void expectPlaysLikeTheInstrument (HostedInstrument& hosted)
{
    SCOPED_TRACE (hosted.description().pluginFormatName.toStdString());
    const auto& description = hosted.description();
    EXPECT_EQ (description.name, "TORVAL-16");
    EXPECT_TRUE (description.isInstrument) << whyNotAnInstrument (description);
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 2);

    auto& plugin = hosted.plugin();
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_TRUE (plugin.producesMidi());

    TV16Processor reference;
    expectSameParameters (plugin, reference);
    expectSamePrograms (plugin, reference);

    const auto heard = pressKey (plugin, 62);
    EXPECT_EQ (heard.notesOut, (std::vector<int> { 62, 65, 69, 81 }));
    EXPECT_TRUE (heard.allFinite);
    EXPECT_GT (heard.peak, 0.01f);
    EXPECT_LE (heard.peak, 1.2f);

    expectStateRoundTrip (hosted);
}
} // namespace installtest
