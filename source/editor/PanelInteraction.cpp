/*
 * Handles the editor's mouse input. mouseDown tests the hit areas in a fixed order (right button,
 * faders, switches, buttons, pulldowns, preset buttons, plate, keyboard, chord line), and the
 * first hit wins and records what is held: dragFader, dragSwitch, pressedButton, plateDown and
 * plateCell, pressedKey, or chordLinePressed. mouseDrag and dragTo act on whatever is held, and
 * mouseUp ends gestures, releases notes and resets all of that state to nothing held.
 */
#include "editor/TV16Editor.h"

#include "editor/PanelSupport.h"
#include "engine/ChordTypes.h"
#include "processor/TV16Processor.h"
#include "state/PresetLibrary.h"

#include <cmath>

// Mouse handling: hit tests against the geometry tables, parameter changes, panel keys and
// the strum plate.

namespace lay = tv16::layout;
namespace pan = tv16::panel;
using namespace tv16::panelsupport;

void TV16Editor::mouseMove (const juce::MouseEvent& e)
{
    // The version box is drawn only while this is true, that is, while the pointer is over the
    // title.
    showVersion = lay::kTitleHit.contains (e.x, e.y);
}

void TV16Editor::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
    {
        openUiSizeMenu (e.getScreenPosition());
        return;
    }

    const int x = e.x, y = e.y;

    // The order of these loops decides which control wins where hit areas overlap.
    for (int i = 0; i < pan::kNumFaders; ++i)
    {
        if (lay::faderHit (kFaders[i]).contains (x, y))
        {
            dragFader = i;
            // Each begin is balanced by endChangeGesture in mouseUp, and dragTo runs at once so a
            // click jumps the cap to the pointer.
            if (auto* p = parameter (kFaders[i].id))
                p->beginChangeGesture();
            dragTo (x, y, e.position.y);
            return;
        }
    }

    for (int i = 0; i < pan::kNumSwitches; ++i)
    {
        if (lay::kSwitchHits[i].contains (x, y))
        {
            dragSwitch = i;
            dragTo (x, y, e.position.y);
            return;
        }
    }

    for (int i = 0; i < pan::kNumButtons; ++i)
    {
        if (lay::buttonHit (kButtons[i]).contains (x, y))
        {
            pressedButton = i;
            pressButton (i);
            proc.displaySerial.fetch_add (1);
            return;
        }
    }

    if (lay::pulldownHit (pan::kPulldownRoot).contains (x, y))
    {
        openPulldown (1);
        return;
    }
    if (lay::pulldownHit (pan::kPulldownScale).contains (x, y))
    {
        openPulldown (2);
        return;
    }

    // A status text appears only when stepping produced one, but the panel repaints every time.
    const auto stepBy = [this] (int delta) {
        juce::String status;
        stepPreset (proc, delta, status);
        if (status.isNotEmpty())
            showStatus (status);
        repaint();
    };
    if (lay::rectHit (pan::kBtnUp).contains (x, y))
    {
        upFlash = lay::kFlashTicks;
        stepBy (-1);
        return;
    }
    if (lay::rectHit (pan::kBtnDown).contains (x, y))
    {
        downFlash = lay::kFlashTicks;
        stepBy (+1);
        return;
    }
    if (lay::rectHit (pan::kBtnPresets).contains (x, y))
    {
        presetsFlash = lay::kFlashTicks;
        openPresetsMenu();
        return;
    }

    if (lay::kPlateHit.contains (x, y))
    {
        plateDown = true;
        // The cell is the offset across the plate scaled to twelve cells, clamped to 0..11; a
        // press halfway across lands in cell 6.
        plateCell = juce::jlimit (0, 11, (x - kPlate.getX()) * 12 / kPlate.getWidth());
        proc.platePress (plateCell);
        return;
    }

    if (y >= lay::kKeyboardTop && y <= lay::kKeyboardBottom)
    {
        // Black keys are tried first and only in their own rows, because they lie over the white
        // keys.
        if (y <= lay::kBlackHitBottom)
            for (int b = 0; b < pan::kBlackKeys; ++b)
                if (const int bx = pan::blackKeyX (b); x >= bx && x <= bx + pan::kBlackKeyWidth - 1)
                {
                    // b / 5 picks the octave and b % 5 the black key within it, so b = 7 gives
                    // kBlackSemi[2] + 12 + 36.
                    pressKey (kBlackSemi[b % 5] + 12 * (b / 5) + lay::kFirstKeyNumber, b, true);
                    return;
                }

        for (int k = 0; k < pan::kWhiteKeys; ++k)
            if (const int wx = pan::whiteKeyX (k); x >= wx && x <= wx + pan::kWhiteKeyWidth - 1)
            {
                pressKey (kWhiteSemi[k % 7] + 12 * (k / 7) + lay::kFirstKeyNumber, k, false);
                return;
            }
    }

    // The chord line: a click opens the take menu on release, a drag takes the take out.
    if (lay::kChordLineHit.contains (x, y))
    {
        chordLinePressed = true;
        takeDragStarted = false;
        // The press point is kept so mouseDrag can measure how far the pointer has moved.
        chordLinePressAt = { x, y };
    }
}

