// The MIDI the built VST3 sends to its host, read at the VST3 interface itself: the events in the
// order and at the offsets the plug-in hands them over, before any host sorts them.
#include "processor/ParameterIds.h"
#include "processor/TV16Processor.h"
#include "support/ParameterAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wunused-parameter", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant")
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/base/ibstream.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace sv = Steinberg::Vst;

constexpr double kSampleRate = 48000.0;
constexpr int kMaxBlock = 4096;

// The host-side objects live on the test's stack and the plug-in never keeps them: no counting,
// and each answers only for its own interface.
template <typename Interface>
class StackObject : public Interface
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Interface::iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// A host's event list: keeps the events in the order they were added.
class EventList final : public StackObject<sv::IEventList>
{
public:

    Steinberg::int32 PLUGIN_API getEventCount() override { return static_cast<Steinberg::int32> (events.size()); }
    Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, sv::Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return Steinberg::kInvalidArgument;
        e = events[static_cast<size_t> (index)];
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API addEvent (sv::Event& e) override
    {
        events.push_back (e);
        return Steinberg::kResultOk;
    }

    std::vector<sv::Event> events;
};

// The state a host hands to IComponent::setState, read from memory.
class StateStream final : public StackObject<Steinberg::IBStream>
{
public:
    explicit StateStream (const juce::MemoryBlock& state) : data (state) {}


    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override
    {
        const auto count = static_cast<Steinberg::int32> (std::min<Steinberg::int64> (numBytes, static_cast<Steinberg::int64> (data.getSize()) - position));
        std::memcpy (buffer, static_cast<const char*> (data.getData()) + position, static_cast<size_t> (std::max (count, 0)));
        position += std::max (count, 0);
        if (numBytesRead != nullptr)
            *numBytesRead = std::max (count, 0);
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kNotImplemented; }
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override
    {
        const auto base = mode == kIBSeekCur ? position : mode == kIBSeekEnd ? static_cast<Steinberg::int64> (data.getSize()) : 0;
        position = juce::jlimit<Steinberg::int64> (0, static_cast<Steinberg::int64> (data.getSize()), base + pos);
        if (result != nullptr)
            *result = position;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return Steinberg::kResultTrue;
    }

private:
    const juce::MemoryBlock& data;
    Steinberg::int64 position = 0;
};

struct KeyPress
{
    int64_t time;   // samples from the start
    int note;
    bool on;
};

// What the musician plays, in samples from the start. Strums and arpeggio steps are timed to
// the sample; what a key press or release changes takes effect from the start of its block.
struct Performance
{
    const char* name;
    std::vector<std::pair<const char*, float>> settings;
    std::vector<KeyPress> keys;
    int64_t length;
    bool onsetsTimedToTheSample;   // every note-on lands on the same sample in any cutting
};

std::vector<KeyPress> chordsChangingQuickly()
{
    // Chord keys, a new one before the last is let go, some only a few samples long.
    std::vector<KeyPress> keys;
    const int notes[] = { 62, 67, 64, 69, 65, 72, 60, 71 };
    int64_t t = 101;
    for (int i = 0; i < 8; ++i)
    {
        keys.push_back ({ t, notes[i], true });
        keys.push_back ({ t + (i % 3 == 0 ? 7 : 9000), notes[i], false });
        t += 5003 + 977 * i;
    }
    return keys;
}

const std::vector<Performance>& performances()
{
    static const std::vector<Performance> all = {
        { "a slow strum held, then released",
          { { tv16::pid::strum, 10.0f } },
          { { 333, 62, true }, { 40000, 62, false } },
          44000, true },
        { "the arpeggiator running over two chords",
          { { tv16::pid::arp, 1.0f } },
          { { 0, 62, true }, { 30011, 62, false }, { 30011, 65, true }, { 50000, 65, false } },
          56000, true },
        { "chords changing quickly, some shorter than a block",
          { { tv16::pid::strum, 7.0f } },
          chordsChangingQuickly(),
          72000, false },
        { "strum-plate cells brushed while a chord is held",
          { { tv16::pid::strum, 5.0f } },
          { { 10, 62, true }, { 4800, 36, true }, { 4801, 37, true }, { 4900, 38, true }, { 9000, 36, false },
            { 9000, 37, false }, { 9001, 38, false }, { 30000, 62, false } },
          34000, false },
    };
    return all;
}

// How a host cuts the run into blocks: fixed sizes, or cut at arbitrary points.
struct Cutting
{
    std::string name;
    std::function<int()> nextBlock;   // the size of the next block
};

std::vector<Cutting> cuttings()
{
    std::vector<Cutting> all;
    for (const int size : { 256, 1, 7, 192, 441, 4096 })
        all.push_back ({ "blocks of " + std::to_string (size), [size] { return size; } });
    for (const unsigned seed : { 1u, 2u })
    {
        auto rng = std::make_shared<std::mt19937> (seed);
        all.push_back ({ "cycles cut at arbitrary points (seed " + std::to_string (seed) + ")",
                         [rng] { return std::uniform_int_distribution<int> (1, 1024) (*rng); } });
    }
    return all;
}

struct NoteOut
{
    int64_t time;
    bool on;
    int pitch;
};

