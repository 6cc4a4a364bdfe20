#pragma once

// Running the install and package scripts against the test's build, and looking at folders.

#include <juce_core/juce_core.h>

#include <map>

namespace installtest
{
// The checkout and the build the tests install from.
juce::File sourceDir();
juce::File buildDir();

struct RunResult
{
    int exitCode = -1;
    juce::String output;   // standard output and error together, for failure messages
};

// Runs a program to its end, with extra environment settings ("NAME=value") on top of ours.
RunResult run (const juce::StringArray& command, const juce::StringArray& environment = {});

// scripts/install and scripts/package on the test's build, without building first.
RunResult runInstall (const juce::StringArray& arguments, const juce::File& home);
RunResult runPackage (const juce::File& outputFolder);

// A fresh folder, removed with everything in it when the test ends.
class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    const juce::File& get() const noexcept { return folder; }

private:
    juce::File folder;
};

// Every entry under a folder (links not followed): relative path -> kind, permission bits,
// size or link target. Two equal snapshots mean nothing was added, removed or altered.
using FolderSnapshot = std::map<juce::String, juce::String>;
FolderSnapshot snapshot (const juce::File& root);

// The relative paths of the regular files under a folder.
juce::StringArray filesUnder (const juce::File& root);

// Permission bits (e.g. 0755), or -1 when the file does not exist.
int permissionsOf (const juce::File& file);

juce::StringArray linesOf (const juce::File& file);

// Creates a file (and its folders) holding the given text.
void plant (const juce::File& file, const juce::String& text);
} // namespace installtest
