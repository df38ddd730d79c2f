// The array of reals of nomalo: entry, listing, bubble sort and median.
#pragma once

#include <consolert/console/dynarray.h>

namespace utableau {

using TTableau = rtl::DynArray<double>;

// Prompts for and reads every element, index 0 first.
void Saisie(TTableau& T);
// Writes the framed listing of all elements.
void Afficher(const TTableau& T);
// Sorts the elements in ascending order, in place, keeping equal ones in order.
void Tri_Bulles(TTableau& T);
// The median of a sorted array; stops with error 201 for an empty one.
double Mediane(const TTableau& T);

} // namespace utableau
