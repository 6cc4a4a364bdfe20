/*
 * Draws a 40-column progress bar on stderr, redrawing the same line with a carriage return and
 * erasing the rest of the line with an escape code. update() does nothing until a second has
 * passed, then redraws at most every 100 ms. clear() and finish() erase the bar, and finish() also
 * stops any further drawing.
 */
#include "ProgressBar.h"

#include "ChordLog.h"

#include <cstdio>
#include <unistd.h>

namespace tv16::render
{
ProgressBar::ProgressBar (bool shouldShow)
    : enabled (shouldShow && isatty (fileno (stderr)) != 0), startMs (juce::Time::getMillisecondCounter())
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update (double fraction, double renderedSeconds, double totalSeconds)
{
    if (! enabled)
        return;
    const auto now = juce::Time::getMillisecondCounter();
    if (now - startMs < 1000 || (visible && now - lastDrawMs < 100))
        return;
    lastDrawMs = now;
    constexpr int width = 40;
    // Example: a fraction of 0.5 fills 20 of the 40 columns and shows 50%.
    const int filled = juce::jlimit (0, width, static_cast<int> (fraction * width + 0.5));
    juce::String bar = juce::String::repeatedString ("#", filled) + juce::String::repeatedString (".", width - filled);
    std::fprintf (stderr, "\r[%s] %3d%%  %s / %s\033[K", bar.toRawUTF8(),
                  juce::jlimit (0, 100, static_cast<int> (fraction * 100.0)),
                  formatTime (renderedSeconds).toRawUTF8(), formatTime (totalSeconds).toRawUTF8());
    std::fflush (stderr);
    visible = true;
}

void ProgressBar::clear()
{
    if (! visible)
        return;
    std::fprintf (stderr, "\r\033[K");
    std::fflush (stderr);
    visible = false;
}

void ProgressBar::finish()
{
    clear();
    enabled = false;
}
} // namespace tv16::render
