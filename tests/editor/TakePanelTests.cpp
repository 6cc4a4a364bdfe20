// The take on the chord line: its menu, copying the chord names, saving and clearing it.
#include "TakeSupport.h"
#include "XdndDropTarget.h"

#include "editor/EditorLayout.h"
#include "take/Take.h"

using namespace tv16::test;
namespace lay = tv16::layout;

namespace
{
// A point inside the chord line display, given in panel coordinates; every press and release in
// these tests uses it.
const juce::Point<int> chordLine { tv16::panel::kDisplayChord.x + 120, tv16::panel::kDisplayChord.y + 11 };

// One item of a menu the panel built, other than a separator: its text, its id and whether it is
// enabled.
struct MenuLine
{
    juce::String text;
    int id;
    bool enabled;
};

// Walks the menu's items in order and skips separators, so index 0 is the first real item.
std::vector<MenuLine> lines (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            out.push_back ({ it.getItem().text, it.getItem().itemID, it.getItem().isEnabled });
    return out;
}

// The texts of the items of the menu window showing on the desktop, read as a screen reader
// would read them.
juce::StringArray shownMenuTexts()
{
    // Walks every visible desktop component depth-first and collects the titles of the handlers
    // whose role is menuItem. This reads the menu that is on screen, not the PopupMenu object.
    juce::StringArray texts;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        if (auto* handler = c.getAccessibilityHandler();
            handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem)
            texts.add (handler->getTitle());
        for (auto* child : c.getChildren())
            collect (*child);
    };
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible())
            collect (*c);
    return texts;
}

// Built from UTF-8 so that the escaped bytes form one juce::String, which compares equal to the
// panel's item text.
const juce::String saveItem = juce::String::fromUTF8 ("SAVE TAKE AS MIDI\xe2\x80\xa6");

// D minor, a key after another: Dm, Em, F, Gm, Am, ... (white keys from D3).
const int whiteKeys[] = { 62, 64, 65, 67, 69, 70, 72, 74, 76, 77, 79, 81, 82, 84 };
} // namespace

// With an empty take the menu has four items: a disabled header and three disabled actions.
TEST (TakePanel, beforeAnythingIsPlayedTheMenuSaysSoAndOffersNothing)
{
    TakePlayer player;
    const auto menu = lines (player.editor->buildTakeMenu (player.rig.processor.currentTake()));
    ASSERT_EQ (menu.size(), 4u);
    EXPECT_EQ (menu[0].text, "NOTHING PLAYED YET");
    EXPECT_FALSE (menu[0].enabled);
    const juce::String actions[] = { saveItem, "COPY CHORD NAMES", "CLEAR TAKE" };
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (menu[i + 1].text, actions[i]);
        EXPECT_FALSE (menu[i + 1].enabled) << actions[i];
    }
}

TEST (TakePanel, aClickOnTheChordLineShowsTheLatestSixteenChordsNewestFirst)
{
    TakePlayer player;
    for (int round = 0; round < 2; ++round)
        for (const int key : { 62, 67, 72, 65, 69, 64, 70, 74, 79, 76 })
            player.playChord (key);
    ASSERT_EQ (player.shownChords.size(), 20u);

    // The message count is zeroed before the gesture; the test then checks the status text that
    // opening the menu writes.
    player.editor->statusTicks = 0;
    ASSERT_EQ (visibleMenus(), 0);
    player.press (chordLine);
    EXPECT_EQ (visibleMenus(), 0) << "the menu opens on release, so a press can still become a drag";
    player.release (chordLine);
    ASSERT_EQ (visibleMenus(), 1);

    // What the chord line showed, latest first, then the actions.
    juce::StringArray expected;
    // Twenty chords were played, but only the latest 16 are listed, newest first: index 19 down to
    // index 4.
    for (size_t i = 0; i < 16; ++i)
        expected.add (juce::String (player.shownChords[player.shownChords.size() - 1 - i]));
    expected.addArray ({ saveItem, "COPY CHORD NAMES", "CLEAR TAKE" });
    EXPECT_EQ (shownMenuTexts(), expected);

    const auto take = player.rig.processor.currentTake();
    // The status counts all 20 chords, not just the 16 that are shown. At half a bar per chord
    // that makes 10 bars.
    EXPECT_EQ (player.editor->statusText, "TAKE  20 CHORDS  " + juce::String (take.bars()) + " BARS");
    EXPECT_EQ (take.bars(), 10);   // 20 chords of half a bar at 120 BPM
}

