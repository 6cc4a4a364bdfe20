/*
 * Describes what one install should put on disk and provides the gtest checks for it.
 * expectedFiles reads the built VST3 and LV2 bundles through filesUnder, so the expected list
 * follows the build, and adds the programs, desktop entry, icons and, when the layout has a doc
 * folder, the licence. expectInstalled checks those files' permissions, the recorded manifest and
 * the complete set of regular files under the target. The remaining checks validate the desktop
 * entry with desktop-file-validate, decode both icons, and load both plug-ins through
 * HostedInstrument.
 */
#include "install/InstallLayout.h"

#include "install/HostedInstrument.h"
#include "install/InstallRun.h"
#include "install/InstrumentChecks.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace installtest
{
namespace
{
const juce::String kVst3Bundle = "TORVAL-16.vst3";
const juce::String kLv2Bundle = "TORVAL-16.lv2";

// Takes a copy and sorts it case-sensitively, so the EXPECT_EQ calls ignore order and still print
// a readable list.
juce::String joined (juce::StringArray lines)
{
    lines.sort (false);
    return lines.joinIntoString ("\n");
}
} // namespace

std::vector<ExpectedFile> expectedFiles (const Layout& layout)
{
    std::vector<ExpectedFile> files;
    // Paths relative to the built bundle; every bundle file is expected to be 0644.
    for (const auto& file : filesUnder (juce::File (TV16_BUILT_VST3_BUNDLE)))
        files.push_back ({ layout.vst3 + "/" + kVst3Bundle + "/" + file, 0644 });
    for (const auto& file : filesUnder (juce::File (TV16_BUILT_LV2_BUNDLE)))
        files.push_back ({ layout.lv2 + "/" + kLv2Bundle + "/" + file, 0644 });
    // The programs are the only entries expected to be executable (0755).
    files.push_back ({ layout.bin + "/TORVAL-16", 0755 });
#if TV16_INSTALLS_RENDER_TOOL
    files.push_back ({ layout.bin + "/torval16-render", 0755 });
#endif
    files.push_back ({ layout.data + "/applications/torval16.desktop", 0644 });
    files.push_back ({ layout.data + "/icons/hicolor/48x48/apps/torval16.png", 0644 });
    files.push_back ({ layout.data + "/icons/hicolor/256x256/apps/torval16.png", 0644 });
    if (layout.doc.isNotEmpty())
        files.push_back ({ layout.doc + "/copyright", 0644 });
    return files;
}

juce::StringArray recordFiles (const Layout& layout)
{
    return { layout.record + "/install_manifest.txt", layout.record + "/created_dirs.txt" };
}

juce::File vst3Library (const juce::File& vst3Folder)
{
    // The architecture folder is fixed as x86_64-linux.
    return vst3Folder.getChildFile (kVst3Bundle + "/Contents/x86_64-linux/TORVAL-16.so");
}

juce::File lv2Library (const juce::File& lv2Folder)
{
    // The LV2 library name is taken from the first .so in the built bundle in sorted order; with
    // none, an empty File is returned, and isLoadedIntoThisProcess then returns false.
    for (const auto& file : filesUnder (juce::File (TV16_BUILT_LV2_BUNDLE)))
        if (file.endsWith (".so"))
            return lv2Folder.getChildFile (kLv2Bundle).getChildFile (file);
    return {};
}

void expectInstalled (const juce::File& target, const Layout& layout, const juce::StringArray& alreadyThere)
{
    juce::StringArray relative, absolute;
    for (const auto& [path, permissions] : expectedFiles (layout))
    {
        // permissionsOf gives -1 for a missing file, hence the note in the message.
        EXPECT_EQ (permissionsOf (target.getChildFile (path)), permissions) << path << " (-1: missing)";
        relative.add (path);
        // The manifest holds absolute paths, so they are built here for the comparison below.
        absolute.add (target.getChildFile (path).getFullPathName());
    }
    for (const auto& path : recordFiles (layout))
        EXPECT_EQ (permissionsOf (target.getChildFile (path)), 0644) << path << " (-1: missing)";

    // Compared as sorted line lists; linesOf drops blank lines, so a trailing newline does not
    // matter.
    EXPECT_EQ (joined (linesOf (target.getChildFile (layout.record + "/install_manifest.txt"))), joined (absolute));

    // The target must hold exactly the expected files, the record files and what was already
    // there; filesUnder counts only regular files, so folders and links are not compared.
    relative.addArray (recordFiles (layout));
    relative.addArray (alreadyThere);
    EXPECT_EQ (joined (filesUnder (target)), joined (relative));
}

void expectDesktopEntryStarts (const juce::File& entry, const juce::String& expectedExec)
{
    const auto validation = run ({ "desktop-file-validate", entry.getFullPathName() });
    EXPECT_EQ (validation.exitCode, 0) << validation.output;
    // An empty output means that warnings also fail the check, not only a non-zero exit.
    EXPECT_TRUE (validation.output.trim().isEmpty()) << validation.output;

    const auto lines = linesOf (entry);
    // contains matches whole lines, so the Exec value must match exactly, quotes included.
    EXPECT_TRUE (lines.contains ("Exec=" + expectedExec)) << entry.loadFileAsString();
    EXPECT_TRUE (lines.contains ("Icon=torval16")) << entry.loadFileAsString();
    EXPECT_TRUE (lines.contains ("Name=TORVAL-16")) << entry.loadFileAsString();
}

void expectIcons (const juce::File& dataFolder)
{
    for (const int size : { 48, 256 })
    {
        const auto file = dataFolder.getChildFile ("icons/hicolor/" + juce::String (size) + "x" + juce::String (size)
                                                   + "/apps/torval16.png");
        juce::FileInputStream in (file);
        // ASSERT returns from the whole function, so the remaining size is not checked.
        ASSERT_TRUE (in.openedOk()) << file.getFullPathName();
        juce::PNGImageFormat png;
        EXPECT_TRUE (png.canUnderstand (in)) << file.getFullPathName();
        // canUnderstand reads the header, so the stream is rewound before decoding.
        in.setPosition (0);
        const auto image = png.decodeImage (in);
        EXPECT_EQ (image.getWidth(), size);
        EXPECT_EQ (image.getHeight(), size);
    }
}

void expectBothPlugInsPlay (const juce::File& vst3Folder, const juce::File& lv2Folder)
{
    {
        juce::String error;
        auto vst3 = HostedInstrument::loadVst3 (vst3Folder.getChildFile (kVst3Bundle), error);
        // An ASSERT failure returns here and skips the LV2 check as well.
        ASSERT_NE (vst3, nullptr) << error;
        // Proves that the host mapped the installed library and not a copy found elsewhere.
        EXPECT_TRUE (isLoadedIntoThisProcess (vst3Library (vst3Folder)));
        EXPECT_EQ (vst3->description().pluginFormatName, "VST3");
        expectPlaysLikeTheInstrument (*vst3);
    }
    {
        juce::String error;
        auto lv2 = HostedInstrument::loadLv2 (lv2Folder, error);
        ASSERT_NE (lv2, nullptr) << error;
        EXPECT_TRUE (isLoadedIntoThisProcess (lv2Library (lv2Folder)));
        EXPECT_EQ (lv2->description().pluginFormatName, "LV2");
        expectPlaysLikeTheInstrument (*lv2);
    }
}
} // namespace installtest
