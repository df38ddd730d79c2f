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
#      without the runtime's entry told so when it runs;
#   5. more programs of one's own (below).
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
fix='link it with consolert::consolert, $(pkg-config --libs consolert) or -Wl,--wrap=main,--wrap=exit'
if [[ $status == 0 || $(wc -l <"$work/err") != 1 || -s $work/out ]] || ! grep -q -F "$fix" "$work/err"; then
    fail "linked without the entry: status $status, standard error $(cat -A "$work/err")"
fi

# 5. Programs of one's own, built with consolert.pc by each compiler: how
#    they end (ends.cpp: the finalization, the atexit handler and the static
#    destructor in C++'s order, a global ofstream's text, the statuses), the
#    order of their lines beside printf and std::cout on a pipe and a file
#    (order.cpp), every integer item (items.cpp), and a statement given what
#    it does not take, stopped at one error.
crlf() { printf '%s\r\n' "$@"; }
for compiler in g++ clang++; do
    command -v "$compiler" >/dev/null || continue
    for program in ends order items; do
        # shellcheck disable=SC2046,SC2086 # the flags are words
        "$compiler" "$src/tests/install/$program.cpp" -o "$work/pc/$program-$compiler" $flags \
            $(pkg-config --cflags --libs consolert) >"$work/pc.log" 2>&1 ||
            { cat "$work/pc.log"; fail "$compiler does not build $program.cpp"; }
    done
    ends=$work/pc/ends-$compiler
    # mode, status, standard output (CR as ^, LF as /; a pattern), the first
    # line of standard error (a prefix), the log's bytes
    while IFS='|' read -r mode want_status want_out want_err want_log; do
        rm -f "$work/log"
        status=0
        "$ends" "$mode" "$work/log" >"$work/out" 2>"$work/err" || status=$?
        out=$(tr '\r\n' '^/' <"$work/out") err=$(head -1 "$work/err" | tr -d '\r') log=$(cat "$work/log" 2>/dev/null | wc -c)
        # shellcheck disable=SC2053 # the output's column is a pattern
        if [[ $status != "$want_status" || $out != $want_out || $err != "$want_err"* || $log != "$want_log" ]]; then
            fail "ends-$compiler $mode: status $status, output $(printf '%q' "$out"), error $(printf '%q' "$err"), log of $log bytes"
        fi
    done <<'CASES'
return|0|ctor^/main^/finalize^/atexit^/dtor^/||16
do_exit|0|ctor^/main^/finalize^/atexit^/dtor^/||16
exit|5|ctor^/main^/finalize^/atexit^/dtor^/||16
halt|7|ctor^/main^/finalize^/atexit^/dtor^/||16
stop|201|ctor^/main^/finalize^/atexit^/dtor^/|Runtime error 201 at $|16
fault|216|ctor^/main^/Runtime error 216 at $*^/^/finalize^/||0
throw|255|ctor^/main^/printf finalize^/|consolert: uncaught exception of type std::runtime_error: disque plein|0
int|255|ctor^/main^/finalize^/|consolert: uncaught exception of type int|0
thread|0|ctor^/main^/thread^/finalize^/atexit^/dtor^/||16
thread-stop|201|ctor^/main^/finalize^/|Runtime error 201 at $|0
thread-throw|255|ctor^/main^/finalize^/|consolert: uncaught exception of type std::logic_error: pas ici|0
dtor-stop|201|ctor^/main^/finalize^/atexit^/dtor^/|Runtime error 201 at $|16
finalize-throw|255|ctor^/main^/finalize^/|consolert: uncaught exception of type std::runtime_error: fin|0
finalize-throw-stop|201|ctor^/main^/finalize^/|Runtime error 201 at $|0
finalizers|255|ctor^/main^/finalize^/fffffffffffffff|consolert: add_finalizer: the table of the runtime's finalizations is full|0
CASES
    # The uncaught exception: one line on standard error, the status in the README's table.
    "$ends" throw >/dev/null 2>"$work/err" || true
    [[ $(wc -l <"$work/err") == 1 ]] || fail "ends-$compiler throw: standard error $(cat -A "$work/err")"
    grep -q -E '^\| 255 \|.*exception' "$src/README.md" || fail "the README's exit statuses do not name the uncaught exception's 255"

    expected=$(printf 'L01\nL02\r\nL03\nL04\r\nL05 L06 L07 L08\r\nN = L09 12\nL10\r\nL11\n_')
    actual=$(echo 12 | "$work/pc/order-$compiler"; echo _)
    [[ $actual == "$expected" ]] || fail "order-$compiler on a pipe: $(printf '%q' "$actual")"
    echo 12 | "$work/pc/order-$compiler" >"$work/order.txt"
    actual=$(cat "$work/order.txt"; echo _)
    [[ $actual == "$expected" ]] || fail "order-$compiler on a file: $(printf '%q' "$actual")"

    extremes='x -128 255 -32768 65535 -2147483648 4294967295 -9223372036854775808 18446744073709551615 18446744073709551615 -9223372036854775808 18446744073709551615 -7 8 9 10'
    dots=$(printf '%0244d|' 0 | tr 0 .)
    expected=$(crlf "$extremes" "$dots$extremes" '44 255 -32768 65535 4294967295 -9223372036854775808 18446744073709551615 18446744073709551615 -5 3 ')
    actual=$(printf '300\n255\n-32768\n$FFFF\n4294967295\n-9223372036854775808\n$FFFFFFFFFFFFFFFF\n$FFFFFFFFFFFFFFFF\n-5\n%%11\n' |
        "$work/pc/items-$compiler")
    [[ $actual == "$expected" ]] || fail "items-$compiler: $(printf '%q' "$actual")"

    # shellcheck disable=SC2016 # C++ source
    printf '#include <consolert/console/statement.h>\nint main() { rtl::writeln(rtl::get_output(), 1, true); }\n' >"$work/bool.cpp"
    # shellcheck disable=SC2046 # the flags are words
    ! "$compiler" -c "$work/bool.cpp" -o "$work/bool.o" $(pkg-config --cflags consolert) >"$work/bool.log" 2>&1 ||
        fail "$compiler compiles a bool item"
    errors=$(grep -E 'error' "$work/bool.log" | grep -v -E '^[0-9]+ errors? generated' || true)
    [[ $(wc -l <<<"$errors") == 1 && $errors == *"a write statement takes string literals"* ]] ||
        fail "$compiler, a bool item: not one error naming the items taken: $(cat "$work/bool.log")"
done

if ((failures == 0)); then
    echo "the installed runtime is laid out as <consolert/...>; the example builds on it with CMake and with each pkg-config file and talks as expected; a main of its own, an old language and a link without the entry behave; programs of one's own end as C++ promises, keep their lines in order and write every integer"
fi
exit $((failures > 0))
