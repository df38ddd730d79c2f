#!/usr/bin/env bash
# The runtime as others use it, installed from this build into a scratch
# prefix:
#   1. the installed layout: every header under include/consolert, each one
#      compiling alone against the prefix, the version header naming this
#      release, the archive, the CMake package and the pkg-config file;
#   2. the example program (examples/) built against that prefix alone, the
#      plain CMake way (target_link_libraries) and with add_console_program,
#      and with nothing but the compiler and pkg-config: consolert.pc, and
#      the file of each compiler found (g++ with consolert-gcc.pc, clang++
#      with consolert-clang.pc);
#   3. each of these programs run: its dialogue byte for byte, and a
#      rejected answer stopping with 106 and a report that names the
#      example's routine and line; every symbol bound at start;
#   4. a main of its own (own.cpp) built with consolert.pc by each compiler:
#      its arguments, its C streams' text and its status; a build older
#      than C++20 stopped at the one message that names C++20; a link
#      without the runtime's entry told so when it runs.
#
# usage: check_example.sh BUILD_DIR SOURCE_DIR CMAKE GENERATOR CXX_COMPILER BUILD_TYPE VERSION [FLAGS]
# FLAGS are compile and link flags the runtime was built with that its users
# need too (the sanitizers).
set -euo pipefail

build=$1 src=$2 cmake=$3 generator=$4 cxx=$5 build_type=$6 version=$7 flags=${8:-}

