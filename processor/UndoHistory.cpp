#include "processor/FerrowCompressorProcessor.h"

void FerrowCompressorProcessor::UndoListener::parameterGestureChanged (int, bool) {}
