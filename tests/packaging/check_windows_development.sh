#!/usr/bin/env bash
# The Windows development archive as a developer gets it: unpacked into a
# new folder, its members checked, and programs of one's own built on it
# with MinGW-w64's GCC: the example (examples/) by find_package with the
# archive's toolchain file and CMAKE_PREFIX_PATH alone (the plain CMake way
# and add_console_program), and the example and a main of its own
# (tests/install/own.cpp) by pkg-config. Each .exe imports system DLLs only
# and runs under wine: the example's dialogue byte for byte, a rejected
# answer stopping with 106 and a report naming the example's line, own.exe
# its arguments and its status.
#
# usage: check_windows_development.sh DIST_DIR SOURCE_DIR VERSION CMAKE GENERATOR WINE_RUN...
set -uo pipefail

dist=$1 src=$2 version=$3 cmake=$4 generator=$5
shift 5
wine_run=("$@")

name=nomalo-kelbrin-$version
archive=$dist/$name-windows-x86_64-dev.zip
missing=()
for tool in unzip pkg-config x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-objdump; do
    command -v $tool >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
    echo "SKIP: ${missing[*]} not found (apt-get install unzip pkg-config g++-mingw-w64-x86-64)"
    exit 77
fi
if ((${#wine_run[@]} == 0)); then
    echo "SKIP: wine not found at configure time (apt-get install wine64)"
    exit 77
fi
[[ -f $archive ]] || { echo "FAIL: no $archive (made by Packaging.ReproducibleArchives)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/windev.XXXXXX")
trap 'rm -rf "$work"' EXIT
# pkg-config gives a path with blanks or bytes outside ASCII escaped, which
# the compiler does not take back: a plain name.
place=$work/devel
mkdir -p "$place"
unzip -q "$archive" -d "$place" || { echo "FAIL: unzip $archive"; exit 1; }
root=$place/$name-windows-x86_64-dev
[[ -d $root ]] || { echo "FAIL: the archive has no folder $(basename "$root"): $(ls "$place")"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for f in README.txt include/consolert/version.h include/consolert/console/statement.h lib/libconsolert.a \
    lib/cmake/consolert/consolert-config.cmake lib/cmake/consolert/consolert-config-version.cmake \
    lib/pkgconfig/consolert.pc lib/pkgconfig/consolert-gcc.pc lib/pkgconfig/consolert-clang.pc \
    share/consolert/mingw-w64-x86_64.cmake share/consolert/wine-run.sh share/doc/consolert/LICENSE; do
    [[ -f $root/$f ]] || fail "the archive has no $f"
done

# find_package with the toolchain file and CMAKE_PREFIX_PATH.
"$cmake" -S "$src/examples" -B "$work/cmake" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/share/consolert/mingw-w64-x86_64.cmake" \
    -DCMAKE_PREFIX_PATH="$root" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/configure.log" 2>&1 ||
    fail "find_package(consolert) with the toolchain file and CMAKE_PREFIX_PATH: $(tail -15 "$work/configure.log")"
"$cmake" --build "$work/cmake" >"$work/build.log" 2>&1 || fail "the CMake build: $(tail -15 "$work/build.log")"

# pkg-config.
export PKG_CONFIG_LIBDIR=$root/lib/pkgconfig PKG_CONFIG_PATH=
mkdir -p "$work/pc"
cxx=x86_64-w64-mingw32-g++-posix
# shellcheck disable=SC2046 # the flags are words
"$cxx" "$src/examples/somme.cpp" -o "$work/pc/somme.exe" $(pkg-config --cflags --libs consolert-gcc) \
    >"$work/pc.log" 2>&1 || fail "$cxx \$(pkg-config --cflags --libs consolert-gcc): $(cat "$work/pc.log")"
# shellcheck disable=SC2046 # the flags are words
"$cxx" "$src/tests/install/own.cpp" -o "$work/pc/own.exe" $(pkg-config --cflags --libs consolert) \
    >"$work/pc.log" 2>&1 || fail "$cxx \$(pkg-config --cflags --libs consolert) own.cpp: $(cat "$work/pc.log")"

imports_ok() { # exe
    local dlls bad
    dlls=$(x86_64-w64-mingw32-objdump -p "$1" | awk '/DLL Name:/ { print tolower($3) }')
    bad=$(grep -v -x -e kernel32.dll -e msvcrt.dll -e ucrtbase.dll -e 'api-ms-win-crt-.*\.dll' <<<"$dlls")
    [[ -z $bad ]] || fail "$(basename "$1") imports $(echo $bad)"
}

line=$(grep -n -F 'rtl::readln(get_input(), N);' "$src/examples/somme.cpp" | cut -d: -f1)
expected=$(printf 'Nombre de valeurs = valeur 0 = valeur 1 = valeur 2 = Somme =  3.2500000000000000E+000\r\n_')
for program in "$work/cmake/somme.exe" "$work/cmake/somme_console.exe" "$work/pc/somme.exe"; do
    label=${program#"$work/"}
    [[ -f $program ]] || { fail "$label was not built"; continue; }
    imports_ok "$program"
    status=0
    actual=$(printf '3\n1.5\n2\n-0.25\n' | "${wine_run[@]}" -- "$program" 2>"$work/err"; echo _) || status=$?
    [[ $status == 0 ]] || fail "$label: the dialogue ended with status $status"
    [[ $actual == "$expected" ]] || fail "$label: the dialogue: $(printf '%q' "$actual")"
    status=0
    printf 'x\n' | "${wine_run[@]}" -- "$program" >/dev/null 2>"$work/err" || status=$?
    [[ $status == 106 ]] || fail "$label: a rejected answer ended with status $status, not 106"
    grep -q -a -E "^  \\\$[0-9A-F]{16}  main,  line $line of .*somme\.cpp"$'\r'"\$" "$work/err" ||
        fail "$label: the report names no line $line of somme.cpp: $(cat -A "$work/err")"
done
if [[ -f $work/pc/own.exe ]]; then
    imports_ok "$work/pc/own.exe"
    status=0
    actual=$("${wine_run[@]}" -- "$work/pc/own.exe" un deux 2>"$work/err") || status=$?
    [[ $actual == "argc=3 un deux sans endl" && $status == 5 ]] ||
        fail "own.exe un deux: $(printf '%q' "$actual"), status $status, standard error $(cat "$work/err")"
fi

if ((failures > 0)); then
    exit 1
fi
echo "programs of one's own build on the Windows development archive with CMake (toolchain file and CMAKE_PREFIX_PATH) and with pkg-config, import system DLLs only, and run under wine with their dialogue, status and report"
