/*
 * Runs the repository's install and package scripts as child processes against the configured
 * build, and inspects folders for the tests. run prefixes /usr/bin/env with NAME=value settings
 * when extra environment is given, merges stdout and stderr, and waits for the exit code;
 * runInstall and runPackage add --no-build and the build folder. ScratchFolder supplies a resolved
 * temporary folder, and snapshot, filesUnder, permissionsOf and linesOf turn folders and files
 * into values that the tests compare.
 */
#include "install/InstallRun.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace installtest
{
juce::File sourceDir()
{
    return juce::File (TV16_SOURCE_DIR);
}

juce::File buildDir()
{
    return juce::File (TV16_BUILD_DIR);
}

RunResult run (const juce::StringArray& command, const juce::StringArray& environment)
{
    juce::StringArray arguments;
    // With no settings, the command starts directly without env.
    if (! environment.isEmpty())
    {
        arguments.add ("/usr/bin/env");
        arguments.addArray (environment);
    }
    arguments.addArray (command);

    RunResult result;
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        // exitCode stays -1, so callers asserting an exit code of 0 fail with this message.
        result.output = "could not start: " + arguments.joinIntoString (" ");
        return result;
    }
    // Output is read before waiting, so a child that writes a lot is not left blocked on a full
    // pipe.
    result.output = process.readAllProcessOutput();
    // -1 waits with no timeout.
    process.waitForProcessToFinish (-1);
    result.exitCode = (int) process.getExitCode();
    return result;
}

RunResult runInstall (const juce::StringArray& arguments, const juce::File& home)
{
    juce::StringArray command { sourceDir().getChildFile ("scripts/install").getFullPathName(),
                                "--no-build", "--build-dir", buildDir().getFullPathName() };
    command.addArray (arguments);
    // HOME is set for each run, so the script treats the given folder as the user's home.
    return run (command, { "HOME=" + home.getFullPathName() });
}

RunResult runPackage (const juce::File& outputFolder)
{
    return run ({ sourceDir().getChildFile ("scripts/package").getFullPathName(),
                  "--no-build", "--build-dir", buildDir().getFullPathName(),
                  outputFolder.getFullPathName() });
}

ScratchFolder::ScratchFolder()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getNonexistentChildFile ("tv16-install-test", "", false))
{
    folder.createDirectory();
    // Paths as the scripts see them, with any link in the temporary folder resolved.
    folder = juce::File (juce::String (fs::canonical (folder.getFullPathName().toStdString()).string()));
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    // Removal errors are ignored, so a folder that cannot be deleted is left behind silently.
    fs::remove_all (folder.getFullPathName().toStdString(), ignored);
}

FolderSnapshot snapshot (const juce::File& root)
{
    FolderSnapshot entries;
    const fs::path base (root.getFullPathName().toStdString());
    std::error_code error;
    // Iteration stops at the first error without reporting it, leaving a partial snapshot.
    for (fs::recursive_directory_iterator it (base, error), end; ! error && it != end; it.increment (error))
    {
        // symlink_status describes a link itself, so links are recorded by their targets and not
        // followed.
        const auto status = it->symlink_status();
        char bits[8];
        // 07777 keeps the setuid, setgid and sticky bits too; mode 0644 prints as "0644".
        std::snprintf (bits, sizeof (bits), "%04o", (unsigned) status.permissions() & 07777u);
        juce::String description;
        if (fs::is_symlink (status))
            description = "link -> " + juce::String (fs::read_symlink (it->path()).string());
        else if (fs::is_directory (status))
            description = "dir " + juce::String (bits);
        else
            description = "file " + juce::String (bits) + " " + juce::String ((juce::int64) fs::file_size (it->path()));
        // Keys are relative to root, so snapshots taken before and after an operation on the same
        // folder compare directly.
        entries[juce::String (fs::relative (it->path(), base).string())] = description;
    }
    return entries;
}

juce::StringArray filesUnder (const juce::File& root)
{
    juce::StringArray files;
    for (const auto& [path, description] : snapshot (root))
        if (description.startsWith ("file"))
            files.add (path);
    files.sort (false);
    return files;
}

int permissionsOf (const juce::File& file)
{
    struct stat info {};
    // lstat reports a link's own mode, not its target's.
    if (lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return (int) (info.st_mode & 07777);
}

juce::StringArray linesOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    // Blank lines are dropped, so blank lines in a file do not count.
    lines.removeEmptyStrings();
    return lines;
}

void plant (const juce::File& file, const juce::String& text)
{
    // Creates any missing parent folders first.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}
} // namespace installtest
