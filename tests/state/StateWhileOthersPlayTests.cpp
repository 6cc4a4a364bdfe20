// Another thread acts while a preset or a state is being applied: what it did must survive.
// Each test makes that other thread act inside the window, deterministically, from a listener
// that the rewrite itself calls: no sleeps, no luck.
#include "processor/ParameterIds.h"
#include "state/StateDocument.h"
#include "state/StateTestSupport.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

using tv16::test::FreshHome;
using tv16::test::PerformanceRig;
using tv16::test::plainValue;
using tv16::test::setPlain;
namespace pid = tv16::pid;

namespace
{
// Runs an action on another thread, and waits for it, the first time a parameter changes on
// this thread: that moment lies inside the rewrite that changes it.
class OnFirstChange : private juce::AudioProcessorParameter::Listener
{
public:
    OnFirstChange (TV16Processor& p, std::function<void()> actionIn)
        : processor (p), action (std::move (actionIn)), owner (std::this_thread::get_id())
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener (this);
    }
    ~OnFirstChange() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener (this);
    }

    bool fired = false;

private:
    void parameterValueChanged (int, float) override
    {
        if (fired || std::this_thread::get_id() != owner)
            return;
        fired = true;
        std::thread other (action);
        other.join();
    }
    void parameterGestureChanged (int, bool) override {}

    TV16Processor& processor;
    std::function<void()> action;
    std::thread::id owner;
};

std::unique_ptr<juce::XmlElement> document (std::initializer_list<std::pair<const char*, double>> values)
{
    auto root = std::make_unique<juce::XmlElement> ("PARAMS");
    for (const auto& [id, value] : values)
    {
        auto* child = root->createNewChildElement ("PARAM");
        child->setAttribute ("id", id);
        child->setAttribute ("value", value);
    }
    return root;
}

class StateWhileOthersPlay : public FreshHome
{
};
} // namespace

TEST_F (StateWhileOthersPlay, AKeptSettingTheHostMovesWhileAPresetLoadsKeepsTheHostsValue)
{
    // The preset lists the kept "strum" after the cutoff, so the other thread's change falls
    // between the moment its old value was read and the moment it would be written back.
    TV16Processor p;
    setPlain (p, pid::strum, 2);
    OnFirstChange hostMoves (p, [&p] { setPlain (p, pid::strum, 9); });

    p.applyPreset (*document ({ { pid::vcfFreq, 21.0 }, { pid::strum, 5.0 }, { pid::vcaLevel, 40.0 } }));

    ASSERT_TRUE (hostMoves.fired);
    EXPECT_EQ (plainValue (p, pid::strum), 9);
    EXPECT_EQ (plainValue (p, pid::vcfFreq), 21);
    EXPECT_EQ (plainValue (p, pid::vcaLevel), 40);
}

TEST_F (StateWhileOthersPlay, ASettingAStateLeavesAloneKeepsWhatThePanelSetMeanwhile)
{
    // Parameters a document does not name keep their values, including one set meanwhile.
    TV16Processor p;
    setPlain (p, pid::delTime, 10);
    OnFirstChange panelMoves (p, [&p] { setPlain (p, pid::delTime, 99); });

    p.setFullState (*document ({ { pid::vcfFreq, 21.0 } }));

    ASSERT_TRUE (panelMoves.fired);
    EXPECT_EQ (plainValue (p, pid::delTime), 99);
}

TEST_F (StateWhileOthersPlay, AStateNamingASettingStillSetsIt)
{
    // Only the values a document passes on are given back; the ones it names are its own.
    TV16Processor p;
    OnFirstChange hostMoves (p, [&p] { setPlain (p, pid::vcaLevel, 99); });

    p.setFullState (*document ({ { pid::vcfFreq, 21.0 }, { pid::vcaLevel, 40.0 } }));

    ASSERT_TRUE (hostMoves.fired);
    EXPECT_EQ (plainValue (p, pid::vcaLevel), 40);
}

TEST_F (StateWhileOthersPlay, HoldOnAModifierLatchedWhileAProgramLoadsStaysLatched)
{
    // Block 32 at 48 kHz, Hold on: program change 5, then the "7" modifier (note 50) pressed and
    // released while the program loads, then D (62) played. D minor seventh must sound.
    PerformanceRig rig (48000.0, 32);
    rig.set (pid::plateHold, 1);
    rig.programChange (5, 100 * 25);
    rig.play (101 * 25);
    ASSERT_EQ (rig.processor.pendingProgram.load(), 5);

    // The audio thread plays on while the message thread loads the preset.
    OnFirstChange audioPlays (rig.processor, [&rig] {
        rig.noteOn (50, 100, 228 * 25);
        rig.noteOff (50, 248 * 25);
        rig.play (250 * 25 - rig.now());
    });
    rig.processor.handleUpdateNowIfNeeded();
    ASSERT_TRUE (audioPlays.fired);

    const int seventh = 1 << 2;  // note 50, the modifier octave's third key, is "7"
    EXPECT_EQ (rig.processor.latchedMods[2].load() & seventh, seventh);

    rig.noteOn (62, 100, 1600 * 25);
    rig.noteOff (62, 2200 * 25);
    rig.play (2300 * 25 - rig.now());
    auto played = rig.notesOnSince (1600 * 25);
    std::sort (played.begin(), played.end());
    const auto expected = rig.chordFor (62, seventh);
    EXPECT_EQ (played, std::vector<int> (expected.begin(), expected.end()));
}

TEST_F (StateWhileOthersPlay, AHostRestoreDiscardsAProgramAskedForBeforeIt)
{
    PerformanceRig rig;
    rig.set (pid::vcfFreq, 17);
    juce::MemoryBlock saved;
    rig.processor.getStateInformation (saved);

    rig.programChange (5);
    rig.playBlock (rig.blockSize);
    ASSERT_EQ (rig.processor.pendingProgram.load(), 5);

    rig.processor.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    rig.processor.handleUpdateNowIfNeeded();

    EXPECT_EQ (rig.get (pid::vcfFreq), 17);
    EXPECT_EQ (rig.processor.presetNameNow(), "INIT");
}

TEST_F (StateWhileOthersPlay, AProgramTheHostChoosesIsInPlaceWhenTheCallReturns)
{
    TV16Processor p;
    const auto sixth = tv16PresetList (presetFolder())[5];
    const auto preset = tv16::parseDocumentFile (sixth);
    ASSERT_NE (preset, nullptr);

    p.setCurrentProgram (5);

    EXPECT_EQ (p.getCurrentProgram(), 5);
    EXPECT_EQ (p.presetNameNow(), sixth.getFileNameWithoutExtension());
    EXPECT_EQ (p.pendingProgram.load(), -1);
    EXPECT_EQ (plainValue (p, pid::vcfFreq), (float) preset->getChildByAttribute ("id", pid::vcfFreq)->getDoubleAttribute ("value"));
}
