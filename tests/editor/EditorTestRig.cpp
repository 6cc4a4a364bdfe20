/*
 * Drives a TV16Processor and its editor without a window. Gestures are synthesized MouseEvents
 * passed straight to the editor's handlers, and timer ticks are direct timerCallback calls, so
 * each step takes effect before the call returns. Renders are snapshots in the editor's own
 * coordinates, which the pixel helpers compare exactly against sprite-sheet cells or other
 * renders. The menu helpers look at the whole desktop, so they see popups opened by any earlier
 * step.
 */
#include "EditorTestRig.h"

#include "support/ParameterAccess.h"

namespace tv16::test
{
namespace
{
// Every event is a single click (count 1, not dragged) whose event component and originator are
// both the target, with mouse-down position and time equal to the event's own.
juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &target,
             &target,
             now,
             position,
             now,
             1,
             false };
}

const juce::ModifierKeys leftButton { juce::ModifierKeys::leftButtonModifier };
} // namespace

PanelRig::PanelRig()
    : processor (std::make_unique<TV16Processor>())
{
    // createEditor hands back a base-class pointer; the cast assumes it is a TV16Editor, and the
    // rig then owns it.
    editor.reset (static_cast<TV16Editor*> (processor->createEditor()));
}

PanelRig::~PanelRig()
{
    // Popups are dismissed first, then the editor is destroyed before the processor it was created
    // from.
    closeMenus();
    editor.reset();
    processor.reset();
}

juce::Image PanelRig::render()
{
    // Scale 1 with children included, so the image pixel at (x, y) is the point a press at (x, y)
    // hits.
    return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
}

void PanelRig::press (int x, int y, bool rightButton)
{
    const juce::ModifierKeys mods (rightButton ? juce::ModifierKeys::rightButtonModifier
                                               : juce::ModifierKeys::leftButtonModifier);
    editor->mouseDown (mouseEvent (*editor, { (float) x, (float) y }, mods));
}

void PanelRig::pressAt (juce::Point<float> position)
{
    editor->mouseDown (mouseEvent (*editor, position, leftButton));
}

void PanelRig::drag (int x, int y)
{
    editor->mouseDrag (mouseEvent (*editor, { (float) x, (float) y }, leftButton));
}

void PanelRig::release (int x, int y)
{
    editor->mouseUp (mouseEvent (*editor, { (float) x, (float) y }, juce::ModifierKeys()));
}

void PanelRig::click (int x, int y)
{
    // A click has no drag between press and release and always uses the left button.
    press (x, y);
    release (x, y);
}

void PanelRig::hover (int x, int y)
{
    editor->mouseMove (mouseEvent (*editor, { (float) x, (float) y }, juce::ModifierKeys()));
}

void PanelRig::ticks (int count)
{
    // Each tick is one synchronous timerCallback, so countdowns advance by exactly count.
    for (int i = 0; i < count; ++i)
        editor->timerCallback();
}

float PanelRig::normalised (const char* id) const
{
    // The id must name a parameter in the tree; normalised values lie in 0..1.
    return processor->parameters.getParameter (id)->getValue();
}

float PanelRig::plain (const char* id) const
{
    return plainValue (*processor, id);
}

void PanelRig::setPlain (const char* id, float value)
{
    tv16::test::setPlain (*processor, id, value);
}

int visibleMenus()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c->isVisible())
            ++count;
    return count;
}

void closeMenus()
{
    juce::PopupMenu::dismissAllActiveMenus();
}

::testing::AssertionResult cellDrawnAt (const juce::Image& panel, const juce::Image& sheet,
                                        juce::Rectangle<int> cell, int x, int y)
{
    if (! sheet.isValid())
        return ::testing::AssertionFailure() << "sprite sheet missing";

    // Only fully opaque sprite pixels are compared, each by exact ARGB, and the first mismatch
    // ends the check. A cell with under ten opaque pixels fails, so an empty or misplaced cell
    // rectangle cannot pass by comparing nothing.
    int opaque = 0;
    for (int cy = 0; cy < cell.getHeight(); ++cy)
    {
        for (int cx = 0; cx < cell.getWidth(); ++cx)
        {
            const auto want = sheet.getPixelAt (cell.getX() + cx, cell.getY() + cy);
            if (want.getAlpha() != 255)
                continue;
            ++opaque;
            const auto got = panel.getPixelAt (x + cx, y + cy);
            if (got.getARGB() != want.getARGB())
                return ::testing::AssertionFailure()
                       << "at (" << x + cx << ", " << y + cy << ") panel " << got.toString() << ", sprite " << want.toString();
        }
    }
    if (opaque < 10)
        return ::testing::AssertionFailure() << "cell has only " << opaque << " opaque pixels";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult sameArea (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    // Every differing pixel is counted, but only the first in row order is reported; the area must
    // lie inside both images.
    int differing = 0;
    juce::Point<int> first;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                if (differing++ == 0)
                    first = { x, y };
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, first at (" << first.x << ", " << first.y << ")";
}

int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    // Alpha must match too, so a translucent pixel of the same RGB is not counted.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getARGB() == colour.getARGB())
                ++count;
    return count;
}

juce::FileBrowserComponent* findFileBrowser (juce::Component& within)
{
    // Depth-first, the component itself before its children; the first browser found wins.
    if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (&within))
        return browser;
    for (auto* child : within.getChildren())
        if (auto* browser = findFileBrowser (*child))
            return browser;
    return nullptr;
}

} // namespace tv16::test
