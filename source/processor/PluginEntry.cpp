#include "processor/TV16Processor.h"

// The framework's VST3 and standalone wrappers ask for the instrument here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TV16Processor();
}