TEST (TakePanel, aRightButtonPressOnTheChordLineStillOpensTheSizeMenu)
{
    TakePlayer player;
    player.playChord (62);
    // A right-button press on the same point opens the size menu, which has a "100%" item, instead
    // of the take menu.
    player.press (chordLine, true);
    player.release (chordLine);
    ASSERT_EQ (visibleMenus(), 1);
    const auto shown = shownMenuTexts();
    EXPECT_TRUE (shown.contains ("100%")) << shown.joinIntoString (", ");
    EXPECT_FALSE (shown.contains ("CLEAR TAKE"));
}

TEST (TakePanel, copyChordNamesPutsTheProgressionOnTheClipboard)
{
    TakePlayer player;
    for (const int key : { 62, 67, 72, 65 })
        player.playChord (key);

    // Calls the menu handler directly with the copy id, without opening the menu.
    player.editor->takeChosen (lay::kTakeMenuCopy);
    EXPECT_EQ (player.editor->statusText, "CHORDS COPIED");

    // Read back by another X client, the way a text editor would paste it.
    XdndDropTarget reader (0, 0, 10, 10);
    ASSERT_TRUE (reader.isOpen());
    ASSERT_TRUE (pumpUntil ([&] { return reader.clipboardOwned(); }, &reader)) << "the panel never took the clipboard";
    reader.requestClipboard();
    ASSERT_TRUE (pumpUntil ([&] { return reader.clipboardAnswered; }, &reader));
    // On the clipboard the chords are in playing order, oldest first, joined by " | ", the reverse
    // of the menu's order.
    const auto expected = player.shownChords[0] + " | " + player.shownChords[1] + " | " + player.shownChords[2] + " | "
                          + player.shownChords[3];
    EXPECT_EQ (reader.clipboardText, expected);
}

TEST (TakePanel, savingWritesTheTakeAndSaysWhere)
{
    TakePlayer player;
    for (const int key : { 62, 67, 72, 65 })
        player.playChord (key);
    const auto take = player.rig.processor.currentTake();

    // The default name is the key name, " - ", the chord names separated by spaces, then ".mid",
    // and it lies in the Documents folder.
    const auto defaultTarget = player.editor->takeSaveDefault (take);
    EXPECT_EQ (defaultTarget.getParentDirectory(), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    EXPECT_EQ (defaultTarget.getFileName(), "D minor - " + juce::String (player.shownChords[0]) + " "
                                                + juce::String (player.shownChords[1]) + " "
                                                + juce::String (player.shownChords[2]) + " "
                                                + juce::String (player.shownChords[3]) + ".mid");

    const auto folder = player.temporaryFolder.getChildFile ("songs");
    ASSERT_TRUE (folder.createDirectory());
    // Saves into a fresh folder under the private temporary folder, not into Documents, but keeps
    // the default file name.
    const auto target = folder.getChildFile (defaultTarget.getFileName());
    ASSERT_TRUE (player.editor->saveTake (take, target));
    EXPECT_EQ (player.editor->statusText, "SAVED  " + defaultTarget.getFileNameWithoutExtension());

    const auto written = noteOnsOfFile (target);
    // The counts are compared first, so a mismatch reports how many notes differ before the full
    // comparison.
    ASSERT_EQ (written.size(), take.notes.size());
    EXPECT_EQ (written, noteOnsOfTake (take));
    // Exactly one file in the folder: saving leaves nothing beside the target.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file is left";
}

TEST (TakePanel, aTakeThatCannotBeWrittenSaysSoAndWritesNothing)
{
    TakePlayer player;
    player.playChord (62);
    const auto take = player.rig.processor.currentTake();

    const auto folder = player.temporaryFolder.getChildFile ("full");
    ASSERT_TRUE (folder.createDirectory());
    // A plain file, so that a path below it cannot be a folder.
    const auto aFile = folder.getChildFile ("not a folder");
    ASSERT_TRUE (aFile.replaceWithText ("x"));

    struct Case
    {
        const char* what;
        juce::File target;
    };
    // Three targets, each unwritable for a different reason.
    const Case cases[] = {
        { "a folder that does not exist", folder.getChildFile ("missing/take.mid") },
        { "a folder that is a file", aFile.getChildFile ("take.mid") },
        { "a name that is a folder", folder },
    };
    for (const auto& c : cases)
    {
        // Cleared on each pass so that the message checked belongs to this case alone.
        player.editor->statusText = {};
        EXPECT_FALSE (player.editor->saveTake (take, c.target)) << c.what;
        EXPECT_EQ (player.editor->statusText, "COULD NOT WRITE FILE") << c.what;
        EXPECT_FALSE (player.editor->statusText.containsIgnoreCase ("saved")) << c.what;
    }
    // Only aFile remains, so no case created a folder or a partial file, and aFile keeps its
    // content.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "only the file put there";
    EXPECT_EQ (aFile.loadFileAsString(), "x");
}

TEST (TakePanel, clearingTheTakeEmptiesTheMenu)
{
    TakePlayer player;
    player.playChord (62);
    ASSERT_FALSE (player.rig.processor.currentTake().empty());

    // Clearing through the menu id empties the processor's take, and the menu goes back to its
    // header.
    player.editor->takeChosen (lay::kTakeMenuClear);
    EXPECT_EQ (player.editor->statusText, "TAKE CLEARED");
    EXPECT_TRUE (player.rig.processor.currentTake().empty());
    EXPECT_EQ (lines (player.editor->buildTakeMenu (player.rig.processor.currentTake()))[0].text, "NOTHING PLAYED YET");

    player.playChord (67);
    const auto menu = lines (player.editor->buildTakeMenu (player.rig.processor.currentTake()));
    EXPECT_EQ (menu[0].text, juce::String (player.shownChords.back()));
    // One chord after clearing gives that chord plus three actions, so nothing from before the
    // clear remains.
    EXPECT_EQ (menu.size(), 4u);
}

TEST (TakePanel, aDragWithoutAWindowStillWritesTheTakeAndTidiesUpWhenThePanelCloses)
{
    TakePlayer player;
    for (const int key : { 62, 67 })
        player.playChord (key);
    const auto take = player.rig.processor.currentTake();

    // Writes the take file without any window or drag, into the folder that TakePlayer pointed
    // TMPDIR at.
    const auto file = player.editor->writeTakeForDrag (take);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.isAChildOf (player.temporaryFolder));
    EXPECT_EQ (noteOnsOfFile (file), noteOnsOfTake (take));

    // A folder left by an earlier session goes once it is old; a fresh one stays.
    const auto root = TV16Editor::takeDragRoot();
    const auto stale = root.getChildFile ("left-over");
    const auto fresh = root.getChildFile ("someone-else");
    ASSERT_TRUE (stale.createDirectory() && fresh.createDirectory());
    // Aged one minute past kTakeDragKeepMinutes, so the next write treats this folder as stale and
    // removes it.
    stale.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (lay::kTakeDragKeepMinutes + 1));
    player.editor->writeTakeForDrag (take);
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (fresh.exists());
    EXPECT_TRUE (file.existsAsFile()) << "this panel's own drags stay while it is open";

    // Destroying the editor deletes its own drag file but leaves the other session's folder alone.
    player.editor.reset();
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (fresh.exists());
}

