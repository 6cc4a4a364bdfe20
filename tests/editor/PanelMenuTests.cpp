// The popup menus (built without showing them), their results, and saving a preset.
#include "EditorTestRig.h"

#include "state/PresetLibrary.h"
#include "state/StateDocument.h"

using namespace tv16::test;

namespace
{
// Copy of the parts of a popup menu item that the tests check, so a menu can be compared without
// showing it. The defaults describe a plain enabled item, and sub holds a submenu's items in the
// same form.
struct Entry
{
    juce::String text;
    int id = 0;
    bool ticked = false, enabled = true, separator = false, header = false;
    std::vector<Entry> sub;
};

// Walks the top level of the menu in order and recurses by hand into each submenu, so nested items
// stay under their parent entry instead of being flattened. An empty menu gives an empty list.
std::vector<Entry> entries (const juce::PopupMenu& menu)
{
    std::vector<Entry> out;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        Entry e;
        e.text = item.text;
        e.id = item.itemID;
        e.ticked = item.isTicked;
        e.enabled = item.isEnabled;
        e.separator = item.isSeparator;
        e.header = item.isSectionHeader;
        if (item.subMenu != nullptr)
            e.sub = entries (*item.subMenu);
        out.push_back (e);
    }
    return out;
}

// Collects the ids of ticked entries depth first, each entry before the ticked items of its own
// submenu. A single tick anywhere in the tree therefore gives a one-element list such as { 102 }.
std::vector<int> tickedIds (const std::vector<Entry>& list)
{
    std::vector<int> ids;
    for (const auto& e : list)
    {
        if (e.ticked)
            ids.push_back (e.id);
        for (const int id : tickedIds (e.sub))
            ids.push_back (id);
    }
    return ids;
}

// A temporary preset folder with files in sub-folders and loose ones.
struct PresetFolder
{
    // Writes the processor's current full state to five preset files: two in one sub-folder, one
    // in another, and two loose. The listing and the menu therefore see both grouped and ungrouped
    // presets.
    explicit PresetFolder (TV16Processor& p)
    {
        folder.createDirectory();
        const auto document = p.getFullState();
        for (const auto* path : { "Torval Factory/Alpha", "Torval Factory/Beta", "Keys/Clav", "Delta", "Echo" })
        {
            auto file = folder.getChildFile (juce::String (path) + ".tv16preset");
            // The sub-folders don't exist yet in the fresh folder, so each file's parent is
            // created before the file is written.
            file.getParentDirectory().createDirectory();
            tv16::writePresetFile (*document, file);
        }
        // This file sits beside a real preset but lacks the preset extension. The listing test
        // expects five entries, so it must be left out.
        folder.getChildFile ("Keys/notes.txt").replaceWithText ("not a preset");
    }
    // Removes the whole tree, sub-folders included, when the test ends.
    ~PresetFolder() { folder.deleteRecursively(); }

    // Initialised before the constructor body runs, so the body can already turn it into a
    // directory and fill it.
    juce::File folder = juce::File::createTempFile ("presets");
};
} // namespace

