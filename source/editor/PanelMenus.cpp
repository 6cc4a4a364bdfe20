/*
 * Builds the editor's popup menus (UI size, root, scale, presets) and applies what the user picks.
 * Each open method builds its menu, shows it asynchronously, and hands the result to a handler
 * through a callback guarded by a SafePointer, so a result that arrives after the editor is gone
 * is dropped. Item ids carry the meaning: UI sizes use the percentage itself, root and scale use
 * index plus one, and presets use lay::kMenuFirstPreset plus the index. The presets callback
 * captures the list the menu was built from, so the chosen index is resolved against that same
 * list.
 */
#include "editor/TV16Editor.h"

#include "editor/PanelSupport.h"
#include "engine/ChordTypes.h"
#include "processor/TV16Processor.h"
#include "state/PresetLibrary.h"

// The popup menus (UI SIZE, ROOT, SCALE, PRESETS) and what their results do.

namespace lay = tv16::layout;
namespace pan = tv16::panel;
using namespace tv16::panelsupport;

juce::PopupMenu TV16Editor::buildUiSizeMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lnf);
    menu.addSectionHeader ("UI SIZE");
    for (const int size : lay::kUiSizes)
        menu.addItem (size, juce::String (size) + "%", true, size == proc.uiScale);
    return menu;
}

juce::PopupMenu TV16Editor::buildPulldownMenu (int which)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lnf);
    // A which of 1 builds the root menu; any other value builds the scale menu.
    if (which == 1)
    {
        const int current = (int) pv ("key_root");
        for (int i = 0; i < 12; ++i)
            menu.addItem (i + 1, tv16::kNoteNames[i], true, i == current);
    }
    else
    {
        const int current = (int) pv ("key_scale");
        for (int i = 0; i < tv16::kNumScales; ++i)
            menu.addItem (i + 1, tv16::kScaleNames[i], true, i == current);
    }
    return menu;
}

juce::PopupMenu TV16Editor::buildPresetsMenu (const juce::Array<juce::File>& presets, const juce::File& folder)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lnf);
    menu.addItem (lay::kMenuSave, "Save preset...");

    if (! presets.isEmpty())
    {
        menu.addSeparator();

        const auto current = proc.presetNameNow();
        // The file whose base name equals the current preset name is ticked, and each id is
        // kMenuFirstPreset plus the file's position in presets, which presetsChosen recovers by
        // subtraction.
        const auto itemFor = [&current] (juce::PopupMenu& into, int index, const juce::File& file) {
            const auto name = file.getFileNameWithoutExtension();
            into.addItem (lay::kMenuFirstPreset + index, name, true, name == current);
        };

        // The index advances inside the body. Files directly in folder go at top level, and the
        // inner loop puts each run of consecutive files with the same parent into one sub-menu. A
        // folder whose files are not adjacent in the list therefore appears as more than one
        // sub-menu.
        for (int i = 0; i < presets.size();)
        {
            const auto parent = presets.getReference (i).getParentDirectory();
            if (parent == folder)
            {
                itemFor (menu, i, presets.getReference (i));
                ++i;
                continue;
            }

            // One sub-menu per run of files sharing a folder.
            juce::PopupMenu sub;
            sub.setLookAndFeel (&lnf);
            for (; i < presets.size() && presets.getReference (i).getParentDirectory() == parent; ++i)
                itemFor (sub, i, presets.getReference (i));
            menu.addSubMenu (parent.getFileName(), sub);
        }
    }

    menu.addSeparator();
    // Disabled, so it shows the version but can never be returned as a result.
    menu.addItem (lay::kMenuVersion, versionText(), false);
    return menu;
}

void TV16Editor::openUiSizeMenu (juce::Point<int> screenPosition)
{
    buildUiSizeMenu().showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
        [safe = juce::Component::SafePointer<TV16Editor> (this)] (int result) {
            if (safe != nullptr)
                safe->uiSizeChosen (result);
        });
}

