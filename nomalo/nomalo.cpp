// nomalo: reads an array of reals, lists it, sorts it, lists it again and
// writes its median.
#include <cstdint>

#include "utableau.h"
#include <consolert/console/dynarray.h>
#include <consolert/console/statement.h>

using rtl::get_input;
using rtl::get_output;
using rtl::readln;
using rtl::write;
using rtl::writeln;

namespace {

int32_t N;
utableau::TTableau T;

} // namespace

// The program's finalization: releases the array after an early stop.
void rtl::finalize_program() { rtl::release(T); }

int main()
{
    write(get_output(), "Taille du tableau = ");
    readln(get_input(), N);
    rtl::set_length(T, N);
    utableau::Saisie(T);
    utableau::Afficher(T);
    utableau::Tri_Bulles(T);
    utableau::Afficher(T);
    write(get_output(), "Mediane = ");
    writeln(get_output(), utableau::Mediane(T));
    rtl::release(T);
    readln(get_input());
    rtl::do_exit();
}