TEST (PanelMenus, theSizeMenuOffersFourSizesAndTicksTheCurrentOne)
{
    PanelRig rig;
    // The size menu is built and copied directly, so nothing appears on screen.
    auto menu = entries (rig.editor->buildUiSizeMenu());
    ASSERT_EQ (menu.size(), 5u);
    EXPECT_TRUE (menu[0].header);
    EXPECT_EQ (menu[0].text, "UI SIZE");
    const char* texts[] = { "50%", "100%", "150%", "200%" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (menu[(size_t) i + 1].text, texts[i]);
    // Item ids are the percentages themselves, so the default size ticks id 100.
    EXPECT_EQ (tickedIds (menu), std::vector<int> { 100 });

    // 150 is both the menu result and the percentage. The processor stores it and the editor
    // scales through its transform, 1.5 on both axes, while its own width stays at the unscaled
    // 800.
    rig.editor->uiSizeChosen (150);
    EXPECT_EQ (rig.processor->uiScale, 150);
    EXPECT_FLOAT_EQ (rig.editor->getTransform().mat00, 1.5f);
    EXPECT_FLOAT_EQ (rig.editor->getTransform().mat11, 1.5f);
    EXPECT_EQ (rig.editor->getWidth(), 800);
    EXPECT_EQ (tickedIds (entries (rig.editor->buildUiSizeMenu())), std::vector<int> { 150 });

    rig.editor->uiSizeChosen (0);   // dismissed
    EXPECT_EQ (rig.processor->uiScale, 150);
}

TEST (PanelMenus, anEditorOpensAtTheStoredSize)
{
    TV16Processor processor;
    processor.uiScale = 200;
    // The editor must read uiScale when it is created: 800 by 600 scaled by 2 gives bounds in the
    // parent of 1600 by 1200.
    std::unique_ptr<TV16Editor> editor (static_cast<TV16Editor*> (processor.createEditor()));
    EXPECT_FLOAT_EQ (editor->getTransform().mat00, 2.0f);
    EXPECT_EQ (editor->getBoundsInParent().getWidth(), 1600);
    EXPECT_EQ (editor->getBoundsInParent().getHeight(), 1200);
}

TEST (PanelMenus, rootAndScaleMenusTickTheCurrentKeyAndSetTheChoice)
{
    PanelRig rig;
    // Menu 1 lists the twelve roots. Each id is the stored value plus one, so D# at index 3 has id
    // 4 and the default root D ticks id 3.
    auto roots = entries (rig.editor->buildPulldownMenu (1));
    ASSERT_EQ (roots.size(), 12u);
    EXPECT_EQ (roots[3].text, "D#");
    EXPECT_EQ (roots[3].id, 4);
    EXPECT_EQ (tickedIds (roots), std::vector<int> { 3 });   // D

    // Menu 2 lists nine scales under the same id rule; the default ticks id 2, MINOR.
    auto scales = entries (rig.editor->buildPulldownMenu (2));
    ASSERT_EQ (scales.size(), 9u);
    EXPECT_EQ (scales[7].text, "HARM MINOR");
    EXPECT_EQ (tickedIds (scales), std::vector<int> { 2 });   // MINOR

    // Results are turned back into values by subtracting one. Root result 10 stores 9 and shows
    // "ROOT  A"; scale result 9 stores 8 and shows "SCALE  MEL MINOR". lastMenu keeps the menu
    // that closed most recently.
    rig.editor->pulldownClosed (1, 10);
    EXPECT_EQ (rig.plain ("key_root"), 9.0f);
    EXPECT_EQ (rig.editor->statusText, "ROOT  A");
    rig.editor->pulldownClosed (2, 9);
    EXPECT_EQ (rig.plain ("key_scale"), 8.0f);
    EXPECT_EQ (rig.editor->statusText, "SCALE  MEL MINOR");
    EXPECT_EQ (rig.editor->lastMenu, 2);

    rig.editor->statusText = {};
    rig.editor->pulldownClosed (1, 0);   // dismissed: nothing changes
    EXPECT_EQ (rig.plain ("key_root"), 9.0f);
    EXPECT_TRUE (rig.editor->statusText.isEmpty());
    // Even a dismissed menu records itself in lastMenu, and the reopen guard in the next test
    // relies on that.
    EXPECT_EQ (rig.editor->lastMenu, 1);
}

// The press that closes a menu can also land on the field beneath it. pulldownClosed records the
// menu and the time, and a press on the same field soon afterwards is swallowed once.
TEST (PanelMenus, aPressOnTheFieldWhoseMenuJustClosedDoesNotReopenIt)
{
    PanelRig rig;
    const auto field = TV16Editor::kPulldownRoot.getCentre();
    ASSERT_EQ (visibleMenus(), 0);

    rig.editor->pulldownClosed (1, 0);   // the press that closed the menu...
    rig.press (field.x, field.y);        // ...arrives here and opens nothing
    EXPECT_EQ (visibleMenus(), 0);
    // The swallowed press clears lastMenu to -1, so the guard blocks only one press.
    EXPECT_EQ (rig.editor->lastMenu, -1);

    rig.press (field.x, field.y);        // the next press opens it
    EXPECT_EQ (visibleMenus(), 1);
    closeMenus();

    rig.editor->pulldownClosed (1, 0);   // the other field is not guarded
    // A press two pixels above the scale field's rectangle still opens a menu, and the guard set
    // for menu 1 doesn't block it.
    rig.press (TV16Editor::kPulldownScale.getCentreX(), TV16Editor::kPulldownScale.getY() - 2);
    EXPECT_EQ (visibleMenus(), 1);
    closeMenus();

    rig.editor->pulldownClosed (1, 0);   // long after closing, it opens again
    // Moving the recorded close time 400 back puts the press outside the guard's window, so the
    // same field opens again.
    rig.editor->menuClosedAt -= 400;
    rig.press (field.x, field.y);
    EXPECT_EQ (visibleMenus(), 1);
    closeMenus();
    EXPECT_EQ (visibleMenus(), 0);
}

TEST (PanelMenus, anEmptyPresetFolderOffersSavingAndTheVersion)
{
    PanelRig rig;
    const auto folder = juce::File::createTempFile ("empty");
    folder.createDirectory();
    // The menu is built from the listing before the folder is deleted, so the deletion can't
    // change the entries.
    auto menu = entries (rig.editor->buildPresetsMenu (tv16PresetList (folder), folder));
    folder.deleteRecursively();

    // With no presets, the menu holds only the save item (id 1), a separator and the version line
    // (id 9000). The version line is disabled, so it can't be chosen.
    ASSERT_EQ (menu.size(), 3u);
    EXPECT_EQ (menu[0].id, 1);
    EXPECT_EQ (menu[0].text, "Save preset...");
    EXPECT_TRUE (menu[1].separator);
    EXPECT_EQ (menu[2].id, 9000);
    EXPECT_EQ (menu[2].text, "TORVAL-16  V0.9.15");
    EXPECT_FALSE (menu[2].enabled);
}

TEST (PanelMenus, presetsInAFolderShareASubMenuAndTheCurrentOneIsTicked)
{
    PanelRig rig;
    PresetFolder presets (*rig.processor);
    // notes.txt is not counted, so the listing holds only the five preset files.
    const auto list = tv16PresetList (presets.folder);
    ASSERT_EQ (list.size(), 5);
    rig.processor->presetName = "Clav";

    auto menu = entries (rig.editor->buildPresetsMenu (list, presets.folder));
    // The save item, a separator, the two folder submenus, the two loose presets, another
    // separator and the version line make eight entries.
    ASSERT_EQ (menu.size(), 8u);
    EXPECT_EQ (menu[0].text, "Save preset...");
    EXPECT_TRUE (menu[1].separator);
    EXPECT_EQ (menu[2].text, "Torval Factory");
    ASSERT_EQ (menu[2].sub.size(), 2u);
    EXPECT_EQ (menu[2].sub[0].text, "Alpha");
    // Preset ids are 100 plus the index in the listing, counted across submenus: Alpha 100, Beta
    // 101, Clav 102, Delta 103, Echo 104.
    EXPECT_EQ (menu[2].sub[0].id, 100);
    EXPECT_EQ (menu[2].sub[1].id, 101);
    EXPECT_EQ (menu[3].text, "Keys");
    ASSERT_EQ (menu[3].sub.size(), 1u);
    EXPECT_EQ (menu[3].sub[0].text, "Clav");
    EXPECT_EQ (menu[4].text, "Delta");
    EXPECT_EQ (menu[4].id, 103);
    EXPECT_TRUE (menu[4].sub.empty());
    EXPECT_EQ (menu[5].id, 104);
    EXPECT_TRUE (menu[6].separator);
    EXPECT_EQ (menu[7].id, 9000);
    // The tick follows presetName, so Clav inside its submenu ticks id 102.
    EXPECT_EQ (tickedIds (menu), std::vector<int> { 102 });

    rig.processor->presetName = "clav";   // names must match exactly
    EXPECT_TRUE (tickedIds (entries (rig.editor->buildPresetsMenu (list, presets.folder))).empty());
}

TEST (PanelMenus, choosingAPresetLoadsItAndDismissingDoesNothing)
{
    PanelRig rig;
    PresetFolder presets (*rig.processor);
    const auto list = tv16PresetList (presets.folder);

    // Result 101 maps back to index 1 of the listing, Beta. The processor takes its name, and the
    // status shows it upper-cased.
    rig.editor->presetsChosen (101, list);
    EXPECT_EQ (rig.processor->presetName, "Beta");
    EXPECT_EQ (rig.editor->statusText, "LOADED  BETA");

    rig.editor->statusText = {};
    // 0 is a dismissed menu, 99 lies below the preset ids, 105 is one past the last preset and
    // 9000 is the version line. None of them loads a preset, sets a status or opens a save dialog.
    for (const int result : { 0, 99, 105, 9000 })
        rig.editor->presetsChosen (result, list);
    EXPECT_EQ (rig.processor->presetName, "Beta");
    EXPECT_TRUE (rig.editor->statusText.isEmpty());
    EXPECT_EQ (rig.editor->chooser, nullptr);
}

TEST (PanelMenus, savingNamesThePresetAfterTheChosenFile)
{
    PanelRig rig;
    PresetFolder presets (*rig.processor);
    // The chosen file's extension is replaced with the preset one. The file's base name becomes
    // the preset name and, upper-cased, the status.
    rig.editor->saveChosen (presets.folder.getChildFile ("Night Drive.txt"));
    EXPECT_TRUE (presets.folder.getChildFile ("Night Drive.tv16preset").existsAsFile());
    EXPECT_EQ (rig.processor->presetName, "Night Drive");
    EXPECT_EQ (rig.editor->statusText, "SAVED  NIGHT DRIVE");
}

TEST (PanelMenus, aPresetThatCannotBeWrittenSaysSoAndKeepsTheName)
{
    PanelRig rig;
    PresetFolder presets (*rig.processor);
    rig.processor->presetName = "Warm Strings";
    const auto blocker = presets.folder.getChildFile ("Delta.tv16preset");   // a file, not a folder
    // The target lies inside a regular file, so the write can't succeed.
    rig.editor->saveChosen (blocker.getChildFile ("Lost.tv16preset"));

    EXPECT_EQ (rig.processor->presetName, "Warm Strings");
    EXPECT_EQ (rig.editor->statusText, "SAVE FAILED");
    EXPECT_EQ (rig.editor->statusText, rig.editor->statusText.toUpperCase());
    // The failure message is already upper-case and stays up for 30 ticks.
    EXPECT_EQ (rig.editor->statusTicks, 30);
}

TEST (PanelMenus, menusWearThePanelFontAndColours)
{
    PanelRig rig;
    auto& lnf = rig.editor->lnf;
    // The menus use the panel's typeface at 18 points and take their colours from lnf.
    EXPECT_FLOAT_EQ (lnf.getPopupMenuFont().getHeightInPoints(), 18.0f);
    EXPECT_EQ (lnf.getPopupMenuFont().getTypefaceName(), rig.editor->panelFont.getTypefaceName());
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff6a6a6a));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::textColourId), juce::Colours::white);
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::headerTextColourId), juce::Colours::white);
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xffcc1f1f));
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colours::white);
    // lnf is not the editor's own look-and-feel, so it styles only the menus built with it. The
    // editor also has no child components.
    EXPECT_NE (&rig.editor->getLookAndFeel(), static_cast<juce::LookAndFeel*> (&lnf));
    EXPECT_EQ (rig.editor->getNumChildComponents(), 0);
}

