// somme: reads a count and that many reals, writes their sum. A program on
// the console runtime: write and read statements, a dynamic array, the
// program's finalization and the normal end.
#include <cstdint>

#include <consolert/console/dynarray.h>
#include <consolert/console/statement.h>
#include <consolert/version.h>

static_assert(CONSOLERT_VERSION_MAJOR == 1, "somme is written for the runtime's first major version");

using rtl::get_input;
using rtl::get_output;

namespace {

int32_t N;
rtl::DynArray<double> T;

} // namespace

// Runs at every end, the early stops included.
void rtl::finalize_program() { rtl::release(T); }

int main()
{
    rtl::write(get_output(), "Nombre de valeurs = ");
    rtl::readln(get_input(), N);
    rtl::set_length(T, N);
    double somme = 0.0;
    for (int32_t I = 0; I < N; ++I) {
        rtl::write(get_output(), "valeur ", I, " = ");
        rtl::readln(get_input(), T[I]);
        somme = somme + T[I];
    }
    rtl::writeln(get_output(), "Somme = ", somme);
    rtl::do_exit();
}
