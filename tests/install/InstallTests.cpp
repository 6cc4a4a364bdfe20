// scripts/install, per user and system-wide: where everything lands, that hosts play what was
// installed, and that uninstalling leaves the place as it was.
#include "install/InstallLayout.h"
#include "install/InstallRun.h"

#include <gtest/gtest.h>

using namespace installtest;

TEST (InstallingForOneMusician, PutsPlugInsProgramsAndMenuEntryInTheirHomeAndTakesThemAwayAgain)
{
    // The scratch folder and everything planted in it are removed when the test ends.
    const ScratchFolder scratch;
    // A home folder with a space in its name, and things of the musician's own in the same places.
    const auto home = scratch.get().getChildFile ("Jo Musician");
    // Files the musician owns, placed in the same folders the install writes to; they must stay
    // through both install and uninstall.
    const juce::StringArray theirs { ".vst3/Other.vst3/Contents/x86_64-linux/Other.so",
                                     ".local/bin/their-tool",
                                     ".local/share/applications/their-app.desktop" };
    for (const auto& path : theirs)
        plant (home.getChildFile (path), "theirs");
    // Taken before installing, so the final comparison also covers folders, permissions and sizes.
    const auto before = snapshot (home);

    const auto installed = runInstall ({}, home);
    // ASSERT stops the test here, since every later check needs a finished install.
    ASSERT_EQ (installed.exitCode, 0) << installed.output;

    expectInstalled (home, kPerUser, theirs);
    const auto program = home.getChildFile (".local/bin/TORVAL-16").getFullPathName();
    expectDesktopEntryStarts (home.getChildFile (".local/share/applications/torval16.desktop"), "\"" + program + "\"");
    expectIcons (home.getChildFile (".local/share"));

    const auto removed = runInstall ({ "--uninstall" }, home);
    ASSERT_EQ (removed.exitCode, 0) << removed.output;
    // Equal snapshots mean uninstall removed every file and folder it created and altered nothing
    // of theirs.
    EXPECT_EQ (snapshot (home), before);
}

TEST (InstallingForOneMusician, TheirHostsFindAndPlayTheInstalledVst3AndLv2)
{
    // The scratch folder itself serves as the home.
    const ScratchFolder home;
    const auto installed = runInstall ({}, home.get());
    ASSERT_EQ (installed.exitCode, 0) << installed.output;

    expectBothPlugInsPlay (home.get().getChildFile (".vst3"), home.get().getChildFile (".lv2"));
}

TEST (InstallingSystemWide, PutsEverythingUnderThePrefixWherePlayersFindItAndUninstallLeavesItAsItWas)
{
    const ScratchFolder root;
    const auto usr = root.get().getChildFile ("usr");
    // Other software under usr must survive the install and the uninstall.
    const juce::StringArray others { "lib/vst3/Other.vst3/Contents/x86_64-linux/Other.so",
                                     "share/applications/other.desktop" };
    for (const auto& path : others)
        plant (usr.getChildFile (path), "other");
    // Because the prefix does not exist yet, install must create it and uninstall must remove it
    // for the root snapshot to match.
    const auto prefix = usr.getChildFile ("local");   // not there yet
    const auto before = snapshot (root.get());
    // A separate home, so the test can show the system-wide install writes nothing there.
    const ScratchFolder home;

    const auto installed = runInstall ({ "--prefix", prefix.getFullPathName() }, home.get());
    ASSERT_EQ (installed.exitCode, 0) << installed.output;

    expectInstalled (prefix, kSystemWide, {});
    expectDesktopEntryStarts (prefix.getChildFile ("share/applications/torval16.desktop"),
                              prefix.getChildFile ("bin/TORVAL-16").getFullPathName());
    expectIcons (prefix.getChildFile ("share"));
    EXPECT_TRUE (prefix.getChildFile ("share/doc/torval16/copyright").loadFileAsString().contains ("GPL-3+"));
    EXPECT_EQ (filesUnder (home.get()).size(), 0) << "nothing goes into the home folder";

    // Played from the prefix; the LV2 is reached through HostedInstrument's linked temporary home.
    expectBothPlugInsPlay (prefix.getChildFile ("lib/vst3"), prefix.getChildFile ("lib/lv2"));

    const auto removed = runInstall ({ "--uninstall", "--prefix", prefix.getFullPathName() }, home.get());
    ASSERT_EQ (removed.exitCode, 0) << removed.output;
    EXPECT_EQ (snapshot (root.get()), before);
}

TEST (ReinstallingOverAnOlderInstall, LeavesNothingOfTheOldOneBehind)
{
    const ScratchFolder root;
    const auto prefix = root.get().getChildFile ("opt/torval16");
    const auto before = snapshot (root.get());
    const ScratchFolder home;
    const juce::StringArray toPrefix { "--prefix", prefix.getFullPathName() };
    ASSERT_EQ (runInstall (toPrefix, home.get()).exitCode, 0);

    // What an older version would have left: a program it installed that this version no
    // longer has, a file inside its bundle, and its own desktop entry.
    const auto oldProgram = prefix.getChildFile ("bin/torval16-old");
    plant (oldProgram, "old");
    // Listing the old program in the manifest makes it look like part of the earlier install, so
    // the reinstall must remove it for expectInstalled's exact file set to hold.
    prefix.getChildFile ("share/torval16/install_manifest.txt").appendText ("\n" + oldProgram.getFullPathName() + "\n", false, false, "\n");
    // A stray file inside the bundle, which expectInstalled rejects unless the reinstall clears
    // it.
    plant (prefix.getChildFile ("lib/vst3/TORVAL-16.vst3/Contents/Resources/old-moduleinfo.json"), "{}");
    const auto entry = prefix.getChildFile ("share/applications/torval16.desktop");
    // An outdated desktop entry at the same path, which the reinstall must replace.
    plant (entry, "[Desktop Entry]\nType=Application\nName=TORVAL-16 old\nExec=torval16-old\n");

    const auto reinstalled = runInstall (toPrefix, home.get());
    ASSERT_EQ (reinstalled.exitCode, 0) << reinstalled.output;

    expectInstalled (prefix, kSystemWide, {});
    expectDesktopEntryStarts (entry, prefix.getChildFile ("bin/TORVAL-16").getFullPathName());

    const auto removed = runInstall ({ "--uninstall", "--prefix", prefix.getFullPathName() }, home.get());
    ASSERT_EQ (removed.exitCode, 0) << removed.output;
    EXPECT_EQ (snapshot (root.get()), before);
}

TEST (Uninstalling, WhereNothingWasInstalledTouchesNothingAndSaysSo)
{
    const ScratchFolder root;
    // A file at the program's path with no install record beside it.
    plant (root.get().getChildFile ("bin/TORVAL-16"), "not ours to remove: no record of installing it");
    const auto before = snapshot (root.get());

    // The root serves as both prefix and home.
    const auto removed = runInstall ({ "--uninstall", "--prefix", root.get().getFullPathName() }, root.get());
    // Uninstalling without a record must fail rather than report success.
    EXPECT_NE (removed.exitCode, 0);
    EXPECT_TRUE (removed.output.contains ("no TORVAL-16 installation")) << removed.output;
    // The unrecorded program is left untouched.
    EXPECT_EQ (snapshot (root.get()), before);
}
