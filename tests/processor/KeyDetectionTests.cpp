// Follow Host Key: the histogram of played notes, the choice of the best major or minor key, and
// the way the choice reaches the parameters (only on the message thread).
#include "processor/ParameterIds.h"
#include "support/PerformanceRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using tv16::test::PerformanceRig;
namespace pid = tv16::pid;

namespace
{
// Blocks of 256 at 48 kHz: detection first runs in the block starting at 24064, the first block
// start more than half a second after 0.
constexpr int64_t kFirstDetectionBlock = 24064;

// Records both notification paths: the tree listener keeps the last value per parameter id, and
// the processor listener counts host-facing change calls per parameter index, so a test can tell
// that a parameter was set and that the host was told exactly once.
struct ParameterSpy : juce::AudioProcessorValueTreeState::Listener, juce::AudioProcessorListener
{
    // A second change to the same id overwrites the stored value, so `count` on this map only
    // shows whether any change arrived.
    void parameterChanged (const juce::String& id, float value) override { treeChanges[id.toStdString()] = value; }
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++hostChanges[index]; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::map<std::string, float> treeChanges;
    std::map<int, int> hostChanges;
};

// Linear search over the processor's parameter list, skipping any entry that is not an
// `AudioProcessorParameterWithID`. It returns -1 when no id matches, and `hostChanges[-1]` then
// reads a default count of 0, so the expectations below fail rather than crash.
int parameterIndex (TV16Processor& p, const char* id)
{
    const auto& params = p.getParameters();
    for (int i = 0; i < params.size(); ++i)
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (params[i]); withId != nullptr && withId->paramID == id)
            return i;
    return -1;
}
} // namespace

// Pitch classes 0, 4 and 7 each get weight 2. E minor also holds E and G, but C major (root 0,
// scale 0) must win. The result is only published through `detectedRoot`/`detectedScale` and a
// pending update, and the parameters move only when the handler runs.
TEST (KeyDetection, CEAndGWithEqualWeightChooseCMajorOverEMinorOnTheMessageThread)
{
    PerformanceRig rig;
    rig.set (pid::keyOn, 0);
    rig.set (pid::keyHost, 1);
    for (int note : { 60, 64, 67, 72, 76, 79 })  // twice each, in one block: equal weight 2
    {
        rig.noteOn (note, 100, 0);
        rig.noteOff (note, 1000);
    }
    // Every block before 24064 ends without detecting, even though the histogram is already
    // filled.
    rig.play (kFirstDetectionBlock);
    EXPECT_EQ (rig.processor.detectedRoot.load(), -1) << "no detection within the first half second";

    // The block starting at 24064 is the one that runs detection.
    rig.playBlock (256);
    EXPECT_EQ (rig.processor.detectedRoot.load(), 0);
    EXPECT_EQ (rig.processor.detectedScale.load(), 0);
    EXPECT_TRUE (rig.processor.isUpdatePending());

    // The audio thread never writes a parameter: D MINOR stays until the handler runs.
    rig.play (48000);
    EXPECT_EQ (rig.get (pid::keyRoot), 2.0f);
    EXPECT_EQ (rig.get (pid::keyScale), 1.0f);

    // The spy is attached only after the audio has run, so it sees nothing but the handler's
    // writes.
    ParameterSpy spy;
    rig.processor.parameters.addParameterListener (pid::keyRoot, &spy);
    rig.processor.parameters.addParameterListener (pid::keyScale, &spy);
    rig.processor.addListener (&spy);
    const auto serial = rig.processor.displaySerial.load();

    // Called directly, as the message thread would, so the assertions below run after the pending
    // update has been applied.
    rig.processor.handleUpdateNowIfNeeded();

    EXPECT_EQ (rig.get (pid::keyRoot), 0.0f);
    EXPECT_EQ (rig.get (pid::keyScale), 0.0f);
    ASSERT_EQ (spy.treeChanges.count (pid::keyRoot), 1u);
    ASSERT_EQ (spy.treeChanges.count (pid::keyScale), 1u);
    EXPECT_EQ (spy.treeChanges[pid::keyRoot], 0.0f);
    EXPECT_EQ (spy.treeChanges[pid::keyScale], 0.0f);
    EXPECT_EQ (spy.hostChanges[parameterIndex (rig.processor, pid::keyRoot)], 1);
    EXPECT_EQ (spy.hostChanges[parameterIndex (rig.processor, pid::keyScale)], 1);
    EXPECT_GT (rig.processor.displaySerial.load(), serial);
    // Once applied, both detected values go back to -1.
    EXPECT_EQ (rig.processor.detectedRoot.load(), -1);
    EXPECT_EQ (rig.processor.detectedScale.load(), -1);
    // The spy is declared after the rig and is destroyed first, so it must be removed from both
    // listener lists before the test ends.
    rig.processor.removeListener (&spy);
    rig.processor.parameters.removeParameterListener (pid::keyRoot, &spy);
    rig.processor.parameters.removeParameterListener (pid::keyScale, &spy);
}

