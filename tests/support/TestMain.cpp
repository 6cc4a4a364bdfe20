// Every test process gets its own empty HOME, so nothing a test does reaches the real user's
// documents or settings, and parallel test processes never share a preset folder.
#include "PrivateHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // Outlives the framework, which may still write settings as it shuts down.
    const tv16::PrivateHome home ("tv16-home");

    const juce::ScopedJuceInitialiser_GUI framework;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