void TV16Editor::mouseDrag (const juce::MouseEvent& e)
{
    if (chordLinePressed)
    {
        // At most one take drag starts per press, and while the chord line is held the drag never
        // reaches the controls.
        if (! takeDragStarted && e.getPosition().getDistanceFrom (chordLinePressAt) >= lay::kTakeDragDistance)
        {
            takeDragStarted = true;
            startTakeDrag();
        }
        return;
    }

    dragTo (e.x, e.y, e.position.y);
}

void TV16Editor::mouseUp (const juce::MouseEvent&)
{
    if (dragFader >= 0)
        if (auto* p = parameter (kFaders[dragFader].id))
            p->endChangeGesture();

    dragFader = dragSwitch = -1;
    pressedButton = -1;

    // The plate release is reported to the processor as cell -2.
    if (plateDown)
        proc.platePress (-2);
    plateDown = false;
    plateCell = -1;

    if (pressedKey >= 0)
    {
        // Everything held on channel 1 goes, so no note can hang after the mouse lets go.
        for (int note = 0; note < 128; ++note)
            if (proc.keyboardState.isNoteOn (lay::kKeyChannel, note))
                proc.keyboardState.noteOff (lay::kKeyChannel, note, 0.0f);
        pressedKey = -1;
    }

    if (chordLinePressed)
    {
        chordLinePressed = false;
        // A release without a drag opens the take menu; after a drag it does nothing more.
        if (! takeDragStarted)
            openTakeMenu();
        takeDragStarted = false;
    }
}

void TV16Editor::dragTo (int x, int y, float exactY)
{
    if (dragFader >= 0)
    {
        const auto& fader = kFaders[dragFader];
        auto* p = parameter (fader.id);
        if (p == nullptr)
            return;

        // The cap centre at fader.y + 6 gives 1.0 and 93 rows lower gives 0.0, so a pointer at
        // fader.y + 52.5 gives 0.5; values past either end are clamped.
        const float v = juce::jlimit (0.0f, 1.0f, 1.0f - (float) (y - fader.y - lay::kCapCentre) / (float) pan::kFaderTravel);
        p->setValue (v);
        p->sendValueChangedMessageToListeners (p->getValue());

        const juce::String id (fader.id);
        juce::String valueText = p->getCurrentValueAsText();
        // With sync on, these faders show a division instead. lfo_rate reads the table backwards
        // (v = 1 gives dn[0], "1/32"), del_time forwards (v = 0.5 gives dn[5], "1/8"), and strum
        // uses ten steps from the arp or strum table.
        if (pv ("sync") > 0.5f)
        {
            if (id == "lfo_rate")
                valueText = lay::dn[10 - juce::jlimit (0, 10, (int) std::round (v * 10.0f))];
            else if (id == "del_time")
                valueText = lay::dn[juce::jlimit (0, 10, (int) std::round (v * 10.0f))];
            else if (id == "strum")
            {
                const int i = juce::jlimit (0, 9, (int) std::round (v * 9.0f));
                valueText = pv ("arp") > 0.5f ? juce::String ("ARP ") + lay::an[i] : juce::String (lay::sn[i]);
            }
        }
        showStatus (juce::String (fader.label) + "  " + valueText);
        return;
    }

    if (dragSwitch >= 0)
    {
        const auto& sw = kSwitches[dragSwitch];
        // The exact pointer row, so that a press right between the two positions is a tie.
        const float dOff = std::abs (exactY - (float) (sw.yOff + lay::kSwitchCentre));
        const float dOn = std::abs (exactY - (float) (sw.yOn + lay::kSwitchCentre));
        // A tie goes to the on position. With yOff 119 and yOn 138 the centres are 125 and 144, so
        // exactY 134.5 sets 1.
        setPv (sw.id, dOff >= dOn ? 1.0f : 0.0f);
        if (auto* p = parameter (sw.id))
            showStatus (p->getName (20).toUpperCase() + "  " + p->getCurrentValueAsText());
        return;
    }

    if (plateDown)
    {
        const int cell = juce::jlimit (0, 11, (x - kPlate.getX()) * 12 / kPlate.getWidth());
        // The processor hears a cell only when the pointer enters a new one, not on every move.
        if (cell != plateCell)
        {
            plateCell = cell;
            proc.platePress (cell);
        }
    }
}