TEST (TakePanel, aPressThatMovesAlongTheChordLineIsADragNotAClick)
{
    TakePlayer player;
    player.playChord (62);
    player.press (chordLine);
    // One pixel short of kTakeDragDistance is still a click; the full distance starts a drag.
    player.drag (chordLine + juce::Point<int> (lay::kTakeDragDistance - 1, 0));
    EXPECT_FALSE (player.editor->takeDragStarted) << "a trembling hand still clicks";
    player.drag (chordLine + juce::Point<int> (lay::kTakeDragDistance, 0));
    EXPECT_TRUE (player.editor->takeDragStarted);
    player.release (chordLine + juce::Point<int> (40, 0));
    // A release that ends a drag opens no menu.
    EXPECT_EQ (visibleMenus(), 0);
    // The drag wrote exactly one .mid file under the drag root.
    EXPECT_EQ (TV16Editor::takeDragRoot().findChildFiles (juce::File::findFiles, true, "*.mid").size(), 1);
}

TEST (TakePanel, theSaveItemOpensASaveDialogNamedAfterTheTakeInTheDocumentsFolder)
{
    // A platform dialog would not be a JUCE component on the desktop, so the browser could not be
    // found.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog is installed; its window belongs to another program";

    TakePlayer player;
    for (const int key : { 62, 67 })
        player.playChord (key);
    player.editor->takeChosen (lay::kTakeMenuSave);
    ASSERT_NE (player.editor->chooser, nullptr);

    juce::FileBrowserComponent* browser = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    // The dialog is a top-level desktop component; findFileBrowser looks inside it for the
    // browser.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            browser = findFileBrowser (*box);
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isSaveMode());
    EXPECT_EQ (browser->getSelectedFile (0), player.editor->takeSaveDefault (player.rig.processor.currentTake()));
    // The chooser accepts any .mid path, not only the default one.
    EXPECT_TRUE (browser->isFileSuitable (juce::File ("/tmp/Other.mid")));
    // Resetting the chooser closes the dialog before the player is torn down.
    player.editor->chooser.reset();
}
