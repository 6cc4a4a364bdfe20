// Every test process gets its own empty HOME, so nothing a test does reaches the real user's
// documents or settings, and parallel test processes never share a preset folder.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

int main (int argc, char** argv)
{
    std::string base = "/tmp";
    if (const char* tmp = std::getenv ("TMPDIR"); tmp != nullptr && *tmp != '\0')
        base = tmp;
    std::string pattern = base + "/tv16-home-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        return 2;
    setenv ("HOME", pattern.c_str(), 1);
    unsetenv ("XDG_DOCUMENTS_DIR");
    unsetenv ("XDG_CONFIG_HOME");

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI framework;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    juce::File (pattern).deleteRecursively();
    return result;
}
