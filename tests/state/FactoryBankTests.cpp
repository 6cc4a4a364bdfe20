// The factory bank as a musician meets it: complete, distinct presets that all sound.
#include "processor/ParameterIds.h"
#include "state/PresetLibrary.h"
#include "state/StateTestSupport.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using tv16::test::FreshHome;
using tv16::test::PerformanceRig;
using tv16::test::plainValue;

namespace
{
// True when the id is one of pid::kKeptIds; soundIds leaves those out of a sound.
bool isKept (const juce::String& id)
{
    for (const auto* kept : tv16::pid::kKeptIds)
        if (id == kept)
            return true;
    return false;
}

// The 33 parameters that make up a sound.
juce::StringArray soundIds (TV16Processor& p)
{
    // The ids come in the processor's parameter order, and NoTwoPresetsShareASound relies on that
    // fixed order to build comparable value vectors.
    juce::StringArray ids;
    for (auto* parameter : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (! isKept (withId->paramID))
                ids.add (withId->paramID);
    return ids;
}

struct Loudness
{
    float peak = 0.0f;
    double rms = 0.0;
    bool finite = true;
    double clippedShare = 0.0;  // samples pushed into the master clipper's knee
};

// Peak, sum of squares and clipped count span both channels. For example one sample of 0.5 on the
// left and one of -0.9 on the right give peak 0.9, rms about 0.728 and clippedShare 0.5.
Loudness measure (const std::vector<float>& left, const std::vector<float>& right)
{
    Loudness l;
    double sum = 0.0;
    size_t clipped = 0;
    for (const auto* channel : { &left, &right })
    {
        for (const float x : *channel)
        {
            // A non-finite sample only clears finite. It adds nothing to peak, sum or clipped, but
            // it is still counted in the divisor through the channel sizes.
            if (! std::isfinite (x))
            {
                l.finite = false;
                continue;
            }
            l.peak = std::max (l.peak, std::abs (x));
            sum += (double) x * x;
            // Only a magnitude strictly above 0.8 counts, so a sample at exactly 0.8 is not
            // clipped.
            clipped += std::abs (x) > 0.8f ? 1 : 0;
        }
    }
    const auto count = (double) (left.size() + right.size());
    l.rms = std::sqrt (sum / count);
    l.clippedShare = (double) clipped / count;
    return l;
}
} // namespace

class FactoryBank : public FreshHome
{
protected:
    // Constructing a processor in the fresh home installs the factory bank, as a first start does,
    // before the presets are listed. That processor is destroyed at the end of SetUp.
    void SetUp() override
    {
        FreshHome::SetUp();
        TV16Processor installer;
        presets = tv16PresetList (presetFolder());
    }

