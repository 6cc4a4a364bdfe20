#pragma once

// Shared by the panel tests: an instrument with its panel, offscreen renders, synthesized
// mouse gestures and pixel comparisons against the artwork.
#include "editor/TV16Editor.h"
#include "processor/TV16Processor.h"

#include <gtest/gtest.h>

#include <memory>

namespace tv16::test
{

struct PanelRig
{
    PanelRig();
    ~PanelRig();

    juce::Image render();

    void press (int x, int y, bool rightButton = false);
    void pressAt (juce::Point<float> position);
    void drag (int x, int y);
    void release (int x, int y);
    void click (int x, int y);
    void hover (int x, int y);
    void ticks (int count);

    // Normalised and plain values straight from the parameter tree.
    float normalised (const char* id) const;
    float plain (const char* id) const;
    void setPlain (const char* id, float value);

    std::unique_ptr<TV16Processor> processor;
    std::unique_ptr<TV16Editor> editor;
};

// The file browser inside a chooser's dialog, or nullptr.
juce::FileBrowserComponent* findFileBrowser (juce::Component& within);

// Popup menus showing on the desktop now (the panel itself is never put there by these tests),
// and closing them all.
int visibleMenus();
void closeMenus();

// The opaque pixels of a sprite-sheet cell are found on the panel with their top-left at (x, y).
::testing::AssertionResult cellDrawnAt (const juce::Image& panel, const juce::Image& sheet,
                                        juce::Rectangle<int> cell, int x, int y);

// Two images agree pixel for pixel inside an area.
::testing::AssertionResult sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);

// Number of pixels of exactly this colour inside an area.
int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour);

} // namespace tv16::test
