#pragma once

#include "OutputTarget.h"

#include <functional>
#include <string>

namespace tv16::render
{
// Writes one output to its target. A replaced file is written to a new file beside it and only
// renamed over it by commit(), so until then (and after any failure) the old file is untouched
// and the new one is removed. A stream is written in order as the bytes come.
class OutputWriter
{
public:
    // stopRequested is asked when a blocking open or write is interrupted by a signal: true gives
    // up with "interrupted", false carries on waiting.
    OutputWriter (const OutputTarget& target, std::function<bool()> stopRequested);
    ~OutputWriter();

    OutputWriter (const OutputWriter&) = delete;
    OutputWriter& operator= (const OutputWriter&) = delete;

    // A FIFO's open waits for its reader.
    bool open (juce::String& error);
    bool write (const void* data, size_t size, juce::String& error);
    // Everything written is on the disk (a replaced file) or handed to the stream.
    bool finish (juce::String& error);
    // Renames the finished file over the target; nothing to do for a stream.
    bool commit (juce::String& error);
    // Removes a committed file again (when a later output fails); a stream cannot be taken back.
    void removeCommitted();

    const OutputTarget& target() const noexcept { return where; }

private:
    bool failed (const juce::String& what, int err, juce::String& error) const;
    bool interrupted (int err) const;

    OutputTarget where;
    std::function<bool()> stopRequested;
    int fd = -1;
    std::string temporaryPath;  // a replaced file's new contents until commit()
    bool committed = false;
};
} // namespace tv16::render
