#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <sys/types.h>

namespace tv16::render
{
// Which file an entry on disk is, however it was named: through a symlink or a hard link it
// is the same device and inode.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::string missingName;  // for a file still to be created: its name, with the folder's identity

    bool operator== (const FileIdentity& other) const
    {
        return device == other.device && inode == other.inode && missingName == other.missingName;
    }
    bool operator!= (const FileIdentity& other) const { return ! (*this == other); }
};

// The identity of an existing entry (symlinks followed); false when there is none.
bool identityOf (const juce::String& path, FileIdentity& out);
// The identity of what standard output is connected to; false when it is closed.
bool identityOfStandardOutput (FileIdentity& out);

// What a name given for an output refers to, found before anything is written.
//  - "-" is standard output, written in order.
//  - An existing FIFO or character device is opened and written in order, never replaced.
//  - A regular file, or a name still free, is replaced as a whole: written beside it under a
//    temporary name, then renamed over it. A symlink is followed, so its target is replaced
//    and the link stays.
// Directories, sockets, block devices and names in missing or unwritable folders are refused.
class OutputTarget
{
public:
    enum class Kind
    {
        replacedFile,
        stream,
        standardOutput
    };

    // On refusal returns false with a one-line reason.
    static bool resolve (const juce::String& name, const juce::File& workingDirectory, OutputTarget& out,
                         juce::String& error);

    Kind kind() const noexcept { return how; }
    // The path written: for a replaced file the one renamed over (symlinks followed), for a
    // stream the one opened.
    const std::string& path() const noexcept { return writtenPath; }
    const FileIdentity& identity() const noexcept { return id; }
    // The name as the user would recognise it in a message: "'/path/out.wav'" or "standard output".
    juce::String shownName() const { return how == Kind::standardOutput ? shown : "'" + shown + "'"; }

private:
    Kind how = Kind::replacedFile;
    std::string writtenPath;
    FileIdentity id;
    juce::String shown;
};
} // namespace tv16::render
