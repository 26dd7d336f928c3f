#pragma once

#include "ICompressorCircuit.h"

#include <memory>

// A new circuit model of a type (0..8), with its defaults and not yet prepared;
// null for any other type.
std::unique_ptr<ICompressorCircuit> makeCircuit (int circuitType);