command -v pkg-config >/dev/null || { echo "SKIP: pkg-config not found (apt-get install pkg-config)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/example.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

"$cmake" --install "$build" --prefix "$prefix" --component development >"$work/install.log" ||
    { cat "$work/install.log"; exit 1; }

# 1. The layout.
[[ $(ls "$prefix/include") == consolert ]] || fail "include/ holds $(ls "$prefix/include" | tr '\n' ' '), not consolert alone"
for f in include/consolert/version.h lib/libconsolert.a lib/pkgconfig/consolert.pc \
    lib/cmake/consolert/consolert-config.cmake lib/cmake/consolert/consolert-config-version.cmake \
    share/doc/consolert/LICENSE; do
    [[ -f $prefix/$f ]] || fail "no $f in the prefix"
done
headers=$(cd "$prefix/include" && find consolert -name '*.h' | sort)
for h in $headers; do
    printf '#include <%s>\n' "$h" | "$cxx" -std=c++20 -fsyntax-only -I"$prefix/include" -x c++ - 2>"$work/header.log" ||
        fail "<$h> does not compile alone against the prefix: $(head -3 "$work/header.log")"
done
defines=$(printf '#include <consolert/version.h>\n' | "$cxx" -E -dM -I"$prefix/include" -x c++ -)
macros=$(for part in MAJOR MINOR PATCH; do sed -n "s/^#define CONSOLERT_VERSION_$part \([0-9]*\)\$/\1/p" <<<"$defines"; done | paste -sd.)
[[ $macros == "$version" ]] || fail "<consolert/version.h> gives version '$macros', not $version"

# 2. The three builds.
"$cmake" -S "$src/examples" -B "$work/build" -G "$generator" \
    -DCMAKE_BUILD_TYPE="$build_type" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
# The headers come from the prefix, not from the source tree.
commands=$work/build/compile_commands.json
grep -q -F -e "$prefix/include" "$commands" ||
    { echo "FAIL: the example was not compiled against the installed headers"; exit 1; }
! grep -q -E -e "-(I|isystem) ?$src[/ \"]" "$commands" ||
    { echo "FAIL: the example was compiled against the source tree"; exit 1; }

mkdir "$work/pc"
# The pkg-config file of a compiler's own flags.
pc_file() { if "$1" --version 2>/dev/null | grep -q -i clang; then echo consolert-clang; else echo consolert-gcc; fi; }
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
[[ $(pkg-config --modversion consolert) == "$version" ]] || fail "pkg-config gives version $(pkg-config --modversion consolert)"
# shellcheck disable=SC2046,SC2086 # the flags are words
"$cxx" "$src/examples/somme.cpp" -o "$work/pc/somme" $flags $(pkg-config --cflags --libs "$(pc_file "$cxx")") >"$work/pc.log" 2>&1 ||
    { cat "$work/pc.log"; fail "$cxx \$(pkg-config --cflags --libs $(pc_file "$cxx")) does not build the example"; }

built=("$work/build/somme" "$work/build/somme_console" "$work/pc/somme")
for compiler in g++ clang++; do
    command -v "$compiler" >/dev/null || continue
    own=$(pc_file "$compiler")
    # shellcheck disable=SC2046,SC2086 # the flags are words
    "$compiler" "$src/examples/somme.cpp" -o "$work/pc/somme-$compiler" $flags $(pkg-config --cflags --libs "$own") \
        >"$work/pc.log" 2>&1 || { cat "$work/pc.log"; fail "$compiler \$(pkg-config --cflags --libs $own) does not build the example"; }
    built+=("$work/pc/somme-$compiler")
done

# 3. The programs.
line=$(grep -n -F 'rtl::readln(get_input(), N);' "$src/examples/somme.cpp" | cut -d: -f1)
expected=$(printf 'Nombre de valeurs = valeur 0 = valeur 1 = valeur 2 = Somme =  3.2500000000000000E+000\r\n_')
for program in "${built[@]}"; do
    name=${program#"$work/"}
    [[ -x $program ]] || { fail "$name was not built"; continue; }
    status=0
    actual=$(printf '3\n1.5\n2\n-0.25\n' | "$program" 2>"$work/err"; echo _) || status=$?
    [[ $status == 0 ]] || fail "$name: the dialogue ended with status $status"
    [[ $actual == "$expected" ]] || fail "$name: the dialogue: $(printf '%q' "$actual")"
    [[ ! -s $work/err ]] || fail "$name: standard error of the dialogue: $(cat "$work/err")"

    status=0
    printf 'x\n' | "$program" >/dev/null 2>"$work/err" || status=$?
    [[ $status == 106 ]] || fail "$name: a rejected answer ended with status $status, not 106"
    grep -q -E "^  \\\$[0-9A-F]{16}  main,  line $line of .*somme\.cpp"$'\r'"\$" "$work/err" ||
        fail "$name: the report names no line $line of somme.cpp: $(cat -A "$work/err")"
    readelf -d "$program" | grep -q -E '\(FLAGS(_1)?\).* NOW|BIND_NOW' || fail "$name: not linked with -z now"
done

# 4. A main of its own, the language, the entry.
for compiler in g++ clang++; do
    command -v "$compiler" >/dev/null || continue
    # shellcheck disable=SC2046,SC2086 # the flags are words
    "$compiler" "$src/tests/install/own.cpp" -o "$work/pc/own-$compiler" $flags $(pkg-config --cflags --libs consolert) \
        >"$work/pc.log" 2>&1 || { cat "$work/pc.log"; fail "$compiler \$(pkg-config --cflags --libs consolert) does not build own.cpp"; continue; }
    status=0
    actual=$("$work/pc/own-$compiler" un deux 2>"$work/err") || status=$?
    [[ $actual == "argc=3 un deux sans endl" && $status == 5 && ! -s $work/err ]] ||
        fail "own-$compiler un deux: $(printf '%q' "$actual"), status $status, standard error $(cat "$work/err")"

    # shellcheck disable=SC2046 # the flags are words
    ! "$compiler" -std=c++17 -fsyntax-only -I"$prefix/include" "$src/examples/somme.cpp" >"$work/cxx17.log" 2>&1 ||
        fail "$compiler -std=c++17 compiles the example"
    errors=$(grep -E '(error|fatal error):' "$work/cxx17.log" || true)
    [[ $(head -1 <<<"$errors") == *"needs C++20"* && $(grep -c -v 'consolert/base/language\.h:' <<<"$errors") == 0 ]] ||
        fail "$compiler -std=c++17: not the one message that names C++20: $(cat "$work/cxx17.log")"
done

# Linked without --wrap=main: the first stop says what to link with.
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 $flags -I"$prefix/include" "$src/examples/somme.cpp" -o "$work/pc/no-entry" -L"$prefix/lib" -lconsolert \
    >"$work/pc.log" 2>&1 || { cat "$work/pc.log"; fail "the example does not link without the entry's options"; }
status=0
printf '1\n2\n' | "$work/pc/no-entry" >"$work/out" 2>"$work/err" || status=$?
# shellcheck disable=SC2016 # the fix as the line names it
fix='link it with consolert::consolert, $(pkg-config --libs consolert) or -Wl,--wrap=main'
if [[ $status == 0 || $(wc -l <"$work/err") != 1 || -s $work/out ]] || ! grep -q -F "$fix" "$work/err"; then
    fail "linked without the entry: status $status, standard error $(cat -A "$work/err")"
fi

if ((failures == 0)); then
    echo "the installed runtime is laid out as <consolert/...>; the example builds on it with CMake and with each pkg-config file and talks as expected; a main of its own, an old language and a link without the entry behave"
fi
exit $((failures > 0))
