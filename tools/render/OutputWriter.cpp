/*
 * Writes rendered output to standard output, to an existing stream entry opened in place, or to a
 * new temporary file beside the target that commit() renames over it. The calls go open, any
 * number of writes, finish, then commit. fd and temporaryPath carry the state between these calls,
 * and fd is -1 whenever no descriptor is held. Each failure path shown fills error through
 * failed() and returns false. The destructor removes a temporary file that was never committed, so
 * the target keeps its old contents.
 */
#include "OutputWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tv16::render
{
namespace
{
    // Number of names tried for the temporary file before giving up; each EEXIST collision and
    // each EINTR uses up one try.
    constexpr int kTemporaryNameAttempts = 100;
}

OutputWriter::OutputWriter (const OutputTarget& target, std::function<bool()> stop)
    : where (target), stopRequested (std::move (stop))
{
}

OutputWriter::~OutputWriter()
{
    // Standard output is borrowed, not owned, so it is left open.
    if (fd >= 0 && where.kind() != OutputTarget::Kind::standardOutput)
        ::close (fd);
    // Non-empty only while an uncommitted temporary exists; commit() clears it, so a committed
    // file survives destruction.
    if (! temporaryPath.empty())
        ::unlink (temporaryPath.c_str());
}

bool OutputWriter::failed (const juce::String& what, int err, juce::String& error) const
{
    // An EINTR always reads as "interrupted"; any other error appends the lowercased system
    // message to the given prefix.
    const auto reason = err == EINTR ? juce::String ("interrupted") : what + juce::String (std::strerror (err)).toLowerCase();
    error = "cannot write " + where.shownName() + ": " + reason;
    return false;
}

bool OutputWriter::interrupted (int err) const
{
    // True only when a signal interrupted the call and a stop callback exists and asks to stop;
    // without a callback an EINTR is always retried.
    return err == EINTR && stopRequested != nullptr && stopRequested();
}

bool OutputWriter::open (juce::String& error)
{
    switch (where.kind())
    {
        case OutputTarget::Kind::standardOutput:
            fd = STDOUT_FILENO;
            return true;

        case OutputTarget::Kind::stream:
            // No O_CREAT and no O_TRUNC: the entry is written as it is, never made anew.
            for (;;)
            {
                fd = ::open (where.path().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
                if (fd >= 0)
                    break;
                // A non-EINTR error fails at once; an EINTR retries the open unless the stop
                // callback says to give up.
                if (errno != EINTR || interrupted (errno))
                    return failed ({}, errno, error);
            }
            // What was opened is what was looked at, not a file put in its place since.
            {
                struct stat opened {};
                // The descriptor's device and inode must match the identity recorded in the
                // target, otherwise the descriptor is dropped and fd goes back to -1.
                if (::fstat (fd, &opened) != 0 || opened.st_dev != where.identity().device
                    || opened.st_ino != where.identity().inode)
                {
                    ::close (fd);
                    fd = -1;
                    error = "cannot write " + where.shownName() + ": it was replaced while being opened";
                    return false;
                }
            }
            return true;

        case OutputTarget::Kind::replacedFile:
        {
            // A new file of our own beside the target (O_EXCL: never one that someone else made).
            const auto slash = where.path().find_last_of ('/');
            // Example: out/song.wav gives the prefix out/.song.wav.; with no slash, npos + 1 wraps
            // to 0, so song.wav gives .song.wav. in the working directory.
            const auto prefix = where.path().substr (0, slash + 1) + "." + where.path().substr (slash + 1) + ".";
            juce::Random random;
            for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt)
            {
                const auto candidate = prefix + juce::String::toHexString (random.nextInt64()).toStdString() + ".tmp";
                fd = ::open (candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
                if (fd >= 0)
                {
                    temporaryPath = candidate;
                    return true;
                }
                // EEXIST and EINTR both move on to a new random name; any other error ends the
                // attempt.
                if (errno != EEXIST && errno != EINTR)
                    return failed ({}, errno, error);
            }
            return failed ("no free temporary name: ", EEXIST, error);
        }
    }
    return false;
}

bool OutputWriter::write (const void* data, size_t size, juce::String& error)
{
    if (fd < 0)
        return false;
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0)
    {
        const auto written = ::write (fd, bytes, size);
        if (written < 0)
        {
            // A short write advances bytes and shrinks size, so the loop ends only when every byte
            // is accepted or an error stops it.
            if (errno == EINTR && ! interrupted (errno))
                continue;
            return failed ({}, errno, error);
        }
        bytes += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}

bool OutputWriter::finish (juce::String& error)
{
    if (fd < 0)
        return false;
    if (where.kind() == OutputTarget::Kind::standardOutput)
    {
        // Standard output is not closed; resetting fd only marks the writer as finished.
        fd = -1;
        return true;
    }
    // The new contents are on the disk before the rename makes them the file.
    if (where.kind() == OutputTarget::Kind::replacedFile && ::fsync (fd) != 0)
    {
        const int err = errno;
        ::close (fd);
        fd = -1;
        return failed ({}, err, error);
    }
    // The close result is checked in every case, but an EINTR from close counts as success.
    const int closed = ::close (fd);
    fd = -1;
    if (closed != 0 && errno != EINTR)
        return failed ({}, errno, error);
    return true;
}

bool OutputWriter::commit (juce::String& error)
{
    if (where.kind() != OutputTarget::Kind::replacedFile)
        return true;
    // finish() must have run (fd is -1) and open() must have made a temporary, otherwise there is
    // nothing to rename.
    if (fd >= 0 || temporaryPath.empty())
        return false;
    if (::rename (temporaryPath.c_str(), where.path().c_str()) != 0)
        return failed ("could not move the finished file into place: ", errno, error);
    temporaryPath.clear();
    committed = true;
    return true;
}

void OutputWriter::removeCommitted()
{
    // Only the target path is removed, and only after a successful commit().
    if (committed)
        ::unlink (where.path().c_str());
    committed = false;
}
} // namespace tv16::render
