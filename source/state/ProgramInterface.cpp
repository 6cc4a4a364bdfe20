// Host programs and MIDI program changes: program numbers index the preset list.
#include "processor/TV16Processor.h"

#include "state/PresetLibrary.h"
#include "state/StateDocument.h"

#include "BinaryData.h"

int TV16Processor::getCurrentProgram()
{
    return currentProgram;
}

void TV16Processor::setCurrentProgram (int index)
{
    if (index == currentProgram)
        return;
    pendingProgram.exchange (index);
    triggerAsyncUpdate();
}

const juce::String TV16Processor::getProgramName (int index)
{
    if (index < 0)
        return {};
    const auto list = tv16PresetList (tv16PresetFolder());
    if (index >= list.size())
        return "-";
    return list.getReference (index).getFileNameWithoutExtension();
}

void TV16Processor::installFactoryBank()
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("presets_zip", size);
    tv16InstallFactoryBank (tv16PresetFolder(), data, data != nullptr ? static_cast<size_t> (size) : 0);
}

void TV16Processor::handleProgramRequest()
{
    const int request = pendingProgram.exchange (-1);
    if (request == -1)
        return;

    const auto list = tv16PresetList (tv16PresetFolder());
    currentProgram = request;
    if (request < 0 || request >= list.size())
        return;

    const auto& file = list.getReference (request);
    if (const auto document = tv16::parseDocumentFile (file))
        applyPreset (*document);

    presetName = file.getFileNameWithoutExtension();
    programSerial.fetch_add (1);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}
