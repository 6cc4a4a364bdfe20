// Renders the README's pictures with the panel's own drawing: the panel after a short
// progression in D minor, and the same panel with the chord line's take menu open.
// Usage: tv16_readme_pictures <output folder>   (needs a display: the menu is a real window)
#include "PrivateHome.h"
#include "editor/TV16Editor.h"
#include "processor/TV16Processor.h"

#include <cstdio>

#include <X11/Xlib.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Like a host, keep the X connection through the harmless errors of a bare X server.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;

void setPlain (TV16Processor& processor, const char* id, float value)
{
    auto* p = processor.parameters.getParameter (id);
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

// Plays one key for a beat at 120 BPM, then lets it go for another.
void playChord (TV16Processor& processor, int key, juce::AudioBuffer<float>& audio)
{
    for (const bool on : { true, false })
    {
        for (int done = 0; done < (int) (kSampleRate * 0.5); done += kBlock)
        {
            juce::MidiBuffer midi;
            if (done == 0)
                midi.addEvent (on ? juce::MidiMessage::noteOn (1, key, (juce::uint8) 100) : juce::MidiMessage::noteOff (1, key), 0);
            processor.processBlock (audio, midi);
        }
    }
}

// Lets the message loop run until the condition holds or a second has passed.
bool settle (const std::function<bool()>& done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 1000;
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

juce::Component* shownMenu (const juce::Component& except)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != nullptr && c != &except && c->isVisible())
            return c;
    return nullptr;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tv16_readme_pictures <output folder>\n");
        return 2;
    }
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const tv16::PrivateHome home ("tv16-readme");
    XSetErrorHandler (ignoreXError);
    const juce::ScopedJuceInitialiser_GUI framework;

    int status = 0;
    {
        TV16Processor processor;
        processor.presetName = "Night Drive";
        processor.setRateAndBufferSizeDetails (kSampleRate, kBlock);
        processor.prepareToPlay (kSampleRate, kBlock);
        setPlain (processor, "key_root", 2.0f);   // D minor
        setPlain (processor, "key_scale", 1.0f);

        juce::AudioBuffer<float> audio (2, kBlock);
        // I, IV, VII, III, VI, then the seventh on the tonic held.
        for (const int key : { 62, 67, 72, 65, 70, 64, 69 })
            playChord (processor, key, audio);
        juce::MidiBuffer hold;
        hold.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100), 0);
        processor.processBlock (audio, hold);

        std::unique_ptr<TV16Editor> editor (static_cast<TV16Editor*> (processor.createEditor()));
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->timerCallback();
        editor->statusTicks = 0;

        const auto panel = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        bool ok = folder.createDirectory() && writePng (panel, folder.getChildFile ("panel.png"));

        editor->openTakeMenu();
        editor->timerCallback();
        auto* menu = settle ([&] { return shownMenu (*editor) != nullptr; }) ? shownMenu (*editor) : nullptr;
        if (menu != nullptr)
        {
            // The menu window drawn onto the panel where it opened; the picture grows to hold it.
            const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            const auto menuImage = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
            const auto at = editor->getLocalPoint (nullptr, menu->getScreenPosition());
            const auto area = editor->getLocalBounds().getUnion (menuImage.getBounds() + at);
            juce::Image withMenu (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);
            juce::Graphics g (withMenu);
            g.fillAll (juce::Colours::white.withAlpha (0.0f));
            g.drawImageAt (shot, -area.getX(), -area.getY());
            g.drawImageAt (menuImage, at.x - area.getX(), at.y - area.getY());
            ok = ok && writePng (withMenu, folder.getChildFile ("take-menu.png"));
        }
        else
        {
            ok = false;
            std::fprintf (stderr, "the take menu did not open\n");
        }

        juce::PopupMenu::dismissAllActiveMenus();
        settle ([&] { return shownMenu (*editor) == nullptr; });
        editor->removeFromDesktop();
        editor.reset();
        if (! ok)
            status = 1;
    }
    return status;
}
