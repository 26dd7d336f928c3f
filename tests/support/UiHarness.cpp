#include "support/UiHarness.h"

#include "processor/FerrowCompressorProcessor.h"
#include "support/TestEnvironment.h"
#include "ui/editor/FerrowCompressorEditor.h"

#include <chrono>
#include <thread>

#if JUCE_LINUX
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <cstddef>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>

namespace juce
{
// The framework's own step of its Linux message loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}
#endif

namespace bv3ntest
{
#if JUCE_LINUX
namespace
{
// The framework's connection to the X server: the registered descriptor whose other end
// is the server's local socket. -1 until the framework has connected (or over TCP).
int xServerConnection()
{
    static int found = -1;
    if (found >= 0)
        return found;

    for (auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
    {
        sockaddr_un address {};
        socklen_t length = sizeof (address);
        if (getpeername (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0 || address.sun_family != AF_UNIX
            || length <= offsetof (sockaddr_un, sun_path))
            continue;

        const std::string path (address.sun_path, length - offsetof (sockaddr_un, sun_path));
        if (path.find (".X11-unix/X") != std::string::npos)
            return found = fd;
    }
    return -1;
}
} // namespace
#endif

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
#if JUCE_LINUX
        while (juce::dispatchNextMessageOnSystemQueue (true))
            if (juce::Time::getMillisecondCounterHiRes() >= end)
                break;

        // The framework takes window events when new bytes arrive from the server. A round
        // trip to it (a sync, a question who has the focus) reads the events that came
        // before its answer into Xlib's own queue, where no new bytes announce them: the
        // window's focus, say, waited there for a later repaint and then arrived in the
        // middle of a click. Such events are handed over here.
        if (const int connection = xServerConnection(); connection >= 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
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
    waitForFocus();
    pumpMessages (50);
    eventTime = juce::Time::currentTimeMillis();
}

void TestWindow::waitForFocus()
{
    // When the server's word that the window has the focus is taken, the framework gives
    // the focus to the window's component (or its first child that takes it), away from
    // a button a click has just focused; a loaded server says it late. The window is
    // asked for the focus through its peer: the component's own toFront would also focus
    // the component at once, and the server's word would then go unnoticed here. Nothing
    // moves when no component in the window takes the focus.
    peer->toFront (true);

    auto traverser = component.createKeyboardFocusTraverser();
    const bool takesFocus = component.getWantsKeyboardFocus()
                            || (traverser != nullptr && traverser->getDefaultComponent (&component) != nullptr);
    if (! takesFocus)
        return;

    // Asked again now and then: a window not yet mapped when asked does not get it.
    for (int attempt = 0; attempt < 40 && ! component.hasKeyboardFocus (true); ++attempt)
    {
        pumpUntil ([this] { return component.hasKeyboardFocus (true); }, 250);
        peer->toFront (true);
    }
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
void TestWindow::press (juce::Component& target, juce::Point<float> local)
{
    send (target, local, juce::ModifierKeys::leftButtonModifier);
    drawPress();
}

void TestWindow::drawPress()
{
    // A button released before its press was drawn shows it pressed for a moment after
    // the click; the end of that flash asks the real pointer whether the mouse is over it.
    // A person's press lasts long enough to be drawn, so it is drawn here at once.
    if (auto* button = dynamic_cast<juce::Button*> (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse()))
        button->createComponentSnapshot (button->getLocalBounds(), false);
}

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
