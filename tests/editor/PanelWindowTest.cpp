// The panel in a real window on the display: clicked through the window system at 100 % and
// 200 %, with screenshots left in the build folder for people to look at.
#include "EditorTestRig.h"

#include <functional>

namespace
{
// Hosts the editor the way the standalone program does: the holder takes the editor's size
// as scaled by its transform.
struct EditorHolder : juce::Component, juce::ComponentListener
{
    // Adds the editor as a child and listens to it, so every later resize, such as a size choice,
    // refits the holder.
    explicit EditorHolder (TV16Editor& e) : editor (e)
    {
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
        fit();
    }
    // The editor is owned elsewhere and may outlive the holder, so the listener is removed here.
    ~EditorHolder() override { editor.removeComponentListener (this); }

    void componentMovedOrResized (juce::Component&, bool, bool) override { fit(); }
    void fit()
    {
        // getLocalArea maps the editor's bounds through its transform, so an 800 by 600 editor at
        // scale 2 makes the holder 1600 by 1200.
        const auto area = getLocalArea (&editor, editor.getLocalBounds());
        setSize (area.getWidth(), area.getHeight());
    }

    TV16Editor& editor;
};

// Sends a left-button press and, 50 milliseconds later, a release through the window's peer, so
// the click goes through the window's own event handling. The point is given in the target's
// coordinates and converted to the window's, so the same editor point works at any scale.
void clickThroughWindow (juce::Component& window, juce::Component& target, juce::Point<float> where)
{
    auto* peer = window.getPeer();
    // ASSERT_NE returns from this function on failure, so no events are sent without a peer.
    ASSERT_NE (peer, nullptr);
    const auto position = window.getLocalPoint (&target, where);
    const auto now = juce::Time::currentTimeMillis();
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    peer->handleMouseEvent (mouse, position, juce::ModifierKeys().withFlags (juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent (mouse, position, juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, now + 50);
}

// Sends a move with no buttons held, with the point converted the same way.
void hoverThroughWindow (juce::Component& window, juce::Component& target, juce::Point<float> where)
{
    window.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, window.getLocalPoint (&target, where),
                                        juce::ModifierKeys(), juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
}

bool saveScreenshot (juce::Component& window, const juce::String& name)
{
    // Takes the snapshot at scale 1, with the window's children included.
    const auto image = window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f);
    const auto file = juce::File (TV16_SCREENSHOT_DIR).getChildFile (name);
    // FileOutputStream appends to an existing file, so the old screenshot is deleted first. The
    // result is false when the file can't be opened or the PNG can't be written.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

// Runs the steps one after another on the message loop, a little apart so the window system
// can catch up, then leaves the loop.
void runSteps (std::vector<std::function<void()>> steps)
{
    // The queue, index and step function are shared so every delayed call sees the same state.
    // next captures itself so it can schedule the following step.
    auto queue = std::make_shared<std::vector<std::function<void()>>> (std::move (steps));
    auto index = std::make_shared<size_t> (0);
    auto next = std::make_shared<std::function<void()>>();
    *next = [queue, index, next] {
        if (*index >= queue->size())
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        (*queue)[(*index)++]();
        // Steps run 150 ms apart, with 300 ms before the first, giving the window system time to
        // handle each one.
        juce::Timer::callAfterDelay (150, *next);
    };
    juce::Timer::callAfterDelay (300, *next);
    // Blocks until the last step stops the loop; afterwards next is cleared, which breaks its
    // reference to itself.
    juce::MessageManager::getInstance()->runDispatchLoop();
    *next = nullptr;
}
} // namespace

TEST (PanelWindow, aPlayerClicksThePanelInARealWindowAtNormalAndDoubleSize)
{
    TV16Processor processor;
    processor.presetName = "Night Drive";
    std::unique_ptr<TV16Editor> editor (static_cast<TV16Editor*> (processor.createEditor()));
    EditorHolder holder (*editor);

    juce::DocumentWindow window ("TORVAL-16", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (false);
    // The content is not owned because the holder and the editor are locals; it is cleared at the
    // end before they are destroyed.
    window.setContentNonOwned (&holder, true);
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);
    ASSERT_NE (window.getPeer(), nullptr);

    // Something sounding, so the pictures show a playing instrument.
    {
        // A chord and four sounding voices are set by hand, under displayLock and followed by a
        // serial bump, so the screenshots show played notes.
        const juce::SpinLock::ScopedLockType lock (processor.displayLock);
        processor.displayChord.notes = { 62, 65, 69, 72 };
        processor.displayChord.root = 62;
        processor.displayChord.name = "Dm7";
        processor.displayChord.modifierText = "7";
    }
    processor.displaySerial += 1;
    processor.heldMods = tv16::mod::seven;
    const int sounding[] = { 62, 65, 69, 72 };
    for (int i = 0; i < 4; ++i)
        processor.voiceNote[(size_t) i] = sounding[i];

    const auto& chorusII = tv16::panel::kButtons[21];
    // These button points are in editor coordinates and are clicked unchanged at both sizes.
    const juce::Point<float> chorusIIFace ((float) chorusII.x + 8, (float) chorusII.y + 5);
    const juce::Point<float> chorusOffFace ((float) tv16::panel::kButtons[19].x + 8, (float) tv16::panel::kButtons[19].y + 5);
    bool savedNormal = false, savedDouble = false;
    float chorusAfterNormalClick = -1, chorusAfterDoubleClick = -1;
    int heightAtDouble = 0;
    auto* chorus = processor.parameters.getRawParameterValue ("chorus");

    // The steps capture locals by reference. runSteps returns only after the last step, so those
    // locals stay valid throughout.
    runSteps ({
        [&] { clickThroughWindow (window, *editor, chorusIIFace); },
        [&] {
            chorusAfterNormalClick = chorus->load();
            // Hovering over the title plate makes the first screenshot show the version box; the
            // later hover at (400, 300) hides it again.
            hoverThroughWindow (window, *editor, { 120.0f, 30.0f });
        },
        [&] { savedNormal = saveScreenshot (window, "panel_100.png"); },
        [&] { editor->uiSizeChosen (200); },
        [&] {
            heightAtDouble = holder.getHeight();
            clickThroughWindow (window, *editor, chorusOffFace);
        },
        [&] {
            chorusAfterDoubleClick = chorus->load();
            hoverThroughWindow (window, *editor, { 400.0f, 300.0f });
        },
        [&] { savedDouble = saveScreenshot (window, "panel_200.png"); },
    });

    // Clicking chorus II sets chorus to 2. After doubling, clicking the off button's editor point
    // still hits it and gives 0, and the holder has refit to 1200 high.
    EXPECT_EQ (chorusAfterNormalClick, 2.0f);
    EXPECT_EQ (chorusAfterDoubleClick, 0.0f);
    EXPECT_EQ (heightAtDouble, 1200);
    EXPECT_EQ (processor.uiScale, 200);
    EXPECT_TRUE (savedNormal);
    EXPECT_TRUE (savedDouble);

    window.setVisible (false);
    window.clearContentComponent();
}
