// The array of cars of kelbrin: entry, listing and sort by tax.
#pragma once

#include "uvoiture.h"
#include <consolert/console/dynarray.h>

namespace utableauvoiture {

using TTabVoiture = rtl::DynArray<uvoiture::TVoiture>;

// Enters every car, index 0 first.
void SaisieTab(TTabVoiture& T);
// Writes the list header and the display block of every car.
void AfficherTab(const TTabVoiture& T);
// Sorts the cars by ascending tax, in place, keeping equal taxes in order.
void TrierTab(TTabVoiture& T);

} // namespace utableauvoiture