class HostedMidiOutput : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        juce::VST3PluginFormat vst3;
        vst3.findAllTypesForFile (found, juce::File (TV16_VST3_BUNDLE).getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = new juce::PluginDescription (*found[0]);
    }
    static void TearDownTestSuite()
    {
        delete description;
        description = nullptr;
    }

    // Loads the plug-in as a host does, sets it up and plays the performance cut as given,
    // checking every block's output events as they come; returns all of them in host time.
    std::vector<NoteOut> play (const Performance& performance, const Cutting& cutting)
    {
        SCOPED_TRACE (std::string (performance.name) + ", " + cutting.name);
        std::vector<NoteOut> heard;

        juce::String error;
        juce::VST3PluginFormat vst3;
        auto plugin = vst3.createInstanceFromDescription (*description, kSampleRate, kMaxBlock, error);
        if (plugin == nullptr)
        {
            ADD_FAILURE() << error;
            return heard;
        }

        auto* component = componentOf (*plugin);
        sv::IAudioProcessor* processor = nullptr;
        if (component == nullptr
            || component->queryInterface (sv::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) != Steinberg::kResultOk)
        {
            ADD_FAILURE() << "no IAudioProcessor";
            return heard;
        }

        // The musician's settings arrive as a host restores a project: through the component.
        TV16Processor settings;
        for (const auto& [id, value] : performance.settings)
            tv16::test::setPlain (settings, id, value);
        juce::MemoryBlock state;
        settings.getStateInformation (state);
        StateStream stream (state);
        EXPECT_EQ (component->setState (&stream), Steinberg::kResultTrue);

        plugin->setPlayConfigDetails (0, 2, kSampleRate, kMaxBlock);
        plugin->prepareToPlay (kSampleRate, kMaxBlock);

        std::vector<float> left (kMaxBlock), right (kMaxBlock);
        float* channels[2] = { left.data(), right.data() };
        size_t nextKey = 0;
        for (int64_t start = 0; start < performance.length;)
        {
            const int n = static_cast<int> (std::min<int64_t> (cutting.nextBlock(), performance.length - start));

            EventList in, out;
            for (; nextKey < performance.keys.size() && performance.keys[nextKey].time < start + n; ++nextKey)
            {
                const auto& key = performance.keys[nextKey];
                sv::Event e {};
                e.sampleOffset = static_cast<Steinberg::int32> (key.time - start);
                if (key.on)
                {
                    e.type = sv::Event::kNoteOnEvent;
                    e.noteOn.pitch = static_cast<Steinberg::int16> (key.note);
                    e.noteOn.velocity = 0.8f;
                    e.noteOn.noteId = -1;
                }
                else
                {
                    e.type = sv::Event::kNoteOffEvent;
                    e.noteOff.pitch = static_cast<Steinberg::int16> (key.note);
                    e.noteOff.noteId = -1;
                }
                in.addEvent (e);
            }

            sv::AudioBusBuffers output {};
            output.numChannels = 2;
            output.channelBuffers32 = channels;
            sv::ProcessData data {};
            data.processMode = sv::kRealtime;
            data.symbolicSampleSize = sv::kSample32;
            data.numSamples = n;
            data.numOutputs = 1;
            data.outputs = &output;
            data.inputEvents = &in;
            data.outputEvents = &out;
            EXPECT_EQ (processor->process (data), Steinberg::kResultOk);

            Steinberg::int32 previous = 0;
            for (const auto& e : out.events)
            {
                EXPECT_GE (e.sampleOffset, 0) << "block at " << start << " of " << n;
                EXPECT_LT (e.sampleOffset, n) << "block at " << start << " of " << n;
                EXPECT_GE (e.sampleOffset, previous) << "block at " << start << " of " << n << ": an event before one already sent";
                previous = e.sampleOffset;
                if (e.type == sv::Event::kNoteOnEvent)
                    heard.push_back ({ start + e.sampleOffset, true, e.noteOn.pitch });
                else if (e.type == sv::Event::kNoteOffEvent)
                    heard.push_back ({ start + e.sampleOffset, false, e.noteOff.pitch });
                else
                    ADD_FAILURE() << "unexpected event type " << e.type;
            }
            start += n;
        }
        processor->release();
        plugin->releaseResources();
        return heard;
    }

    static sv::IComponent* componentOf (juce::AudioPluginInstance& plugin)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
            sv::IComponent* component = nullptr;
        } visitor;
        plugin.getExtensions (visitor);
        return visitor.component;
    }

    static juce::PluginDescription* description;
};

juce::PluginDescription* HostedMidiOutput::description = nullptr;
} // namespace

// Every event the instrument sends lies inside its block and after the one sent before it,
// whatever the block size and wherever the host cuts its cycles; and the notes timed to the
// sample land on the same samples in every cutting.
TEST_F (HostedMidiOutput, NotesSentToTheHostAreInOrderInsideTheirBlockForEveryBlockSize)
{
    const auto onsets = [] (const std::vector<NoteOut>& notes) {
        std::vector<int64_t> times;
        for (const auto& n : notes)
            if (n.on)
                times.push_back (n.time);
        return times;
    };
    for (const auto& performance : performances())
    {
        std::vector<int64_t> firstOnsets;
        for (const auto& cutting : cuttings())
        {
            const auto heard = play (performance, cutting);
            ASSERT_GE (heard.size(), 8u) << performance.name << ", " << cutting.name << ": too few notes to tell anything";
            if (firstOnsets.empty())
                firstOnsets = onsets (heard);
            else if (performance.onsetsTimedToTheSample)
            {
                EXPECT_EQ (onsets (heard), firstOnsets) << performance.name << ", " << cutting.name;
            }
        }
    }
}
