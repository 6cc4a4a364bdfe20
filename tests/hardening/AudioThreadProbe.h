#pragma once

// Sees every allocation and every lock a thread takes while it is being probed, each with the
// call stack it came from. The allocator, the pthread lock and wait functions and JUCE's spin
// lock are wrapped at link time (see CMakeLists.txt), so calls from the framework count as well
// as calls from our code; the program's own operator new (tv16_counted_allocation) calls the
// wrapped malloc.
#include <cstddef>
#include <string>
#include <vector>

namespace tv16::test
{

struct ProbeEvent
{
    enum class Kind
    {
        allocation,
        mutexLock,
        spinLock,
        wait,
    };

    Kind kind = Kind::allocation;
    const void* object = nullptr;  // the mutex or spin lock; null for allocations
    int depth = 0;
    void* frames[48] {};
};

namespace probe
{
    // Loads the unwinder, which allocates the first time it runs.
    void warmUp();

    // Starts and stops recording on the calling thread. Recording starts afresh with begin().
    void begin();
    void end();

    // Everything recorded since begin(); overflowed() tells when there was more than fits.
    std::vector<ProbeEvent> events();
    bool overflowed();

    // The demangled function of each frame, innermost first ("?" where there is no symbol).
    std::vector<std::string> functionsOf (const ProbeEvent& event);
    std::string describe (const ProbeEvent& event);
} // namespace probe

} // namespace tv16::test
