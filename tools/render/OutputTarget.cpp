/*
 * Decides, before anything is written, where an output name leads and how it must be written.
 * resolve treats "-" as standard output and an existing FIFO or character device as a stream. An
 * existing regular file or a free name becomes a file to replace, with symlinks followed to the
 * real target. Each result carries a FileIdentity that can be compared with those from identityOf
 * and identityOfStandardOutput. For an existing entry the identity is its device and inode; for a
 * new one it is the folder's plus the name.
 */
#include "OutputTarget.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tv16::render
{
namespace
{
    // As the kernel allows in one path lookup.
    constexpr int kMaxSymlinkHops = 40;

    // missingName stays empty for an existing entry; for a name to be created, st is the folder's.
    FileIdentity identityFrom (const struct stat& st, const std::string& missingName = {})
    {
        return { st.st_dev, st.st_ino, missingName };
    }

    // Expects an absolute path: "/a" gives "/" and "/a/b" gives "/a".
    std::string folderOf (const std::string& absolutePath)
    {
        const auto slash = absolutePath.find_last_of ('/');
        return slash == 0 ? std::string ("/") : absolutePath.substr (0, slash);
    }

    std::string nameOf (const std::string& absolutePath)
    {
        return absolutePath.substr (absolutePath.find_last_of ('/') + 1);
    }

    // Returns empty when realpath fails, leaving realpath's errno for the caller.
    std::string realPathOf (const std::string& path)
    {
        char* real = ::realpath (path.c_str(), nullptr);
        if (real == nullptr)
            return {};
        std::string result (real);
        std::free (real);
        return result;
    }

    juce::String systemReason (int err)
    {
        return juce::String (std::strerror (err)).toLowerCase();
    }

    const char* whyNotWritable (mode_t mode)
    {
        if (S_ISDIR (mode))
            return "it is a directory";
        if (S_ISSOCK (mode))
            return "it is a socket";
        if (S_ISBLK (mode))
            return "it is a block device";
        return "it is not a regular file, a FIFO or a character device";
    }
} // namespace

bool identityOf (const juce::String& path, FileIdentity& out)
{
    struct stat st {};
    if (::stat (path.toRawUTF8(), &st) != 0)
        return false;
    out = identityFrom (st);
    return true;
}

bool identityOfStandardOutput (FileIdentity& out)
{
    struct stat st {};
    if (::fstat (STDOUT_FILENO, &st) != 0)
        return false;
    out = identityFrom (st);
    return true;
}

bool OutputTarget::resolve (const juce::String& name, const juce::File& workingDirectory, OutputTarget& out,
                            juce::String& error)
{
    OutputTarget t;
    if (name == "-")
    {
        t.how = Kind::standardOutput;
        t.shown = "standard output";
        if (! identityOfStandardOutput (t.id))
        {
            error = "cannot write to standard output: it is closed";
            return false;
        }
        out = t;
        return true;
    }

    t.shown = workingDirectory.getChildFile (name).getFullPathName();
    const auto refuse = [&] (const juce::String& why)
    {
        error = "cannot write " + t.shownName() + ": " + why;
        return false;
    };

    // The kernel resolves the path as given (no tidying of "..", which would be wrong past a symlink).
    const std::string given = name.toStdString();
    if (given.empty())
        return refuse ("the name is empty");
    // A relative name is joined as text, e.g. "out/x.wav" in /home/u gives /home/u/out/x.wav.
    std::string path = given.front() == '/' ? given : workingDirectory.getFullPathName().toStdString() + "/" + given;
    if (path.back() == '/')
        return refuse ("it names a folder, not a file");

    struct stat st {};
    // stat follows symlinks, so st describes the final target.
    if (::stat (path.c_str(), &st) == 0)
    {
        if (S_ISREG (st.st_mode))
        {
            // Renamed over the file itself, so a symlink on the way stays a symlink.
            t.how = Kind::replacedFile;
            // realpath resolves every link and "..", so the rename replaces the target while any
            // link to it remains.
            t.writtenPath = realPathOf (path);
            if (t.writtenPath.empty())
                return refuse (systemReason (errno));
        }
        else if (S_ISFIFO (st.st_mode) || S_ISCHR (st.st_mode))
        {
            t.how = Kind::stream;
            t.writtenPath = path;
        }
        else
            return refuse (whyNotWritable (st.st_mode));
        t.id = identityFrom (st);
    }
    else if (errno == ENOENT)
    {
        // A name still free, or a symlink to one: follow the links by hand to the name that will be created.
        int hops = 0;
        // Each hop reads the link's text. A relative target is taken from the link's own folder,
        // e.g. /d/out pointing to ../x gives /d/../x, which realpath below resolves.
        for (struct stat link {}; ::lstat (path.c_str(), &link) == 0 && S_ISLNK (link.st_mode); ++hops)
        {
            if (hops == kMaxSymlinkHops)
                return refuse (systemReason (ELOOP));
            // st_size is the length of the link text; PATH_MAX is used when it reads 0.
            std::string target (static_cast<size_t> (link.st_size > 0 ? link.st_size : PATH_MAX), '\0');
            const auto length = ::readlink (path.c_str(), target.data(), target.size());
            if (length <= 0)
                return refuse (systemReason (length < 0 ? errno : ENOENT));
            target.resize (static_cast<size_t> (length));
            path = target.front() == '/' ? target : folderOf (path) + "/" + target;
        }
        if (path.back() == '/')
            return refuse ("it names a folder, not a file");

        // The folder must resolve to an existing directory.
        const auto folder = realPathOf (folderOf (path));
        struct stat folderStat {};
        if (folder.empty() || ::stat (folder.c_str(), &folderStat) != 0 || ! S_ISDIR (folderStat.st_mode))
            return refuse ("folder '" + juce::String (folderOf (path)) + "' does not exist");
        t.how = Kind::replacedFile;
        // Avoids "//name" when the folder is the root.
        t.writtenPath = (folder == "/" ? std::string() : folder) + "/" + nameOf (path);
        t.id = identityFrom (folderStat, nameOf (path));
    }
    else
        return refuse (systemReason (errno));

    // Replacing writes a temporary file beside the target, so the folder itself must be writable.
    if (t.how == Kind::replacedFile && ::access (folderOf (t.writtenPath).c_str(), W_OK) != 0)
        return refuse ("folder '" + juce::String (folderOf (t.writtenPath)) + "' is not writable");
    out = t;
    return true;
}
} // namespace tv16::render
