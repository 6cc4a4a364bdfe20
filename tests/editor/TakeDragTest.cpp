// A real drag, as a hand makes it: the pointer moved and pressed through the X server (XTest)
// from the chord line of a panel in a window to another program's window that takes file
// drops (XDND). What arrives must be a file URI whose file is the take.
#include "TakeSupport.h"
#include "XdndDropTarget.h"

#include "take/Take.h"

using namespace tv16::test;

namespace
{
// The file path of the first line of a text/uri-list.
juce::File fileOfUriList (const std::string& uriList)
{
    const auto first = juce::StringArray::fromLines (juce::String::fromUTF8 (uriList.c_str()))[0].trim();
    if (! first.startsWith ("file://"))
        return {};
    return juce::File (juce::URL::removeEscapeChars (first.fromFirstOccurrenceOf ("file://", false, false)));
}

// The panel on its own window, as a plug-in host shows it, or inside a document window the way
// the standalone program shows it.
void dragTheTakeOut (bool inStandaloneWindow)
{
    TakePlayer player;
    for (const int key : { 62, 67, 72, 65 })
        player.playChord (key);
    const auto take = player.rig.processor.currentTake();
    ASSERT_FALSE (take.empty());

    auto& editor = *player.editor;
    juce::DocumentWindow standalone ("TORVAL-16", juce::Colours::black, 0, true);
    if (inStandaloneWindow)
    {
        standalone.setUsingNativeTitleBar (false);
        standalone.setContentNonOwned (&editor, true);
        standalone.setTopLeftPosition (40, 40);
        standalone.setVisible (true);
    }
    else
    {
        editor.setTopLeftPosition (40, 40);
        editor.addToDesktop (0);
        editor.setVisible (true);
    }
    ASSERT_NE (editor.getPeer(), nullptr);

    XdndDropTarget target (1000, 300, 300, 200);
    ASSERT_TRUE (target.isOpen());

    const auto start = editor.localPointToGlobal (juce::Point<int> (tv16::panel::kDisplayChord.x + 150,
                                                                    tv16::panel::kDisplayChord.y + 11));
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();

    // The panel's window is up, then the pointer comes to rest on the chord line and the panel
    // knows it is there.
    const auto panelWindow = (unsigned long) editor.getPeer()->getNativeHandle();
    ASSERT_TRUE (pumpUntil ([&] { return target.isViewable (panelWindow); }, &target)) << "the panel's window never showed";
    target.movePointer (start.x - 20, start.y - 20);
    target.movePointer (start.x, start.y);
    ASSERT_TRUE (pumpUntil ([&] { return mouse.getComponentUnderMouse() == &editor; }, &target))
        << "the panel never saw the pointer; it is over " << (mouse.getComponentUnderMouse() != nullptr ? mouse.getComponentUnderMouse()->getName() : "nothing")
        << " at " << mouse.getScreenPosition().toString() << ", panel at " << editor.getScreenBounds().toString();

    target.pressButton (true);
    ASSERT_TRUE (pumpUntil ([&] { return editor.chordLinePressed; }, &target)) << "the press never reached the chord line";

    // A few steps along the line start the drag.
    for (int step = 1; step <= 4 && ! editor.takeDragStarted; ++step)
    {
        target.movePointer (start.x + 3 * step, start.y);
        pumpUntil ([&] { return editor.takeDragStarted; }, &target, 2000);
    }
    ASSERT_TRUE (editor.takeDragStarted);
    ASSERT_TRUE (editor.takeDragActive) << "the window system refused the drag";

    // Over the other window: it is offered a uri-list, says it takes a copy, and hears the
    // next position only once the panel has read that answer.
    target.movePointer (1100, 400);
    ASSERT_TRUE (pumpUntil ([&] { return target.positionsSeen >= 1; }, &target)) << "no XdndPosition reached the target";
    EXPECT_TRUE (target.offeredUriList);
    const int seen = target.positionsSeen;
    target.movePointer (1110, 405);
    ASSERT_TRUE (pumpUntil ([&] { return target.positionsSeen > seen; }, &target)) << "the panel never took the status";

    target.pressButton (false);
    ASSERT_TRUE (pumpUntil ([&] { return target.finished; }, &target)) << "the drop delivered no data";
    EXPECT_TRUE (pumpUntil ([&] { return ! editor.takeDragActive; }, &target)) << "the panel never heard the drop finish";

    const auto file = fileOfUriList (target.uriList);
    ASSERT_TRUE (file.existsAsFile()) << target.uriList;
    EXPECT_EQ (file.getFileName(), juce::String::fromUTF8 (tv16::takeFileName (take, player.rig.processor.takeKeyName()).c_str()));
    EXPECT_EQ (noteOnsOfFile (file), noteOnsOfTake (take));

    if (inStandaloneWindow)
        standalone.clearContentComponent();
    else
        editor.removeFromDesktop();
}
} // namespace

TEST (TakeDrag, aPlayerDragsTheTakeFromThePluginPanelIntoAnotherProgram)
{
    dragTheTakeOut (false);
}

TEST (TakeDrag, theStandaloneProgramLetsTheTakeBeDraggedOutTheSameWay)
{
    dragTheTakeOut (true);
}
