// tv16_artgen OUT_DIR: draws the panel images and writes them as PNG files into OUT_DIR.

#include "PanelArtwork.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: tv16_artgen OUT_DIR\n";
        return 2;
    }

    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    juce::StringArray written;
    const bool ok = tv16::art::writePanelArtwork (outDir, written);

    for (const auto& path : written)
        std::cout << path << "\n";

    if (! ok)
    {
        std::cerr << "tv16_artgen: cannot write the images into " << outDir.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
