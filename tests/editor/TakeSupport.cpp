/*
 * Gives the take tests a player and ways to check its output. TakePlayer points TMPDIR at a
 * private folder, sets the key to D minor, opens the panel and ticks it once; it restores TMPDIR
 * when it goes. Its gestures build mouse events and call the panel's handlers directly. pumpUntil
 * drives JUCE's message loop, and can also drive an X client, until a condition holds or the
 * timeout passes. Both note readers turn their source into note-ons timed in seconds from the
 * start and sorted the same way, so that a written file and the take it came from compare equal
 * within FileNote's 1 ms tolerance.
 */
#include "TakeSupport.h"

#include "XdndDropTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace juce
{
// The message loop's single step (JUCE's own; modal loops are off in this project).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace tv16::test
{

TakePlayer::TakePlayer()
{
    // Dragged takes go to the temporary folder: a private one, inside the private HOME.
    temporaryFolder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("tmp");
    temporaryFolder.createDirectory();
    // The old TMPDIR is kept so the destructor can put it back.
    if (const char* old = std::getenv ("TMPDIR"))
        previousTmpDir = old;
    // The last argument 1 overwrites any existing value, so drag files land in the private folder.
    setenv ("TMPDIR", temporaryFolder.getFullPathName().toRawUTF8(), 1);

    rig.set ("key_root", 2.0f);   // D minor
    rig.set ("key_scale", 1.0f);
    editor.reset (static_cast<TV16Editor*> (rig.processor.createEditor()));
    // One tick so the editor takes the processor's state, including its initial empty chord,
    // before any test acts.
    editor->timerCallback();
}

TakePlayer::~TakePlayer()
{
    // Closes any popup menu a test left open before the editor it belongs to is deleted.
    juce::PopupMenu::dismissAllActiveMenus();
    editor.reset();
    // Restores TMPDIR if it was set before; otherwise unsets it so no private path leaks to later
    // tests.
    if (previousTmpDir.isNotEmpty())
        setenv ("TMPDIR", previousTmpDir.toRawUTF8(), 1);
    else
        unsetenv ("TMPDIR");
}

namespace
{
juce::MouseEvent mouseAt (TV16Editor& editor, juce::Point<int> at, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    const auto position = at.toFloat();
    // The press position and press time are the event's own, the editor is both the target and the
    // originator, the click count is 1, and the event is not marked as dragged.
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods,
             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY, &editor, &editor, now, position, now, 1, false };
}
} // namespace

void TakePlayer::press (juce::Point<int> at, bool rightButton)
{
    editor->mouseDown (mouseAt (*editor, at, juce::ModifierKeys (rightButton ? juce::ModifierKeys::rightButtonModifier
                                                                             : juce::ModifierKeys::leftButtonModifier)));
}

void TakePlayer::drag (juce::Point<int> to)
{
    editor->mouseDrag (mouseAt (*editor, to, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
}

void TakePlayer::release (juce::Point<int> at)
{
    // The release carries no button modifiers, since no button is held at that point.
    editor->mouseUp (mouseAt (*editor, at, juce::ModifierKeys()));
}

bool pumpUntil (const std::function<bool()>& done, XdndDropTarget* xClient, int timeoutMs)
{
    // Example: with the default 10000 ms, the loop gives up and returns false 10 s after the call
    // if done() has never become true.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        // Dispatches at most one JUCE message, returning at once if none is queued.
        const bool dispatched = juce::dispatchNextMessageOnSystemQueue (true);
        if (xClient != nullptr)
            xClient->pump();
        if (! dispatched)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));   // nothing to do yet: poll again
    }
    return true;
}

void TakePlayer::playChord (int key)
{
    rig.noteOn (key, 100);
    rig.playSeconds (0.5);
    editor->timerCallback();
    shownChords.push_back (editor->chordName.toStdString());
    rig.noteOff (key);
    rig.playSeconds (0.5);
}

// By time to a tenth of a millisecond, then pitch: chords compare whatever order their notes
// were written in.
std::vector<FileNote> inPlayingOrder (std::vector<FileNote> notes)
{
    std::sort (notes.begin(), notes.end(), [] (const FileNote& a, const FileNote& b) {
        // Start times are rounded to 0.1 ms so float noise does not reorder a chord: 0.49999 and
        // 0.50001 both become 5000, and then pitch decides.
        const auto ta = std::llround (a.startSeconds * 1.0e4), tb = std::llround (b.startSeconds * 1.0e4);
        return ta != tb ? ta < tb : a.note < b.note;
    });
    return notes;
}

std::vector<FileNote> noteOnsOfFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    // A file that cannot be opened or parsed gives an empty list, which then fails the comparison
    // with a non-empty take.
    if (! in.openedOk() || ! midi.readFrom (in))
        return {};
    midi.convertTimestampTicksToSeconds();

    std::vector<FileNote> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn())
                notes.push_back ({ event->message.getNoteNumber(), event->message.getTimeStamp() });
    // Shifts every note so that the earliest starts at 0; notes from all tracks are included.
    if (! notes.empty())
    {
        const double first = std::min_element (notes.begin(), notes.end(), [] (const FileNote& a, const FileNote& b) {
                                 return a.startSeconds < b.startSeconds;
                             })->startSeconds;
        for (auto& n : notes)
            n.startSeconds -= first;
    }
    return inPlayingOrder (std::move (notes));
}

std::vector<FileNote> noteOnsOfTake (const tv16::Take& take)
{
    std::vector<FileNote> notes;
    for (const auto& n : take.notes)
        notes.push_back ({ n.note, (double) (n.startSample - take.startSample) / take.sampleRate });
    return inPlayingOrder (std::move (notes));
}

} // namespace tv16::test
