#pragma once

// Each test gets its own empty HOME, so the documents folder, the preset folder and the
// factory bank it installs are private to that test and the real user's files stay untouched.
#include "processor/TV16Processor.h"
#include "state/PresetLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace tv16::test
{

class FreshHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* old = std::getenv ("HOME"))
            previousHome = old;
        std::string base = "/tmp";
        if (const char* tmp = std::getenv ("TMPDIR"); tmp != nullptr && *tmp != '\0')
            base = tmp;
        std::string pattern = base + "/tv16-state-XXXXXX";
        ASSERT_NE (mkdtemp (pattern.data()), nullptr);
        home = juce::File (pattern);
        setenv ("HOME", pattern.c_str(), 1);
        ASSERT_FALSE (home.getChildFile (".config/user-dirs.dirs").exists());
    }

    void TearDown() override
    {
        setenv ("HOME", previousHome.c_str(), 1);
        home.deleteRecursively();
    }

    juce::File documents() const { return home.getChildFile ("Documents"); }
    juce::File presetFolder() const { return documents().getChildFile ("TORVAL-16 Presets"); }

    // Writes a preset file with the given sound values on top of nothing else.
    static juce::File writePreset (const juce::File& file, std::initializer_list<std::pair<const char*, double>> values)
    {
        juce::XmlElement root ("PARAMS");
        for (const auto& [id, value] : values)
        {
            auto* child = root.createNewChildElement ("PARAM");
            child->setAttribute ("id", id);
            child->setAttribute ("value", value);
        }
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (root.writeTo (file));
        return file;
    }

    juce::File home;
    std::string previousHome;
};

inline float valueOf (TV16Processor& p, const char* id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

inline void setValue (TV16Processor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

} // namespace tv16::test
