/*
 * Turns a circuit type number into a newly built compressor circuit, owned solely by the caller
 * through the common interface.
 */
#include "CircuitFactory.h"

#include "BV670.h"
#include "BVEL8.h"
#include "BrevokDigital.h"
#include "ClassicVCA.h"
#include "StudioFET.h"
#include "TT1B.h"
#include "TT2A.h"
#include "VintageFET.h"
#include "VintageVCA.h"

std::unique_ptr<ICompressorCircuit> makeCircuit (int circuitType)
{
    switch (circuitType)
    {
        case 0:
            return std::make_unique<BrevokDigital>();

        case 1:
            return std::make_unique<ClassicVCA>();

        case 2:
            return std::make_unique<VintageVCA>();

        case 3:
            return std::make_unique<StudioFET>();

        case 4:
            return std::make_unique<VintageFET>();

        case 5:
            return std::make_unique<TT2A>();

        case 6:
            return std::make_unique<BV670>();

        case 7:
            return std::make_unique<BVEL8>();

        case 8:
            return std::make_unique<TT1B>();

        // Numbers outside 0 to 8 give a null pointer, which the caller must check for; voicingRow
        // clamps the same numbers instead.
        default:
            return nullptr;
    }
}
