// tv16_icongen OUT_DIR: draws the desktop icons from the panel image and writes
// torval16-48.png and torval16-256.png into OUT_DIR.

#include "IconArtwork.h"

#include <BinaryData.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // Exactly one argument, the output folder, is taken; a wrong count exits with 2, apart from
    // the 1 used for any creation or write failure.
    if (argc != 2)
    {
        std::cerr << "usage: tv16_icongen OUT_DIR\n";
        return 2;
    }

    const auto panel = juce::ImageCache::getFromMemory (BinaryData::base_png, BinaryData::base_pngSize);
    // A relative OUT_DIR is resolved against the working directory, while an absolute one is used
    // as it stands.
    const auto outDir = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    if (! outDir.createDirectory())
    {
        std::cerr << "tv16_icongen: cannot create " << outDir.getFullPathName() << "\n";
        return 1;
    }

    for (const int size : { tv16::icon::kSmallSize, tv16::icon::kLargeSize })
    {
        // drawIcon returns an invalid image for a missing or too small panel, which the check
        // below reports as a write failure.
        const auto icon = tv16::icon::drawIcon (panel, size);
        const auto file = outDir.getChildFile ("torval16-" + juce::String (size) + ".png");
        juce::MemoryOutputStream png;
        // The first failing step stops the run; an icon already written stays on disk.
        if (! icon.isValid() || ! juce::PNGImageFormat().writeImageToStream (icon, png)
            || ! file.replaceWithData (png.getData(), png.getDataSize()))
        {
            std::cerr << "tv16_icongen: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
