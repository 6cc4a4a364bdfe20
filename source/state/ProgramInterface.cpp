// Host programs and MIDI program changes: program numbers index the preset list.
#include "processor/TV16Processor.h"

#include "state/PresetLibrary.h"
#include "state/StateDocument.h"

#include "BinaryData.h"

int TV16Processor::getCurrentProgram()
{
    return currentProgram.load();
}

// A program the host chooses loads at once, on the host's thread: deferred, it would land at
// an unknown moment, perhaps on top of a state the host restores right after.
void TV16Processor::setCurrentProgram (int index)
{
    const juce::ScopedLock lock (stateLock);
    if (index == currentProgram.load())
        return;
    loadProgram (index);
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

// A MIDI program change, taken from the audio thread.
void TV16Processor::handleProgramRequest()
{
    const juce::ScopedLock lock (stateLock);
    const int request = pendingProgram.exchange (-1);
    if (request == -1)
        return;
    loadProgram (request);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void TV16Processor::loadProgram (int index)
{
    const juce::ScopedLock lock (stateLock);
    const auto list = tv16PresetList (tv16PresetFolder());
    currentProgram.store (index);
    if (index < 0 || index >= list.size())
        return;

    const auto& file = list.getReference (index);
    if (const auto document = tv16::parseDocumentFile (file))
        applyPreset (*document);

    presetName = file.getFileNameWithoutExtension();
    programSerial.fetch_add (1);
}

juce::String TV16Processor::presetNameNow() const
{
    const juce::ScopedLock lock (stateLock);
    return presetName;
}
