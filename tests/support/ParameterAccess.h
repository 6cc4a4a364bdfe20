#pragma once

// A parameter in its own units: a fader's 0..127, a choice's index, a switch's 0 or 1.
#include "processor/TV16Processor.h"

namespace tv16::test
{

// Sets it through the host's path, so that listeners, the panel and the host hear of it.
// Throws for an id the instrument does not have.
void setPlain (TV16Processor& processor, const char* id, float value);

// Its value as the audio thread reads it. Throws for an id the instrument does not have.
float plainValue (const TV16Processor& processor, const char* id);

} // namespace tv16::test
