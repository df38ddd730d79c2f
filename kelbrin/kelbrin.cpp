// kelbrin: reads an array of cars, lists them with their tax, sorts them by
// ascending tax and lists them again.
#include <cstdint>

#include "utableauvoiture.h"
#include <consolert/console/dynarray.h>
#include <consolert/console/statement.h>

using rtl::get_input;
using rtl::get_output;
using rtl::readln;
using rtl::write;
using rtl::writeln;

namespace {

utableauvoiture::TTabVoiture T;
int32_t N;

} // namespace

// The program's finalization: releases the array after an early stop.
void rtl::finalize_program() { rtl::release(T); }

int main()
{
    write(get_output(), "Taille du tableau = ");
    readln(get_input(), N);
    rtl::set_length(T, N);
    writeln(get_output(), ">> saisie <<");
    utableauvoiture::SaisieTab(T);
    writeln(get_output(), ">> affichage <<");
    utableauvoiture::AfficherTab(T);
    writeln(get_output(), ">> trier <<");
    utableauvoiture::TrierTab(T);
    writeln(get_output(), ">> affichage apres tri <<");
    utableauvoiture::AfficherTab(T);
    rtl::release(T);
    readln(get_input());
    rtl::do_exit();
}
