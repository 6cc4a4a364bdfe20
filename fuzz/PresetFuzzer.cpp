// Preset documents from anywhere: any text, parsed as the instrument parses documents, through
// applyPreset and, written to a file, through loadPresetFile. A preset changes the sound only:
// the performance settings, the latches and the panel scale stay, the parameters stay in range,
// and the instrument still plays cleanly.
#include "FuzzSupport.h"

#include "processor/ParameterIds.h"
#include "state/PresetLibrary.h"
#include "state/StateDocument.h"

namespace
{
using namespace tv16::fuzz;

struct Kept
{
    explicit Kept (TV16Processor& p)
    {
        for (size_t i = 0; i < std::size (tv16::pid::kKeptIds); ++i)
            values[i] = p.parameters.getRawParameterValue (tv16::pid::kKeptIds[i])->load();
        for (int i = 0; i < 12; ++i)
            latches[i] = p.latchedMods[i].load();
        uiScale = p.uiScale;
    }

    void requireSame (TV16Processor& p) const
    {
        const Kept now (p);
        for (size_t i = 0; i < std::size (values); ++i)
            require (now.values[i] == values[i], "a preset leaves the performance settings as they are");
        for (int i = 0; i < 12; ++i)
            require (now.latches[i] == latches[i], "a preset leaves the latches as they are");
        require (now.uiScale == uiScale, "a preset leaves the panel scale as it is");
    }

    float values[std::size (tv16::pid::kKeptIds)] {};
    int32_t latches[12] {};
    int32_t uiScale = 0;
};

// Performance settings away from their defaults, so that a preset that reset them would show.
void setPerformance (TV16Processor& p)
{
    for (const auto* id : tv16::pid::kKeptIds)
    {
        auto* parameter = p.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    }
    for (int i = 0; i < 12; ++i)
        p.latchedMods[i] = i * 37;
    p.uiScale = 150;
    p.presetName = "BEFORE";
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // Decoded the way the framework reads a text file (UTF-8 when valid, else Windows-1252), so
    // that applyPreset sees what loading the same bytes from disk would give it.
    const auto text = juce::String::createStringFromData (data, static_cast<int> (size));

    TV16Processor processor;
    setPerformance (processor);
    const Kept before (processor);

    if (const auto document = tv16::parseDocument (text))
    {
        processor.applyPreset (*document);
        before.requireSame (processor);
        require (processor.presetName == "BEFORE", "a preset's own name never takes effect");
        requireParametersSound (processor);
    }

    const auto file = sandbox().getChildFile ("Fuzzed.tv16preset");
    file.replaceWithData (data, size);
    juce::String status;
    const bool loaded = loadPresetFile (processor, file, status);
    before.requireSame (processor);
    require (processor.presetName == (loaded ? juce::String ("Fuzzed") : juce::String ("BEFORE")),
             "a loaded preset is named after its file; one that does not parse changes nothing");
    require (loaded == status.isNotEmpty(), "a load reports its status only when it loaded");
    requireParametersSound (processor);

    requireItPlays (processor);
    return 0;
}
