#pragma once
// The virtual braillers of a classroom (`--simulator N`): each with its own serial number,
// keyboard language, air name and files, so the screens can tell them apart.

#include "simulator/BraillerSettings.h"

#include <cstddef>
#include <string>

namespace klt::simulator {

// The brailler at `index` (from 0): serial "KB1000" plus two digits, a keyboard language of its
// own for the first six, the model letters taking turns, a welcome file and a file naming it.
BraillerSettings classroomBrailler(std::size_t index);
// Its peripheral identifier on the simulated radio ("virtual-brailler-1", ...).
std::string classroomIdentifier(std::size_t index);

} // namespace klt::simulator
