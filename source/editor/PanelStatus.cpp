#include "editor/TV16Editor.h"

#include "editor/PanelSupport.h"
#include "engine/ChordTypes.h"
#include "processor/TV16Processor.h"

#include <algorithm>

// The top display's messages and the 33 ms timer that keeps the displays current.

namespace lay = tv16::layout;
namespace pan = tv16::panel;
using namespace tv16::panelsupport;

void TV16Editor::showStatus (const juce::String& text)
{
    statusText = text;
    statusTicks = lay::kStatusTicks;
}

void TV16Editor::timerCallback()
{
    for (auto* counter : { &statusTicks, &upFlash, &downFlash, &presetsFlash })
        if (*counter > 0)
            --*counter;

    if (const int serial = proc.programSerial.load(); serial != seenProgramSerial)
    {
        seenProgramSerial = serial;
        showStatus ("PC  " + proc.presetNameNow().toUpperCase());
    }

    if (const int serial = proc.displaySerial.load(); serial != seenDisplaySerial)
    {
        seenDisplaySerial = serial;
        // The key is the current one of the parameters, not a field of the chord.
        const juce::String key = juce::String (tv16::kNoteNames[clampIndex (pv ("key_root"), 12)]) + " "
                                 + tv16::kScaleNames[clampIndex (pv ("key_scale"), tv16::kNumScales)];

        const juce::SpinLock::ScopedLockType lock (proc.displayLock);
        const auto& chord = proc.displayChord;

        // The chord name keeps its case: upper-casing would turn "Dm7" into "DM7", which a
        // musician reads as D major seventh.
        chordName = juce::String::fromUTF8 (chord.name.c_str());
        chordRoot = chord.root;
        std::copy (std::begin (proc.plateTable), std::end (proc.plateTable), std::begin (plateCopy));

        juce::String notes;
        for (const int n : chord.notes)
            notes << tv16::kNoteNames[((n % 12) + 12) % 12] << juce::String (n / 12 - 2) << " ";
        chordNotes = notes.trim();

        chordInfo = juce::String (lay::rn[juce::jlimit (0, 6, (int) chord.degree)]) + " IN " + key + "  "
                    + juce::String::fromUTF8 (chord.modifierText.c_str());
    }

    repaint();
}