    juce::Array<juce::File> presets;
};

TEST_F (FactoryBank, EveryPresetGivesEverySoundParameterALegalValue)
{
    TV16Processor p;
    const auto ids = soundIds (p);
    // Both counts are pinned, so adding a sound parameter or a factory preset without updating
    // these numbers fails here.
    ASSERT_EQ (ids.size(), 33);
    ASSERT_EQ (presets.size(), 299);

    std::map<juce::String, int> perFolder;
    for (const auto& file : presets)
    {
        const auto name = file.getRelativePathFrom (presetFolder());
        // Counted by the immediate parent folder's name, so the two totals below cover only
        // presets sitting directly in those folders.
        ++perFolder[file.getParentDirectory().getFileName()];
        const auto document = juce::parseXML (file);
        ASSERT_NE (document, nullptr) << name;

        juce::StringArray named;
        for (const auto* child : document->getChildIterator())
        {
            const auto id = child->getStringAttribute ("id");
            auto* parameter = p.parameters.getParameter (id);
            // Every entry, kept parameters included, must name a real parameter; only the sound
            // ids are required to be present.
            ASSERT_NE (parameter, nullptr) << name << ": " << id;
            ASSERT_TRUE (child->hasAttribute ("value")) << name << ": " << id;
            const auto value = (float) child->getDoubleAttribute ("value");
            const auto& range = parameter->getNormalisableRange();
            // A value is legal when snapping it to the parameter's range leaves it unchanged; a
            // value out of range or off the step would move.
            EXPECT_EQ (range.snapToLegalValue (value), value) << name << ": " << id;
            // The text form must end in .0, the same form the save path writes, as in
            // value="12.0".
            EXPECT_TRUE (child->getStringAttribute ("value").endsWith (".0")) << name << ": " << id;
            named.add (id);
        }
        for (const auto& id : ids)
            EXPECT_TRUE (named.contains (id)) << name << " lacks " << id;
    }
    EXPECT_EQ (perFolder["Torval Factory"], 171);
    EXPECT_EQ (perFolder["106 Factory"], 128);
}

TEST_F (FactoryBank, NoTwoPresetsShareASound)
{
    TV16Processor p;
    const auto ids = soundIds (p);
    // The key is the full vector of sound values in soundIds order, with -1.0 for an absent one.
    // Presets that differ only in kept parameters count as the same sound.
    std::map<std::vector<double>, juce::String> seen;
    for (const auto& file : presets)
    {
        const auto document = juce::parseXML (file);
        ASSERT_NE (document, nullptr);
        std::vector<double> sound;
        for (const auto& id : ids)
        {
            double value = -1.0;
            for (const auto* child : document->getChildIterator())
                if (child->getStringAttribute ("id") == id)
                    value = child->getDoubleAttribute ("value");
            sound.push_back (value);
        }
        const auto name = file.getRelativePathFrom (presetFolder());
        // emplace inserts nothing when the vector is already present, and where then points at the
        // first preset that had it.
        const auto [where, added] = seen.emplace (sound, name);
        EXPECT_TRUE (added) << name << " sounds exactly like " << where->second;
    }
}

TEST_F (FactoryBank, InitIsTheSoundOfAFreshInstrument)
{
    TV16Processor fresh, loaded;
    juce::String status;
    ASSERT_TRUE (loadPresetFile (loaded, presetFolder().getChildFile ("Torval Factory/Init.tv16preset"), status));
    EXPECT_EQ (loaded.presetName, "Init");
    for (auto* parameter : fresh.getParameters())
    {
        // The loop covers every parameter, kept ones included, so Init must match a fresh
        // instrument in all of them.
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
        EXPECT_EQ (plainValue (loaded, id.toRawUTF8()), plainValue (fresh, id.toRawUTF8())) << id;
    }
}

TEST_F (FactoryBank, EveryPresetPlaysAHeldCMajorChord)
{
    // Two seconds of C E G held, as plain notes, 48 kHz in 512-sample blocks.
    constexpr double kRmsFloor = 0.008;
    constexpr double kClippedShareLimit = 0.01;
    ASSERT_EQ (presets.size(), 299);

    for (const auto& file : presets)
    {
        const auto name = file.getRelativePathFrom (presetFolder());
        PerformanceRig rig (48000.0, 512);
        rig.set ("key_on", 0.0f);
        juce::String status;
        ASSERT_TRUE (loadPresetFile (rig.processor, file, status)) << name;

        // All three notes are timed at sample 0, so they start together in the first block.
        for (const int note : { 60, 64, 67 })
            rig.noteOn (note, 100, 0);
        rig.playSeconds (2.0);

        const auto l = measure (rig.audio, rig.audioRight);
        // The levels of every preset go into the test report, even when all the expectations pass.
        RecordProperty (name.toStdString(), (juce::String (l.peak, 3) + " peak, " + juce::String (l.rms, 4) + " rms, "
                                             + juce::String (l.clippedShare * 100.0, 2) + "% clipped")
                                                .toStdString());
        EXPECT_TRUE (l.finite) << name;
        // The peak may exceed 1.0, up to 1.2; the clipping limit is judged by clippedShare
        // instead.
        EXPECT_LE (l.peak, 1.2f) << name;
        EXPECT_GT (l.rms, kRmsFloor) << name << " is nearly silent";
        EXPECT_LT (l.clippedShare, kClippedShareLimit) << name << " drives the output clipper hard";
    }
}
