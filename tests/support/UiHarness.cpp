#include "support/UiHarness.h"

#include "processor/FerrowCompressorProcessor.h"
#include "support/TestEnvironment.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <chrono>
#include <thread>

#if JUCE_LINUX
namespace juce
{
// The framework's own step of its Linux message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace bv3ntest
{
void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
#if JUCE_LINUX
        while (juce::dispatchNextMessageOnSystemQueue (true))
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                break;
#elif JUCE_MODAL_LOOPS_PERMITTED
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
#endif
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        pumpMessages (5);
    }

    return true;
}

bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

TestWindow::TestWindow (juce::Component& content) : component (content)
{
    component.setTopLeftPosition (40, 40);
    component.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar);
    component.setVisible (true);
    peer = component.getPeer();
    pumpMessages (100);
    component.toFront (true);
    pumpMessages (50);
    eventTime = juce::Time::currentTimeMillis();
}

TestWindow::~TestWindow()
{
    // Lets the pointer leave so no component keeps it as "under the mouse".
    if (peer != nullptr)
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { -1000.0f, -1000.0f }, {}, 0.0f, 0.0f,
                                ++eventTime);
    component.removeFromDesktop();
    pumpMessages (20);
}

juce::Component* TestWindow::find (const juce::String& componentID) const
{
    std::function<juce::Component* (juce::Component&)> search = [&] (juce::Component& parent) -> juce::Component*
    {
        for (auto* child : parent.getChildren())
        {
            if (child->getComponentID() == componentID)
                return child;
            if (auto* found = search (*child))
                return found;
        }
        return nullptr;
    };
    return search (component);
}

void TestWindow::send (juce::Component& target, juce::Point<float> local, juce::ModifierKeys buttons)
{
    jassert (peer != nullptr);
    const auto inPeer = component.getLocalPoint (&target, local);
    eventTime += 20;
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer,
                            juce::ModifierKeys::currentModifiers.withoutMouseButtons().withFlags (buttons.getRawFlags()),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            eventTime);
    pumpMessages (5);
}

void TestWindow::settlePointer()
{
    struct Counter : juce::MouseListener
    {
        void mouseEnter (const juce::MouseEvent&) override { ++events; }
        void mouseMove (const juce::MouseEvent&) override { ++events; }
        void mouseExit (const juce::MouseEvent&) override { ++events; }
        int events = 0;
    } counter;

    component.addMouseListener (&counter, true);
    for (int slice = 0; slice < 20; ++slice)
    {
        const int before = counter.events;
        pumpMessages (100);
        if (counter.events == before)
            break;
    }
    component.removeMouseListener (&counter);
}

void TestWindow::moveTo (juce::Component& target, juce::Point<float> local) { send (target, local, {}); }
void TestWindow::press (juce::Component& target, juce::Point<float> local) { send (target, local, juce::ModifierKeys::leftButtonModifier); }
void TestWindow::dragTo (juce::Component& target, juce::Point<float> local) { send (target, local, juce::ModifierKeys::leftButtonModifier); }
void TestWindow::release (juce::Component& target, juce::Point<float> local) { send (target, local, {}); }

void TestWindow::click (juce::Component& target, juce::Point<float> local)
{
    moveTo (target, local);
    press (target, local);
    release (target, local);
}

void TestWindow::doubleClick (juce::Component& target, juce::Point<float> local)
{
    click (target, local);
    press (target, local);
    release (target, local);
}

void TestWindow::drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps)
{
    moveTo (target, from);
    press (target, from);
    for (int i = 1; i <= steps; ++i)
        dragTo (target, from + (to - from) * ((float) i / (float) steps));
    release (target, to);
}

void TestWindow::pressKey (const juce::KeyPress& key)
{
    jassert (peer != nullptr);
    peer->handleKeyPress (key);
    pumpMessages (5);
}

void TestWindow::typeText (const juce::String& text)
{
    for (auto character : text)
        pressKey (juce::KeyPress ((int) character, {}, character));
}

juce::Image TestWindow::snapshot (float scale) const
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, scale);
}

bool TestWindow::saveSnapshot (const juce::File& file, float scale) const
{
    return saveAsPng (snapshot (scale), file);
}

bool saveAsPng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return image.isValid() && out.openedOk() && png.writeImageToStream (image, out);
}

bool saveView (const juce::Image& image, const juce::String& fileName)
{
    const auto path = juce::SystemStats::getEnvironmentVariable ("BV3N_RENDER_DIR", {});
    return path.isEmpty() || saveAsPng (image, juce::File (path).getChildFile (fileName));
}

OpenEditor::OpenEditor (std::function<void (FerrowCompressorProcessor&)> before)
    : proc (std::make_unique<FerrowCompressorProcessor>())
{
    if (before)
        before (*proc);
    // as the plug-in wrappers do: createEditor(), then made active
    ed = dynamic_cast<FerrowCompressorEditor*> (proc->createEditorIfNeeded());
    win = std::make_unique<TestWindow> (*ed);
}

OpenEditor::~OpenEditor()
{
    win.reset();
    proc->editorBeingDeleted (ed);
    delete ed;
    proc.reset();
}

juce::Array<juce::Image> renderView (const TestWindow& window, const juce::String& name)
{
    juce::Array<juce::Image> views;
    for (auto scale : { 1.0f, 1.5f, 2.0f })
    {
        const auto image = window.snapshot (scale);
        if (image.isValid() && saveView (image, name + "@" + juce::String (scale) + "x.png"))
            views.add (image);
    }
    return views;
}
} // namespace bv3ntest
