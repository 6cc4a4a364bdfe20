// Host state blobs, as a host hands them back: any bytes through setStateInformation. The
// instrument may take the state or ignore it, but its parameters stay in range, a save of what
// it took restores to the same, and it still plays cleanly.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    tv16::fuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    using namespace tv16::fuzz;
    if (size > 1 << 16)
        return 0;

    TV16Processor processor;
    processor.setStateInformation (data, static_cast<int> (size));
    requireParametersSound (processor);
    require (processor.uiScale >= 50 && processor.uiScale <= 200, "the panel scale stays within 50..200");

    // What was taken survives a save and a restore unchanged.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    TV16Processor restored;
    restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    const auto& params = processor.getParameters();
    const auto& again = restored.getParameters();
    for (int i = 0; i < params.size(); ++i)
        require (params[i]->getValue() == again[i]->getValue(), "a saved state restores every parameter");
    require (processor.uiScale == restored.uiScale, "a saved state restores the panel scale");
    require (processor.presetName == restored.presetName, "a saved state restores the preset name");
    for (int i = 0; i < 12; ++i)
        require (processor.latchedMods[i].load() == restored.latchedMods[i].load(), "a saved state restores the latches");

    requireItPlays (processor);
    return 0;
}