// Current key D minor (2, 1) or D dorian (2, 2). The 1.25 and 1.2 cases bracket the margin by
// which a new key must beat the current one for this C E G set. A tie between relative keys
// resolves to major. If C major is already set and fits, nothing is published.
TEST (KeyDetection, TheBestKeyMustBeatTheCurrentOneClearly)
{
    const struct
    {
        const char* what;
        int root, scale;
        std::map<int, float> weights;  // pitch class -> histogram weight
        int expectedRoot, expectedScale;  // -1: nothing detected
    } cases[] = {
        { "C E G at 1.25 leave D MINOR for C MAJOR", 2, 1, { { 0, 1.25f }, { 4, 1.25f }, { 7, 1.25f } }, 0, 0 },
        { "C E G at 1.2 are not enough", 2, 1, { { 0, 1.2f }, { 4, 1.2f }, { 7, 1.2f } }, -1, -1 },
        { "E G# B choose E MAJOR over G# MINOR", 2, 1, { { 4, 2.0f }, { 8, 2.0f }, { 11, 2.0f } }, 4, 0 },
        { "A C E tie A MINOR with C MAJOR and major comes first", 2, 1, { { 9, 2.0f }, { 0, 2.0f }, { 4, 2.0f } }, 0, 0 },
        { "one D moves D DORIAN to D MAJOR", 2, 2, { { 2, 1.0f } }, 2, 0 },
        { "nothing played keeps D DORIAN", 2, 2, {}, -1, -1 },
        { "the key that already fits best stays", 0, 0, { { 0, 3.0f }, { 4, 3.0f }, { 7, 3.0f } }, -1, -1 },
    };
    for (const auto& c : cases)
    {
        // A fresh rig for each case, so no histogram, detection or pending update carries over.
        PerformanceRig rig;
        rig.set (pid::keyRoot, static_cast<float> (c.root));
        rig.set (pid::keyScale, static_cast<float> (c.scale));
        // The histogram is written only after reaching 24064, and `keyHost` is switched on only
        // then, so the single block played next is the one that detects from exactly these
        // weights.
        rig.play (kFirstDetectionBlock);
        for (const auto& [pc, w] : c.weights)
            rig.processor.keyHistogram[pc] = w;
        rig.set (pid::keyHost, 1);
        rig.playBlock (256);

        EXPECT_EQ (rig.processor.detectedRoot.load(), c.expectedRoot) << c.what;
        EXPECT_EQ (rig.processor.detectedScale.load(), c.expectedScale) << c.what;
        EXPECT_EQ (rig.processor.isUpdatePending(), c.expectedRoot >= 0) << c.what;
        // Clears any queued update, so no case ends with the handler still waiting.
        rig.processor.cancelPendingUpdate();
    }
}

TEST (KeyDetection, WithNothingPlayedNothingChangesAndItListensEveryHalfSecond)
{
    PerformanceRig rig;
    rig.set (pid::keyHost, 1);
    // 144000 samples are 3 s. Detection runs at multiples of 24064: 24064, 48128, 72192, 96256 and
    // 120320. The next point, 144384, lies past the end, so the last run is the fifth.
    rig.play (144000);

    EXPECT_EQ (rig.processor.lastKeyDetect, 5 * kFirstDetectionBlock);  // ran at 24064, 48128, ...
    EXPECT_EQ (rig.processor.detectedRoot.load(), -1);
    EXPECT_FALSE (rig.processor.isUpdatePending());
    EXPECT_EQ (rig.get (pid::keyRoot), 2.0f);
    EXPECT_EQ (rig.get (pid::keyScale), 1.0f);
}

// The E major result (root 4) stays unapplied while a second round finds G (7, 11, 2 gives G
// major). The handler then writes only the newer key.
TEST (KeyDetection, ALaterDetectionReplacesAKeyStillWaitingForTheHandler)
{
    PerformanceRig rig;
    rig.play (kFirstDetectionBlock);
    rig.processor.keyHistogram[4] = rig.processor.keyHistogram[8] = rig.processor.keyHistogram[11] = 3.0f;
    rig.set (pid::keyHost, 1);
    rig.playBlock (256);
    ASSERT_EQ (rig.processor.detectedRoot.load(), 4);

    // All twelve bins are cleared so the E, G# and B weights cannot compete with the new set.
    std::fill (std::begin (rig.processor.keyHistogram), std::end (rig.processor.keyHistogram), 0.0f);
    rig.processor.keyHistogram[7] = rig.processor.keyHistogram[11] = rig.processor.keyHistogram[2] = 3.0f;
    // The rig stands at 24320 after the detecting block, so playing 24064 more samples reaches
    // 48384 and covers the next detection block, which starts at 48128.
    rig.play (kFirstDetectionBlock);
    EXPECT_EQ (rig.processor.detectedRoot.load(), 7);

    rig.processor.handleUpdateNowIfNeeded();
    EXPECT_EQ (rig.get (pid::keyRoot), 7.0f);
    EXPECT_EQ (rig.get (pid::keyScale), 0.0f);
}

// The weight fades as exp(-t / (48000 * 8)), a time constant of 8 s. Its half-life is 8 ln 2 ≈
// 5.545 s, and 266240 / 384000 ≈ 0.693, so a held note's weight of 1 falls to about 0.5.
TEST (KeyDetection, ANotesWeightHalvesInAboutFiveAndAHalfSeconds)
{
    PerformanceRig rig;
    rig.noteOn (60, 100, 0);
    rig.play (266240);  // 5.547 s
    EXPECT_NEAR (rig.processor.keyHistogram[0], std::exp (-266240.0 / (48000.0 * 8.0)), 1e-4);
    EXPECT_NEAR (rig.processor.keyHistogram[0], 0.5, 0.01);
}
