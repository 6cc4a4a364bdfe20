#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace tv16::art
{

struct ArtworkFile
{
    juce::String fileName;   // e.g. "base.png"
    juce::Image image;
};

// Draws the five panel images from the shared geometry tables. Same pixels on every run.
std::vector<ArtworkFile> renderPanelArtwork();

// PNG bytes of an image (no timestamps or other varying chunks).
juce::MemoryBlock encodePng (const juce::Image& image);

// Draws the images and writes them into dir, creating it if needed. Returns false as soon as
// a file cannot be written; written receives the paths written so far.
bool writePanelArtwork (const juce::File& dir, juce::StringArray& written);

} // namespace tv16::art
