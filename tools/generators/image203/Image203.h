// Image 203, the picture beside the menu item: four soft red discs above, left of, right of
// and below the centre of a 15 x 15 transparent square.
#pragma once
#include "MbmEncoder.h"

constexpr int kImage203Kind = 2;
constexpr int kImage203Compression = 3;
constexpr int kImage203Reds = 53;          // entries 0..52: red from opaque to nearly clear
constexpr int kImage203Background = 53;    // entry 53: fully transparent black

// The picture at depth 8 with its 54-entry palette.
MbmPicture DrawImage203();
