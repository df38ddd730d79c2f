#include "utableauvoiture.h"

#include <cstdint>

#include <consolert/console/statement.h>

using rtl::get_output;
using rtl::writeln;

namespace utableauvoiture {

void SaisieTab(TTabVoiture& T)
{
    const auto last = static_cast<int32_t>(T.length - 1);
    for (int32_t I = 0; I <= last; ++I)
        uvoiture::SaisieVoiture(T[I]);
}

void AfficherTab(const TTabVoiture& T)
{
    writeln(get_output(), "Liste des voitures");
    writeln(get_output(), "******************");
    const auto last = static_cast<int32_t>(T.length - 1);
    for (int32_t I = 0; I <= last; ++I)
        uvoiture::AffichageVoiture(T[I]);
}

// Whole records move; taxes are computed afresh for every comparison and
// never stored. Every pass covers the whole array; the sort ends after the
// first pass without an exchange. The block of cars stays where it is while
// they move inside it: its address is read once, not after every exchange.
// It comes from the heap, aligned at least to a word, so that a record is
// copied in whole words without first finding where its words begin.
void TrierTab(TTabVoiture& T)
{
    auto* const Voitures = static_cast<uvoiture::TVoiture*>(__builtin_assume_aligned(T.data, alignof(uint64_t)));
    bool Aucun_Echange;
    do {
        Aucun_Echange = true;
        const auto last = static_cast<int32_t>(T.length - 2);
        for (int32_t J = 0; J <= last; ++J) {
            if (uvoiture::TaxeVoiture(Voitures[J + 1]) < uvoiture::TaxeVoiture(Voitures[J])) {
                const uvoiture::TVoiture Tmp = Voitures[J];
                Voitures[J] = Voitures[J + 1];
                Voitures[J + 1] = Tmp;
                Aucun_Echange = false;
            }
        }
    } while (!Aucun_Echange);
}

} // namespace utableauvoiture
