// scripts/package: the Debian package, its control data and its contents, played in the hosts.
#include "install/InstallLayout.h"
#include "install/InstallRun.h"

#include <gtest/gtest.h>

using namespace installtest;

namespace
{
// Reads one control field of the package through dpkg-deb; the output is trimmed because it ends
// in a newline, which would make every equality check below fail.
juce::String field (const juce::File& deb, const juce::String& name)
{
    return run ({ "dpkg-deb", "--field", deb.getFullPathName(), name }).output.trim();
}
} // namespace

TEST (DebianPackage, BuildsWithItsDependenciesAndItsUnpackedPlugInsPlay)
{
    const ScratchFolder out;
    const auto built = runPackage (out.get());
    ASSERT_EQ (built.exitCode, 0) << built.output;
    const auto deb = out.get().getChildFile ("torval16_0.9.15_amd64.deb");
    ASSERT_TRUE (deb.existsAsFile()) << built.output;
    // The package must be the only entry left in the output folder, so any intermediate build file
    // left beside it fails this count.
    EXPECT_EQ (out.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "only the package is left";

    const auto info = run ({ "dpkg-deb", "--info", deb.getFullPathName() });
    ASSERT_EQ (info.exitCode, 0) << info.output;
    // The leading newline and space match a Depends line of the indented control paragraph, not
    // the word appearing elsewhere in the info output.
    EXPECT_TRUE (info.output.contains ("\n Depends: ")) << info.output;

    EXPECT_EQ (field (deb, "Package"), "torval16");
    EXPECT_EQ (field (deb, "Version"), "0.9.15");
    EXPECT_EQ (field (deb, "Architecture"), "amd64");
    EXPECT_EQ (field (deb, "Section"), "sound");
    EXPECT_TRUE (field (deb, "Description").startsWith ("six-voice chord synthesizer"));
    juce::StringArray depends;
    // Each comma-separated entry is trimmed and cut at its first space, so an entry like "libc6
    // (>= 2.34)" is kept as "libc6" and version constraints are ignored.
    for (const auto& dependency : juce::StringArray::fromTokens (field (deb, "Depends"), ",", ""))
        depends.add (dependency.trim().upToFirstOccurrenceOf (" ", false, false));
    // Found in the binaries by dpkg-shlibdeps, and the X11 libraries the windowing code opens.
    for (const auto* library : { "libc6", "libstdc++6", "libasound2", "libfreetype6", "libx11-6", "libxext6",
                                 "libxrandr2", "libxinerama1", "libxcursor1" })
        EXPECT_TRUE (depends.contains (library)) << library << " missing from: " << field (deb, "Depends");

    // Owned by root, programs executable, everything else readable.
    const auto listing = run ({ "dpkg-deb", "--contents", deb.getFullPathName() });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    juce::StringArray entries;
    entries.addLines (listing.output);
    entries.removeEmptyStrings();
    // Every non-empty line of the contents listing must show root as both owner and group.
    for (const auto& entry : entries)
        EXPECT_TRUE (entry.contains (" root/root ")) << entry;

    const ScratchFolder unpacked;
    const auto extracted = run ({ "dpkg-deb", "-x", deb.getFullPathName(), unpacked.get().getFullPathName() });
    ASSERT_EQ (extracted.exitCode, 0) << extracted.output;
    const auto usr = unpacked.get().getChildFile ("usr");
    juce::StringArray expected;
    // Each expected path is checked for its permissions; as the message notes, a missing file
    // reads as -1.
    for (const auto& [path, permissions] : expectedFiles (kSystemWide))
    {
        EXPECT_EQ (permissionsOf (usr.getChildFile (path)), permissions) << path << " (-1: missing)";
        expected.add (path);
    }
    // Sorted so that the joined list can be compared with filesUnder as one string; any extra,
    // missing or renamed file makes the two differ.
    expected.sort (false);
    EXPECT_EQ (filesUnder (usr).joinIntoString ("\n"), expected.joinIntoString ("\n"));
    EXPECT_EQ (unpacked.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "only usr/";

    for (const auto& binary : { usr.getChildFile ("bin/TORVAL-16"), vst3Library (usr.getChildFile ("lib/vst3")),
                                lv2Library (usr.getChildFile ("lib/lv2")) })
    {
        const auto type = run ({ "file", "--brief", binary.getFullPathName() }).output;
        // "stripped" alone would also match "not stripped", so that phrase is excluded separately.
        EXPECT_TRUE (type.contains ("ELF") && type.contains ("stripped") && ! type.contains ("not stripped"))
            << binary.getFullPathName() << ": " << type;
    }

    expectDesktopEntryStarts (usr.getChildFile ("share/applications/torval16.desktop"), "/usr/bin/TORVAL-16");
    expectIcons (usr.getChildFile ("share"));
    EXPECT_TRUE (usr.getChildFile ("share/doc/torval16/copyright").loadFileAsString().contains ("License: GPL-3+"));

    // Loads the VST3 and LV2 from the unpacked tree and plays them.
    expectBothPlugInsPlay (usr.getChildFile ("lib/vst3"), usr.getChildFile ("lib/lv2"));
}
