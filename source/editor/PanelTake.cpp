#include "editor/TV16Editor.h"

#include "editor/PanelSupport.h"
#include "processor/TV16Processor.h"
#include "take/MidiFileWriter.h"
#include "take/Take.h"
#include "take/TakeRecorder.h"

// The take on the chord line: its menu (latest chords, save, copy, clear) and the drag of the
// take out of the panel as a .mid file, the way a progression is dropped into a DAW track.

namespace lay = tv16::layout;
namespace pan = tv16::panel;

namespace
{
const char* const kNothingPlayed = "NOTHING PLAYED YET";
const char* const kWriteFailed = "COULD NOT WRITE FILE";

juce::String fromUtf8 (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

// Writes beside the target and moves into place, so a failed write leaves nothing behind and
// an existing file untouched.
bool writeBytes (const std::vector<uint8_t>& bytes, const juce::File& target)
{
    if (target.isDirectory() || ! target.getParentDirectory().isDirectory())
        return false;

    juce::TemporaryFile temporary (target, juce::TemporaryFile::putNumbersInBrackets);
    {
        juce::FileOutputStream out (temporary.getFile());
        if (! out.openedOk() || ! out.write (bytes.data(), bytes.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

//==============================================================================================
juce::String TV16Editor::takeSummary (const tv16::Take& take)
{
    if (take.empty())
        return kNothingPlayed;

    const auto count = [] (int n, const char* one, const char* many) {
        return juce::String (n) + " " + (n == 1 ? one : many);
    };
    return "TAKE  " + count (take.chordCount(), "CHORD", "CHORDS") + "  " + count (take.bars(), "BAR", "BARS");
}

juce::PopupMenu TV16Editor::buildTakeMenu (const tv16::Take& take)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lnf);

    const bool played = ! take.empty();
    if (played)
    {
        // The latest chords, newest first: the progression reads bottom up, the last one on top.
        const int shown = std::min (take.chordCount(), lay::kTakeHistoryChords);
        for (int i = 0; i < shown; ++i)
            menu.addItem (lay::kTakeMenuFirstChord + i, fromUtf8 (take.chords[take.chords.size() - 1 - (size_t) i].name));
    }
    else
    {
        menu.addItem (lay::kTakeMenuNothing, kNothingPlayed, false);
    }

    menu.addSeparator();
    menu.addItem (lay::kTakeMenuSave, juce::String::fromUTF8 ("SAVE TAKE AS MIDI\xe2\x80\xa6"), played);
    menu.addItem (lay::kTakeMenuCopy, "COPY CHORD NAMES", played && take.chordCount() > 0);
    menu.addItem (lay::kTakeMenuClear, "CLEAR TAKE", played);
    return menu;
}

void TV16Editor::openTakeMenu()
{
    const auto take = proc.currentTake();
    showStatus (takeSummary (take));

    buildTakeMenu (take).showMenuAsync (
        juce::PopupMenu::Options()
            .withTargetComponent (this)
            .withTargetScreenArea (localAreaToGlobal (tv16::toJuceRect (pan::kDisplayChord))),
        [safe = juce::Component::SafePointer<TV16Editor> (this)] (int result) {
            if (safe != nullptr)
                safe->takeChosen (result);
        });
}

void TV16Editor::takeChosen (int result)
{
    if (result == lay::kTakeMenuSave)
        openTakeSaveDialog();
    else if (result == lay::kTakeMenuCopy)
        copyChordNames();
    else if (result == lay::kTakeMenuClear)
        clearTake();
    repaint();
}

//==============================================================================================
juce::File TV16Editor::takeSaveDefault (const tv16::Take& take) const
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile (fromUtf8 (tv16::takeFileName (take, proc.takeKeyName())));
}

void TV16Editor::openTakeSaveDialog()
{
    // The take as it was when SAVE was chosen: playing on while the dialog is open changes nothing.
    auto take = std::make_shared<tv16::Take> (proc.currentTake());
    if (take->empty())
    {
        showStatus (kNothingPlayed);
        return;
    }

    chooser = std::make_unique<juce::FileChooser> ("Save take as MIDI", takeSaveDefault (*take), "*.mid");
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::Component::SafePointer<TV16Editor> (this), take] (const juce::FileChooser& fc) {
                              const auto chosen = fc.getResult();
                              if (safe != nullptr && chosen != juce::File())
                                  safe->saveTake (*take, chosen.withFileExtension (".mid"));
                          });
}

bool TV16Editor::saveTake (const tv16::Take& take, const juce::File& target)
{
    const bool written = ! take.empty() && writeBytes (tv16::takeToMidiFile (take), target);
    showStatus (written ? "SAVED  " + target.getFileNameWithoutExtension() : juce::String (kWriteFailed));
    repaint();
    return written;
}

void TV16Editor::copyChordNames()
{
    const auto take = proc.currentTake();
    if (take.chordCount() == 0)
    {
        showStatus (kNothingPlayed);
        return;
    }
    juce::SystemClipboard::copyTextToClipboard (fromUtf8 (tv16::takeChordNames (take)));
    showStatus ("CHORDS COPIED");
}

void TV16Editor::clearTake()
{
    proc.clearTake();
    showStatus ("TAKE CLEARED");
}

//==============================================================================================
juce::File TV16Editor::takeDragRoot()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("torval16-takes");
}

void TV16Editor::removeDragFolders (bool includingOurs)
{
    if (includingOurs)
    {
        for (const auto& folder : dragFolders)
            folder.deleteRecursively();
        dragFolders.clear();
    }

    // Left by panels that closed without tidying up (a crashed host), or simply old.
    const auto oldest = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (lay::kTakeDragKeepMinutes);
    for (const auto& entry : juce::RangedDirectoryIterator (takeDragRoot(), false, "*", juce::File::findDirectories))
        if (entry.getModificationTime() < oldest && ! dragFolders.contains (entry.getFile()))
            entry.getFile().deleteRecursively();
}

juce::File TV16Editor::writeTakeForDrag (const tv16::Take& take)
{
    removeDragFolders (false);

    // A folder per drag keeps the file's name the take's own, whatever was dragged before.
    const auto root = takeDragRoot();
    if (! root.createDirectory())
        return {};
    const auto folder = root.getNonexistentChildFile ("take", {}, false);
    if (! folder.createDirectory())
        return {};
    dragFolders.add (folder);

    const auto file = folder.getChildFile (fromUtf8 (tv16::takeFileName (take, proc.takeKeyName())));
    return writeBytes (tv16::takeToMidiFile (take), file) ? file : juce::File();
}

bool TV16Editor::startTakeDrag()
{
    const auto take = proc.currentTake();
    if (take.empty())
    {
        showStatus (kNothingPlayed);
        return false;
    }

    const auto file = writeTakeForDrag (take);
    if (file == juce::File())
    {
        showStatus (kWriteFailed);
        return false;
    }
    showStatus (takeSummary (take));

    // Only a panel in a window can start a drag the window system sees.
    if (getPeer() == nullptr)
        return false;

    // Given as an escaped file URI: names with spaces or '#' arrive intact.
    const auto uri = juce::URL (file).toString (false);
    takeDragActive = juce::DragAndDropContainer::performExternalDragDropOfFiles (
        { uri }, false, this, [safe = juce::Component::SafePointer<TV16Editor> (this)] {
            if (safe != nullptr)
                safe->takeDragActive = false;
        });
    return takeDragActive;
}
