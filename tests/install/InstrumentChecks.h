#pragma once

// What every installed copy of the instrument must do in a host, whatever its format.

#include "install/HostedInstrument.h"

namespace installtest
{
// Identity, the 49 parameters at their defaults, the 128 programs by name, a state round trip and a D minor
// chord on key 62 (D4 F4 A4 and A5 on the MIDI output, audible and finite audio), checked
// against the instrument built into the test. Reports failures through GoogleTest.
void expectPlaysLikeTheInstrument (HostedInstrument& hosted);
} // namespace installtest
