/*
 * Console entry and display of one car. Each statement checks for an I/O error after every item,
 * so a failed one ends the program before the next prompt or field.
 */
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
    // Leaves the line open, so the heading and the brand share the first line.
    write(get_output(), "Affichage d'une voiture :");
    write(get_output(), "Marque = ");
    writeln(get_output(), V.Marque);
    write(get_output(), "Age = ");
    writeln(get_output(), V.Age);
    write(get_output(), "Puissance fiscale = ");
    writeln(get_output(), V.CV);
    write(get_output(), "Taxe = ");
    // Age 10 and CV 5 give 50 + 150 = 200.
    writeln(get_output(), TaxeVoiture(V));
}

} // namespace uvoiture