TEST (PanelMenus, theSaveItemOpensASaveDialogAtMyPatchInThePresetFolder)
{
    // When a native dialog is available, the chooser's window is not one of the desktop components
    // searched below, so the test can't find it.
    if (juce::FileChooser::isPlatformDialogAvailable())
        GTEST_SKIP() << "a desktop file dialog is installed; its window belongs to another program";

    PanelRig rig;
    // Result 1 is the save item. It doesn't use the listing, so an empty one is passed.
    rig.editor->presetsChosen (1, {});
    ASSERT_NE (rig.editor->chooser, nullptr);

    juce::FileChooserDialogBox* dialog = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    // The dialog is a top-level desktop component, found by its type.
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)))
            dialog = box;
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Save preset");

    auto* browser = findFileBrowser (*dialog);
    ASSERT_NE (browser, nullptr);
    EXPECT_TRUE (browser->isSaveMode());
    // The dialog starts in the preset folder with MyPatch.tv16preset filled in, and it accepts
    // only files with the preset extension.
    EXPECT_EQ (browser->getSelectedFile (0), tv16PresetFolder().getChildFile ("MyPatch.tv16preset"));
    EXPECT_TRUE (browser->isFileSuitable (juce::File ("/tmp/Other.tv16preset")));
    EXPECT_FALSE (browser->isFileSuitable (juce::File ("/tmp/Other.txt")));

    rig.editor->presetsChosen (1, {});   // a second dialog replaces the first
    int dialogs = 0;
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        dialogs += dynamic_cast<juce::FileChooserDialogBox*> (desktop.getComponent (i)) != nullptr;
    // Exactly one dialog box remains on the desktop after the second call.
    EXPECT_EQ (dialogs, 1);

    // Releases the chooser before the rig is destroyed.
    rig.editor->chooser.reset();
}
