#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class FerrowCompressorProcessor;
class FerrowCompressorEditor;

namespace bv3ntest
{
// Runs the message loop for the given time, handling everything that is due.
void pumpMessages (int milliseconds);

// Runs the message loop until the predicate holds or the time is up (then false).
bool pumpUntil (const std::function<bool()>& done, int timeoutMs);

// True when a display is there to open windows on (tests skip themselves otherwise).
bool haveDisplay();

// The middle of a component, in its own coordinates.
inline juce::Point<float> centreOf (const juce::Component& c)
{
    return c.getLocalBounds().toFloat().getCentre();
}

// Test suites that open windows are named *Window (tests/CMakeLists.txt runs them one at a
// time, as they share the display's keyboard focus).
//
// A real top-level window on the desktop showing one component, driven through the
// window's own event entry points as the windowing system would: mouse and keys reach
// the components the same way a person's do.
class TestWindow
{
public:
    explicit TestWindow (juce::Component& content);
    ~TestWindow();

    TestWindow (const TestWindow&) = delete;
    TestWindow& operator= (const TestWindow&) = delete;

    juce::Component& content() const { return component; }

    // The child, at any depth, with that component ID; null when none.
    juce::Component* find (const juce::String& componentID) const;

    // Mouse events at points in the target's own coordinates.
    void moveTo (juce::Component& target, juce::Point<float> local);
    void press (juce::Component& target, juce::Point<float> local);
    void dragTo (juce::Component& target, juce::Point<float> local);
    void release (juce::Component& target, juce::Point<float> local);
    void click (juce::Component& target, juce::Point<float> local);
    void doubleClick (juce::Component& target, juce::Point<float> local);

    // Drags the left button from one point to another in small steps.
    void drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to, int steps = 10);

    // Waits out the system's own first pointer events for a new window (its enter at the
    // real pointer's place, which a loaded server delivers late): returns once 100 ms
    // pass without one, or after two seconds.
    void settlePointer();

    // Keys go to the component with the keyboard focus.
    void pressKey (const juce::KeyPress& key);
    void typeText (const juce::String& text);

    // Paints the window's content at the given scale and writes it as a PNG.
    juce::Image snapshot (float scale = 1.0f) const;
    bool saveSnapshot (const juce::File& file, float scale = 1.0f) const;

private:
    void send (juce::Component& target, juce::Point<float> local, juce::ModifierKeys buttons);

    // A button asks the real pointer, not these events, whether the mouse is over it each
    // time it updates its state on its own: on a focus change, or at the end of the flash
    // a click leaves when its press was never drawn. The pointer is elsewhere, so such an
    // update between a press and its release drops the press and the release clicks
    // nothing. Neither comes: the window has taken the focus before the first click, and
    // each press is drawn.
    void waitForFocus();
    void drawPress();

    juce::Component& component;
    juce::ComponentPeer* peer = nullptr;
    juce::int64 eventTime = 0;
};

// The processor, its editor from createEditor() and the editor's window. `before` runs on the
// processor ahead of the editor's construction (a stored scale, a circuit, a chain).
struct OpenEditor
{
    explicit OpenEditor (std::function<void (FerrowCompressorProcessor&)> before = {});
    ~OpenEditor();

    OpenEditor (const OpenEditor&) = delete;
    OpenEditor& operator= (const OpenEditor&) = delete;

    std::unique_ptr<FerrowCompressorProcessor> proc;
    FerrowCompressorEditor* ed = nullptr;
    std::unique_ptr<TestWindow> win;
};

// Writes the picture as a PNG file, replacing one that is there.
bool saveAsPng (const juce::Image& image, const juce::File& file);

// Saves a rendered view as fileName in $BV3N_RENDER_DIR (scripts/render-views.sh) for a
// person to look at. Without it nothing is encoded: a run's temporary home is deleted after
// it. False only when a wanted file could not be written.
bool saveView (const juce::Image& image, const juce::String& fileName);

// Renders the window at scales 1, 1.5 and 2, saves each as <name>@<scale>x.png (saveView)
// and returns the pictures that were drawn and saved.
juce::Array<juce::Image> renderView (const TestWindow& window, const juce::String& name);
} // namespace bv3ntest

// Ends the calling test as skipped when there is no display to open windows on.
#define SKIP_WITHOUT_DISPLAY() \
    if (! bv3ntest::haveDisplay()) \
    { \
        GTEST_SKIP() << "no display"; \
    }
