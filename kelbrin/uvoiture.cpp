#include "uvoiture.h"

#include <consolert/console/statement.h>

using rtl::get_input;
using rtl::get_output;
using rtl::readln;
using rtl::write;
using rtl::writeln;

namespace uvoiture {

void SaisieVoiture(TVoiture& V)
{
    writeln(get_output(), "Saisie d'une voiture :");
    write(get_output(), "Marque = ");
    readln(get_input(), V.Marque);
    write(get_output(), "Age = ");
    readln(get_input(), V.Age);
    write(get_output(), "Puissance fiscale = ");
    readln(get_input(), V.CV);
}

void AffichageVoiture(TVoiture V)
{
    write(get_output(), "Affichage d'une voiture :");
    write(get_output(), "Marque = ");
    writeln(get_output(), V.Marque);
    write(get_output(), "Age = ");
    writeln(get_output(), V.Age);
    write(get_output(), "Puissance fiscale = ");
    writeln(get_output(), V.CV);
    write(get_output(), "Taxe = ");
    writeln(get_output(), TaxeVoiture(V));
}

// Single precision step by step: each product and the sum are rounded to 32
// bits. The build forbids contracting them into a fused multiply-add.
double TaxeVoiture(TVoiture V)
{
    float a = static_cast<float>(V.Age);
    a = a * 5.0f;
    float c = static_cast<float>(V.CV);
    c = c * 30.0f;
    const float t = a + c;
    return static_cast<double>(t);
}

} // namespace uvoiture
