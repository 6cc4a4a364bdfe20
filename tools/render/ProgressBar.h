#pragma once

#include <juce_core/juce_core.h>

namespace tv16::render
{
// A one-line progress bar on stderr. It appears only on a terminal and only once a render has
// run for more than a second, so short renders and logs stay clean.
class ProgressBar
{
public:
    explicit ProgressBar (bool enabled);
    ~ProgressBar();

    void update (double fraction, double renderedSeconds, double totalSeconds);

    // Removes the bar before other output is printed; the next update draws it again.
    void clear();
    void finish();

private:
    bool enabled;
    bool visible = false;
    juce::uint32 startMs;
    juce::uint32 lastDrawMs = 0;
};
} // namespace tv16::render
