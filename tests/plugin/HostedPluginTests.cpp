// The built VST3 bundle, loaded through the framework's VST3 host as a DAW would load it.
#include "processor/TV16Processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
class HostedPlugin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        formats = new juce::AudioPluginFormatManager();
        formats->addFormat (new juce::VST3PluginFormat());
    }
    static void TearDownTestSuite()
    {
        delete formats;
        formats = nullptr;
    }

    void SetUp() override
    {
        const juce::File bundle (juce::File (TV16_VST3_BUNDLE).getFullPathName());
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();

        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat vst3;
        vst3.findAllTypesForFile (found, bundle.getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];

        juce::String error;
        instance = formats->createPluginInstance (description, 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;
    }

    static juce::AudioPluginFormatManager* formats;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

juce::AudioPluginFormatManager* HostedPlugin::formats = nullptr;
} // namespace

TEST_F (HostedPlugin, PresentsTheInstrumentsIdentity)
{
    EXPECT_EQ (description.name, "TORVAL-16");
    EXPECT_EQ (description.manufacturerName, "Quorle");
    EXPECT_EQ (description.version, "0.9.15");
    EXPECT_EQ (description.category, "Instrument|Synth");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_EQ (description.numInputChannels, 0);
    EXPECT_EQ (description.numOutputChannels, 2);
}

TEST_F (HostedPlugin, AnswersTheHostsFixedQuestions)
{
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
    EXPECT_FALSE (instance->isMidiEffect());
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 2.0);
    EXPECT_EQ (instance->getNumPrograms(), 128);
    EXPECT_TRUE (instance->hasEditor());
}

TEST_F (HostedPlugin, ExposesTheFortyNineParametersInOrderAtTheirDefaults)
{
    TV16Processor reference;
    const auto& ours = reference.getParameters();
    const auto& hosted = instance->getParameters();

    // VST3 hosts may add a program parameter after ours; our 49 come first, in order.
    ASSERT_GE (hosted.size(), 49);
    for (int i = 0; i < 49; ++i)
    {
        EXPECT_EQ (hosted[i]->getName (100), ours[i]->getName (100)) << "index " << i;
        EXPECT_NEAR (hosted[i]->getDefaultValue(), ours[i]->getDefaultValue(), 1e-6) << ours[i]->getName (100);
        EXPECT_NEAR (hosted[i]->getValue(), ours[i]->getDefaultValue(), 1e-6) << ours[i]->getName (100);
    }
}

TEST_F (HostedPlugin, AcceptsMonoAndStereoOutputOnly)
{
    auto layoutWithOutput = [] (const juce::AudioChannelSet& set) {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (set);
        return layout;
    };
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutWithOutput (juce::AudioChannelSet::stereo())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutWithOutput (juce::AudioChannelSet::mono())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutWithOutput (juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (juce::AudioProcessor::BusesLayout {}));

    // A host that offers an input bus as well: the instrument ignores it.
    TV16Processor direct;
    auto withInput = layoutWithOutput (juce::AudioChannelSet::stereo());
    withInput.inputBuses.add (juce::AudioChannelSet::stereo());
    EXPECT_TRUE (direct.isBusesLayoutSupported (withInput));
    withInput.outputBuses.clear();
    EXPECT_FALSE (direct.isBusesLayoutSupported (withInput));
}

TEST_F (HostedPlugin, PlaysAChordAndSendsItsNotesOut)
{
    instance->setPlayConfigDetails (0, 2, 48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    std::vector<int> notesOut;
    float peak = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
        instance->processBlock (buffer, midi);
        for (const auto m : midi)
            if (m.getMessage().isNoteOn())
                notesOut.push_back (m.getMessage().getNoteNumber());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
                peak = std::max (peak, std::abs (buffer.getSample (ch, i)));
            }
    }
    instance->releaseResources();

    std::sort (notesOut.begin(), notesOut.end());
    // D minor on key 62 with the default voicing: D4 F4 A4 and A5.
    EXPECT_EQ (notesOut, (std::vector<int> { 62, 65, 69, 81 }));
    EXPECT_GT (peak, 0.01f);
    EXPECT_LE (peak, 1.2f);
}

TEST_F (HostedPlugin, RestoresEveryValueAfterTheHostMovedEverythingTheProgramToo)
{
    // A validating host's round, a few hundred times: random values for every parameter, the
    // "Program" parameter among them; save; random values again; restore; everything is back.
    // The plug-in's own message thread runs meanwhile, as it does in a host without an editor.
    instance->setPlayConfigDetails (0, 2, 48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    const auto& parameters = instance->getParameters();
    const auto program = std::find_if (parameters.begin(), parameters.end(), [] (auto* p) { return p->getName (100) == "Program"; });
    ASSERT_NE (program, parameters.end());

    // What a host's saved state holds, read by the instrument's own code as normalised
    // parameter values. The host keeps the instrument's own blob as its component's state.
    TV16Processor reader;
    const auto valuesIn = [&reader] (const juce::MemoryBlock& state) {
        const auto hostXml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()));
        const auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock ours;
        EXPECT_TRUE (component != nullptr && ours.fromBase64Encoding (component->getAllSubText()));
        for (auto* parameter : reader.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
        reader.setStateInformation (ours.getData(), static_cast<int> (ours.getSize()));
        std::vector<float> values;
        for (int i = 0; i < 49; ++i)
            values.push_back (reader.getParameters()[i]->getValue());
        return values;
    };

    juce::Random random (1606);
    // No notes: a block hands back the notes it played, which must not come in again (with
    // "Follow Host Key" on they would move the key, as they should when played).
    const auto playSilentBlock = [&] {
        midi.clear();
        instance->processBlock (buffer, midi);
    };
    const auto moveEverything = [&] {
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (random.nextFloat());
        playSilentBlock();
    };

    for (int round = 0; round < 200; ++round)
    {
        moveEverything();
        juce::MemoryBlock saved;
        instance->getStateInformation (saved);
        const auto expected = valuesIn (saved);

        moveEverything();
        instance->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        playSilentBlock();

        juce::MemoryBlock again;
        instance->getStateInformation (again);
        const auto restored = valuesIn (again);
        for (int i = 0; i < 49; ++i)
        {
            ASSERT_NEAR (restored[(size_t) i], expected[(size_t) i], 1e-6f) << parameters[i]->getName (100) << " in round " << round;
            ASSERT_NEAR (parameters[i]->getValue(), expected[(size_t) i], 1e-6f)
                << parameters[i]->getName (100) << " as the host sees it, in round " << round;
        }
    }
    instance->releaseResources();
}
