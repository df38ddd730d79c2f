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
// first pass without an exchange.
void TrierTab(TTabVoiture& T)
{
    bool Aucun_Echange;
    do {
        Aucun_Echange = true;
        const auto last = static_cast<int32_t>(T.length - 2);
        for (int32_t J = 0; J <= last; ++J) {
            if (uvoiture::TaxeVoiture(T[J + 1]) < uvoiture::TaxeVoiture(T[J])) {
                const uvoiture::TVoiture Tmp = T[J];
                T[J] = T[J + 1];
                T[J + 1] = Tmp;
                Aucun_Echange = false;
            }
        }
    } while (!Aucun_Echange);
}

} // namespace utableauvoiture
