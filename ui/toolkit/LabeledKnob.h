#pragma once

#include "ui/toolkit/ModelPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The rotary control of every knob: a dial the user drags, a label line that shows the
// caption or, while the knob changes, its value, optional value maps that bend the
// relation of angle to value, and typed value entry over the label line.
class LabeledKnob : public juce::Component,
                    public juce::Slider::Listener,
                    public juce::Timer
{
public:
    // The knob's dial; its snap function acts during mouse drags only.
    class SnapSlider : public juce::Slider
    {
    public:
        double snapValue (double attemptedValue, DragMode dragMode) override;

        std::function<double (double)> snapFunction;
    };

    LabeledKnob (const juce::String& caption, const juce::String& suffix);
    ~LabeledKnob() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void timerCallback() override;

    // Detents at the step values; positions (0..1 of the sweep) are spread evenly unless
    // one is given per value. Fewer than two values do nothing.
    void setSteppedValues (juce::Array<double> values, juce::Array<float> positions);

    // A piecewise-linear map through (value, position) points; needs at least two points
    // and one position per value. It may run backwards.
    void setContinuousMap (const juce::Array<double>& values, const juce::Array<float>& positions);

    // Removes either map and gives the slider back the range it had before the first one.
    void clearValueMap();

    // Installs the current map again (after a new attachment has reset the range).
    void reapplyValueMap();

    juce::String getValueText() const;

    // The skin drawn for this knob: the palette's, unless a variant flag asks for another
    // or the skin's picture cannot be decoded.
    int resolveKnobSkin (const ModelPalette& look) const;

    // Scale numbers: thousands as "k" (one decimal unless whole), else whole numbers.
    static juce::String scaleNumberText (double value);

    // Closes the value editor, applying its text when asked to.
    void commitValueEdit (bool apply);

    // Appearance: plain fields, each change followed by a repaint.
    bool omitScale = false;
    bool omitMarks = false;
    float tickRadiusScale = 1.0f;
    float labelNudge = 0.0f;
    bool captionPinned = false;
    bool labelBelow = false;
    bool leaderLine = true;
    float dialOffsetY = 0.0f;
    float numberRadiusScale = 1.0f;
    bool useTickLabels = false;
    bool altCapA = false;
    bool altCapB = false;
    bool altCapC = false;
    float halfSweep = 135.0f;
    // In a tight row: a scale label that would come nearer the knob's side than this moves
    // straight in, keeping its height, until it does not. 0 lets labels reach past the
    // knob's bounds.
    float labelSideMargin = 0.0f;

    SnapSlider slider;
    juce::String caption;
    juce::String suffix;
    juce::StringArray tickLabels;
    juce::Array<float> tickLabelPositions;
    std::function<juce::String (double)> valueToText;

    bool dragging = false;
    juce::uint32 valueShownUntil = 0;
    bool showValueOnChange = true;
    bool typedEntryEnabled = false;
    std::unique_ptr<juce::TextEditor> valueEditor;

    float numberFontSize = 0.0f;
    const ModelPalette* palette = nullptr;
    int capVariant = 1;
    float knobDiameter = 86.0f;
    float capDetailScale = 1.27f;
    float skinOneCapScale = 1.0f;
    int tickCount = 11;
    juce::Image underLayer;
    juce::Image overLayer;
    bool layersDirty = true;

    juce::Array<float> stepPositions;
    juce::Array<double> stepValues;
    juce::Array<double> mapValues;
    juce::Array<float> mapPositions;
    juce::Array<float> givenStepPositions;
    juce::NormalisableRange<double> savedRange { 0.0, 1.0 };
    bool savedRangeValid = false;

    // Top of the label line in the knob's coordinates.
    float labelLineTop() const;

    // True while the label line shows the value text instead of the caption.
    bool isShowingValue() const;

private:
    // Where the current paint draws: the dial centre, the dial side and the palette.
    struct DialGeometry
    {
        float cx, cy, dialSide;
        const ModelPalette& look;
    };

    // Where a scale label of that width stands: on the dial at the radius and angle, unless
    // labelSideMargin moves it.
    juce::Point<float> scaleLabelCentre (const DialGeometry&, float radius, float degrees, float textWidth) const;
    void drawScaleTextLabels (juce::Graphics&, const DialGeometry&, const juce::Font&, bool includeEndNumbers, float radius) const;
    float fitScaleLabelRadius (const juce::Font&, bool includeEndNumbers, float startRadius, float clearance) const;
    void drawRadialLabel (juce::Graphics&, const DialGeometry&, const juce::String& text, float position,
                          float textRadius, const juce::Font&) const;
    void drawBV2AScale (juce::Graphics&, const DialGeometry&);
    void drawBV670Scale (juce::Graphics&, const DialGeometry&);
    void drawStandardScale (juce::Graphics&, const DialGeometry&, bool plainDigitalScale) const;
    void drawGrips (juce::Graphics&, const DialGeometry&, float angleDegrees) const;
    void rebuildLayers (int skin);

    // What the cached layers were drawn for; a difference redraws them.
    int layerSkin = -1;
    float layerDiameter = 0.0f;
    bool layerOmitMarks = false;

    void saveRangeOnce();
    void showValueForAWhile();
    void repaintLabelStrip();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledKnob)
};
