// Operations whose full behaviour comes with the block processing, state and undo work.
#include "processor/FerrowCompressorProcessor.h"

#include "circuits/CompressorSlotEngine.h"