void TV16Editor::pressButton (int index)
{
    const auto& b = kButtons[index];
    const juce::String id (b.id);

    if (id == "__set")
    {
        // The status is chosen from the old value, so it describes the mode being entered.
        showStatus (setKeyMode ? "SET CANCELLED" : "SET KEY: PLAY THE ROOT");
        setKeyMode = ! setKeyMode;
    }
    else if (id == "__min")
    {
        // Only a key_scale of exactly 1 turns into 0; any other value becomes 1.
        const int scale = (int) pv ("key_scale") == 1 ? 0 : 1;
        setPv ("key_scale", (float) scale);
        showStatus (juce::String ("SCALE  ") + tv16::kScaleNames[scale]);
    }
    else if (id == "transpose")
    {
        const int sum = (int) pv ("transpose") + b.value;
        const int value = juce::jlimit (-12, 12, sum);
        setPv ("transpose", (float) value);
        // The sign comes from the unclamped sum, so 12 + 1 stores 12 and shows "+12", and a sum of
        // 0 shows "+0".
        showStatus ("TRANSPOSE  " + juce::String (sum >= 0 ? "+" : "") + juce::String (value));
    }
    else if (isToggle (id))
    {
        // Any value below 0.5 counts as off, so the press turns it on.
        const bool on = pv (id) < 0.5f;
        setPv (id, on ? 1.0f : 0.0f);
        showStatus (juce::String (b.label) + (on ? "  ON" : "  OFF"));
    }
    else
    {
        // Buttons that are not toggles set their own value, so buttons sharing an id act as one
        // group.
        setPv (id, (float) b.value);
        showStatus (b.label);
    }
}

void TV16Editor::pressKey (int number, int index, bool black)
{
    // The octave shift moves the sounding note, but whether the key is a modifier depends on the
    // unshifted number. Number 40 with mod_oct 2 sounds 64 and is still a modifier.
    const int note = number + 12 * (int) pv ("mod_oct");
    const bool modifierKey = number < lay::kFirstKeyNumber + 12;

    // While set mode waits, the next playing key sets the root from note % 12 and sounds nothing.
    // Modifier keys still play.
    if (! modifierKey && setKeyMode)
    {
        setKeyMode = false;
        const int root = note % 12;
        setPv ("key_root", (float) root);
        showStatus (juce::String ("KEY  ") + tv16::kNoteNames[root] + " "
                    + tv16::kScaleNames[clampIndex (pv ("key_scale"), tv16::kNumScales)]);
        return;
    }

    pressedKey = index;
    pressedKeyBlack = black;
    proc.keyboardState.noteOn (lay::kKeyChannel, note, lay::kKeyVelocity);
    if (modifierKey)
        showStatus (tv16::kModNames[number - lay::kFirstKeyNumber]);
}
