// The editor's chassis: the plate view's paint hook and the faceplate it shows.
#include "ui/editor/FerrowCompressorEditor.h"

#include "ui/toolkit/Chassis.h"
#include "ui/toolkit/FaceplateImages.h"

const juce::Image& FerrowCompressorEditor::getFaceplateImage() const
{
    const auto& p = palette != nullptr ? *palette : getModelPalette (0);
    return ::getFaceplateImage (p.faceStyle);
}

void FerrowCompressorEditor::drawChassis (juce::Graphics& g)
{
    ChassisInputs inputs;
    inputs.palette = palette;
    inputs.plate = getFaceplateImage();
    inputs.historyExpanded = historyExpanded;
    inputs.dividerVisible = outCompButton.isVisible();
    inputs.resizeSettleTime = resizeSettleTime;
    // The plate prints the name of the circuit whose face it is.
    const int faceStyle = (palette != nullptr ? *palette : getModelPalette (0)).faceStyle;
    for (int circuit = 0; circuit < numModels; ++circuit)
        if (getModelPalette (circuit).faceStyle == faceStyle)
            inputs.modelName = modelDisplayNames[circuit];
    // Under the row, between CHARACTER and MIX: no key sits there on any circuit.
    inputs.expandedNameCentre = { mixKnob.getX(), 764 };

    ::drawChassis (g, inputs,
                   { chassisCache, chassisCacheFaceStyle, chassisCacheWidth, chassisCacheHeight, chassisCacheScale,
                     logoDrawable, logoImage });
}
