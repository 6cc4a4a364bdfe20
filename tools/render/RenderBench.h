#pragma once

#include <juce_core/juce_core.h>

namespace tv16::render
{
// Renders the demo and a dense six-voice pattern with chorus, delay and reverb at 44.1 and
// 48 kHz with blocks of 64, 256 and 1024 samples, timing only the processor, and prints the
// real-time factor of each as a table. maxSeconds > 0 shortens every run to that much audio.
void runRenderBench (double maxSeconds);
} // namespace tv16::render