void TV16Editor::uiSizeChosen (int result)
{
    // A result that is not a listed size, including 0 on dismissal, changes nothing.
    for (const int size : lay::kUiSizes)
    {
        if (size == result)
        {
            proc.uiScale = size;
            setScaleFactor ((float) size / 100.0f);
            return;
        }
    }
}

void TV16Editor::openPulldown (int which)
{
    // Clicking the field while its menu is open closes the menu, and that same click arrives
    // within kMenuReopenGuardMs of pulldownClosed; it is swallowed instead of reopening the menu.
    // lastMenu is reset so the next click opens normally.
    if (lastMenu == which && juce::Time::getMillisecondCounter() - menuClosedAt <= lay::kMenuReopenGuardMs)
    {
        lastMenu = -1;
        return;
    }

    const auto field = which == 1 ? kPulldownRoot : kPulldownScale;
    buildPulldownMenu (which).showMenuAsync (
        juce::PopupMenu::Options().withTargetScreenArea (localAreaToGlobal (field)),
        [safe = juce::Component::SafePointer<TV16Editor> (this), which] (int result) {
            if (safe != nullptr)
                safe->pulldownClosed (which, result);
        });
}

void TV16Editor::pulldownClosed (int which, int result)
{
    // The close time and menu are recorded even on dismissal, because openPulldown's guard
    // compares against them.
    menuClosedAt = juce::Time::getMillisecondCounter();
    lastMenu = which;
    if (result < 1)
        return;

    // The upper bounds keep result - 1 inside the name tables.
    if (which == 1 && result <= 12)
    {
        setPv ("key_root", (float) (result - 1));
        showStatus (juce::String ("ROOT  ") + tv16::kNoteNames[result - 1]);
    }
    else if (which == 2 && result <= tv16::kNumScales)
    {
        setPv ("key_scale", (float) (result - 1));
        showStatus (juce::String ("SCALE  ") + tv16::kScaleNames[result - 1]);
    }
}

void TV16Editor::openPresetsMenu()
{
    const auto folder = tv16PresetFolder();
    const auto presets = tv16PresetList (folder);
    buildPresetsMenu (presets, folder).showMenuAsync (
        juce::PopupMenu::Options()
            .withTargetComponent (this)
            .withTargetScreenArea (localAreaToGlobal (tv16::toJuceRect (lay::kPresetsMenuAnchor))),
        [safe = juce::Component::SafePointer<TV16Editor> (this), presets] (int result) {
            if (safe != nullptr)
                safe->presetsChosen (result, presets);
        });
}

void TV16Editor::presetsChosen (int result, const juce::Array<juce::File>& presets)
{
    if (result == lay::kMenuSave)
    {
        openSaveDialog();
        return;
    }

    // Any id other than save becomes an index, and out-of-range results such as 0 or the version
    // item fall through and do nothing.
    const int index = result - lay::kMenuFirstPreset;
    if (index >= 0 && index < presets.size())
    {
        juce::String status;
        loadPresetFile (proc, presets.getReference (index), status);
        if (status.isNotEmpty())
            showStatus (status);
        repaint();
    }
}

void TV16Editor::openSaveDialog()
{
    chooser = std::make_unique<juce::FileChooser> ("Save preset", tv16DefaultSaveTarget(),
                                                   juce::String ("*") + kTv16PresetExtension);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<TV16Editor> (this)] (const juce::FileChooser& fc) {
                              const auto chosen = fc.getResult();
                              // A cancelled chooser returns an empty File, which is ignored.
                              if (safe != nullptr && chosen != juce::File())
                                  safe->saveChosen (chosen);
                          });
}

void TV16Editor::saveChosen (const juce::File& chosen)
{
    // A file that could not be written says so and keeps the preset's name.
    juce::String status;
    savePresetFile (proc, chosen, status);
    if (status.isNotEmpty())
        showStatus (status);
    repaint();
}
