#pragma once

// Each test gets its own empty HOME, so the documents folder, the preset folder and the
// factory bank it installs are private to that test and the real user's files stay untouched.
#include "PrivateHome.h"
#include "support/ParameterAccess.h"
#include "processor/TV16Processor.h"
#include "state/PresetLibrary.h"

#include <gtest/gtest.h>

#include <memory>

namespace tv16::test
{

class FreshHome : public ::testing::Test
{
protected:
    void SetUp() override
    {
        privateHome = std::make_unique<PrivateHome> ("tv16-state");
        home = juce::File (privateHome->path());
        ASSERT_FALSE (home.getChildFile (".config/user-dirs.dirs").exists());
    }

    // The process's own private HOME comes back.
    void TearDown() override { privateHome.reset(); }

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

    std::unique_ptr<PrivateHome> privateHome;
    juce::File home;
};

} // namespace tv16::test
