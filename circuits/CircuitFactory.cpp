#include "CircuitFactory.h"

#include "BrevokDigital.h"
#include "CircuitTable.h"
#include "PassThroughCircuit.h"

std::unique_ptr<ICompressorCircuit> makeCircuit (int circuitType)
{
    switch (circuitType)
    {
        case 0: return std::make_unique<BrevokDigital>();
        default: break;
    }

    // Models not built yet stand in with their latency and capabilities.
    if (circuitType > 0 && circuitType < numCircuitTypes)
        return std::make_unique<PassThroughCircuit> (circuitType);

    return nullptr;
}
