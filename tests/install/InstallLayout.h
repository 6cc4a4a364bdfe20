#pragma once

// What an installation of TORVAL-16 looks like on disk, and the checks that go with it.

#include <juce_core/juce_core.h>

#include <vector>

namespace installtest
{
// Folders relative to the install target (the home folder, or the prefix).
struct Layout
{
    juce::String vst3, lv2, bin, data, doc;   // doc empty: no licence file
    juce::String record;                      // where scripts/install keeps its record
};

inline const Layout kPerUser { ".vst3", ".lv2", ".local/bin", ".local/share", "", ".local/share/torval16" };
inline const Layout kSystemWide { "lib/vst3", "lib/lv2", "bin", "share", "share/doc/torval16", "share/torval16" };

struct ExpectedFile
{
    juce::String path;   // relative to the install target
    int permissions = 0;
};

// The files one install puts in place: the built VST3 and LV2 bundles file by file, the
// programs, the desktop entry, the icons and, system-wide, the licence.
std::vector<ExpectedFile> expectedFiles (const Layout& layout);

// The two files scripts/install keeps about an install.
juce::StringArray recordFiles (const Layout& layout);

// The shared object inside an installed bundle.
juce::File vst3Library (const juce::File& vst3Folder);
juce::File lv2Library (const juce::File& lv2Folder);

// Each expected file with its permissions, the recorded manifest listing exactly those files,
// and nothing else under the target but the record and what was there before.
void expectInstalled (const juce::File& target, const Layout& layout, const juce::StringArray& alreadyThere);

// The desktop entry passes desktop-file-validate and starts this program with the icon.
void expectDesktopEntryStarts (const juce::File& entry, const juce::String& expectedExec);

// The icons are 48 and 256 pixel PNG images.
void expectIcons (const juce::File& dataFolder);

// The VST3 and the LV2 in these folders load in the framework's hosts and play like the
// instrument, and what the hosts loaded is these files.
void expectBothPlugInsPlay (const juce::File& vst3Folder, const juce::File& lv2Folder);
} // namespace installtest
