#pragma once

#include "ui/toolkit/BrevokLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace bv3ntest
{
// The editor's header capsules, the model buttons under a dark-key and a light-key
// palette, and the FET model's key column with one lit key, as the editor builds them.
class ToolkitGallery : public juce::Component
{
public:
    ToolkitGallery();
    ~ToolkitGallery() override;

    void paint (juce::Graphics& g) override;

    juce::Rectangle<int> headerArea, modelArea, keyArea;
    juce::OwnedArray<juce::TextButton> buttons;

private:
    juce::TextButton& add (const juce::String& text, juce::Rectangle<int> bounds, BrevokLookAndFeel& look,
                           std::initializer_list<std::pair<const char*, juce::var>> props);

    BrevokLookAndFeel headerLook, darkModelLook, lightModelLook, fetLook;
    juce::Component disabledHolder;
};
} // namespace bv3ntest
