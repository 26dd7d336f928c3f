#pragma once

#include <juce_core/juce_core.h>

class FerrowCompressorProcessor;

// The catalogue the controller receives once per session: every host parameter with its
// range and kind, the circuit models with their features, the control roles of slot 1's
// current model and the size limits. Reads the live parameters and circuits, no locks.
juce::var buildCatalogMessage (const FerrowCompressorProcessor& processor);
