#!/usr/bin/env bash
# The source tree added to another project, as a user of the runtime adds
# it: with add_subdirectory and with FetchContent. Each scratch project
# builds a program that links consolert::consolert and one made with
# add_console_program; both must carry the flags of the installed package
# (each once), and a rejected answer must stop with 106 and a report that
# names the program's routine and line.
#
# usage: check_subproject.sh SOURCE_DIR CMAKE GENERATOR CXX_COMPILER BUILD_TYPE
set -euo pipefail

src=$1 cmake=$2 generator=$3 cxx=$4 build_type=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/subproject.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$work/main.cpp" <<'CPP'
#include <consolert/console/statement.h>

int main()
{
    int32_t n = 0;
    rtl::readln(rtl::get_input(), n);
    rtl::writeln(rtl::get_output(), "n = ", n);
    return 0;
}
CPP
line=$(grep -n -F 'rtl::readln' "$work/main.cpp" | cut -d: -f1)

for way in add_subdirectory FetchContent; do
    project=$work/$way
    mkdir -p "$project"
    cp "$work/main.cpp" "$project/"
    if [[ $way == add_subdirectory ]]; then
        adds="add_subdirectory(\"$src\" consolert)"
    else
        adds="include(FetchContent)
FetchContent_Declare(consolert SOURCE_DIR \"$src\")
FetchContent_MakeAvailable(consolert)"
    fi
    cat >"$project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(mine CXX)
$adds
add_executable(mine main.cpp)
target_link_libraries(mine PRIVATE consolert::consolert)
add_console_program(mine_console main.cpp)
CMAKE
    "$cmake" -S "$project" -B "$project/build" -G "$generator" -DCMAKE_BUILD_TYPE="$build_type" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/configure.log" 2>&1 ||
        { cat "$work/configure.log"; fail "$way: the scratch project does not configure"; continue; }
    "$cmake" --build "$project/build" >"$work/build.log" 2>&1 ||
        { cat "$work/build.log"; fail "$way: the scratch project does not build"; continue; }
    [[ ! -e $project/build/bin/nomalo && ! -e $project/build/consolert/nomalo/nomalo ]] ||
        fail "$way: the tree built its own programs into the project"
    for program in mine mine_console; do
        command=$(grep -F "\"file\": \"$project/main.cpp\"" -B2 "$project/build/compile_commands.json" |
            grep -F -e "-o CMakeFiles/$program.dir/" || true)
        for flag in -fno-omit-frame-pointer -ffp-contract=off -fno-optimize-sibling-calls; do
            count=$(grep -o -E -e " $flag( |\$)" <<<"$command" | wc -l || true)
            [[ $count == 1 ]] || fail "$way: $program is compiled with $flag $count times"
        done
        status=0
        printf 'x\n' | "$project/build/$program" >/dev/null 2>"$work/err" || status=$?
        [[ $status == 106 ]] || fail "$way: $program: a rejected answer ended with status $status, not 106"
        grep -q -E "^  \\\$[0-9A-F]{16}  main,  line $line of .*main\.cpp"$'\r'"\$" "$work/err" ||
            fail "$way: $program: the report names no line $line of main.cpp: $(cat -A "$work/err")"
        [[ $(printf '7\n' | "$project/build/$program") == $'n = 7\r' ]] || fail "$way: $program: no dialogue"
    done
done

if ((failures == 0)); then
    echo "the source tree added with add_subdirectory and with FetchContent gives consolert::consolert and add_console_program the installed package's flags, once; the programs' reports name their routines"
fi
exit $((failures > 0))
