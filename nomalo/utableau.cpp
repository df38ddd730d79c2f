#include "utableau.h"

#include <cstdint>

#include <consolert/console/statement.h>

using rtl::get_input;
using rtl::get_output;
using rtl::readln;
using rtl::write;
using rtl::writeln;

namespace utableau {

void Saisie(TTableau& T)
{
    const auto last = static_cast<int32_t>(T.length - 1);
    for (int32_t I = 0; I <= last; ++I) {
        write(get_output(), "case ", I, " = ");
        readln(get_input(), T[I]);
    }
}

void Afficher(const TTableau& T)
{
    writeln(get_output(), "********************");
    writeln(get_output(), "Affichage du tableau");
    writeln(get_output(), "********************");
    const auto last = static_cast<int32_t>(T.length - 1);
    for (int32_t I = 0; I <= last; ++I) {
        write(get_output(), "case ", I, " = ");
        writeln(get_output(), T[I]);
    }
    writeln(get_output(), "********************");
}

// Every pass covers the whole array; the sort ends after the first pass
// without an exchange. The comparison is the ordered kind, which raises the
// invalid-operation exception for a NaN operand.
void Tri_Bulles(TTableau& T)
{
    bool Aucun_Echange;
    do {
        Aucun_Echange = true;
        const auto last = static_cast<int32_t>(T.length - 2);
        for (int32_t J = 0; J <= last; ++J) {
            if (T[J + 1] < T[J]) {
                const double Tmp = T[J];
                T[J] = T[J + 1];
                T[J + 1] = Tmp;
                Aucun_Echange = false;
            }
        }
    } while (!Aucun_Echange);
}

// Odd length: the middle element, bit for bit. Even length: the sum of the
// two middle elements, rounded to 64 bits, times 0.5 (so a sum beyond the
// 64-bit range overflows). An empty array has no middle elements: the range
// check stops with 201 before any element is read.
double Mediane(const TTableau& T)
{
    const int64_t n = T.length;
    const int64_t middle = n / 2;
    if (n % 2 == 1)
        return T[middle];
    rtl::range_check(middle - 1, n);
    const double sum = T[middle - 1] + T[middle];
    return sum * 0.5;
}

} // namespace utableau
