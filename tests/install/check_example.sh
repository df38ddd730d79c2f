#!/usr/bin/env bash
# The runtime as others use it: installed from this build into a scratch
# prefix, the example program (examples/) configured and built against that
# prefix alone, then run: its dialogue byte for byte, and a rejected answer
# stopping with 106 and a report that names the example's routine and line.
#
# usage: check_example.sh BUILD_DIR SOURCE_DIR CMAKE GENERATOR CXX_COMPILER BUILD_TYPE [FLAGS]
# FLAGS are compile and link flags the runtime was built with that its users
# need too (the sanitizers).
set -euo pipefail

build=$1 src=$2 cmake=$3 generator=$4 cxx=$5 build_type=$6 flags=${7:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/example.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/prefix" --component development >"$work/install.log" ||
    { cat "$work/install.log"; exit 1; }
"$cmake" -S "$src/examples" -B "$work/build" -G "$generator" \
    -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
# The headers come from the prefix, not from the source tree.
commands=$work/build/compile_commands.json
grep -q -F -e "$work/prefix/include/consolert" "$commands" ||
    { echo "FAIL: the example was not compiled against the installed headers"; exit 1; }
! grep -q -E -e "-(I|isystem) ?$src[/ \"]" "$commands" ||
    { echo "FAIL: the example was compiled against the source tree"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
program=$work/build/somme

expected=$(printf 'Nombre de valeurs = valeur 0 = valeur 1 = valeur 2 = Somme =  3.2500000000000000E+000\r\n_')
status=0
actual=$(printf '3\n1.5\n2\n-0.25\n' | "$program" 2>"$work/err"; echo _) || status=$?
[[ $status == 0 ]] || fail "the dialogue ended with status $status"
[[ $actual == "$expected" ]] || fail "the dialogue: $(printf '%q' "$actual")"
[[ ! -s $work/err ]] || fail "standard error of the dialogue: $(cat "$work/err")"

status=0
printf 'x\n' | "$program" >/dev/null 2>"$work/err" || status=$?
[[ $status == 106 ]] || fail "a rejected answer ended with status $status, not 106"
line=$(grep -n -F 'rtl::readln(get_input(), N);' "$src/examples/somme.cpp" | cut -d: -f1)
grep -q -E "^  \\\$[0-9A-F]{16}  main,  line $line of .*somme\.cpp"$'\r'"\$" "$work/err" ||
    fail "the report names no line $line of somme.cpp: $(cat -A "$work/err")"

if ((failures == 0)); then
    echo "the example builds against the installed runtime and talks as expected"
fi
exit $((failures > 0))
