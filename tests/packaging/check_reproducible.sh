#!/usr/bin/env bash
# Two release builds of the same sources from two different directories must
# give byte-identical programs, and no program may hold the path of either
# directory.
#
# usage: check_reproducible.sh SOURCE_DIR CMAKE GENERATOR C_COMPILER CXX_COMPILER
set -euo pipefail

src=$1 cmake=$2 generator=$3 cc=$4 cxx=$5

work=$(mktemp -d "${TMPDIR:-/tmp}/repro.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Directories of different names and depths, so that a recorded path would
# show as a difference.
dirs=("$work/a" "$work/second/tree-b")
for d in "${dirs[@]}"; do
    mkdir -p "$d/src"
    # The sources without version control and without build trees.
    tar -C "$src" --exclude=./.git --exclude=./build --exclude-tag-all=CMakeCache.txt -cf - . | tar -C "$d/src" -xf -
    "$cmake" -S "$d/src" -B "$d/build" -G "$generator" \
        -DCMAKE_BUILD_TYPE=Release -DCONSOLE_BUILD_TESTS=OFF \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$d/configure.log" ||
        { cat "$d/configure.log"; exit 1; }
    "$cmake" --build "$d/build" --target nomalo kelbrin >"$d/build.log" ||
        { cat "$d/build.log"; exit 1; }
done

status=0
for p in nomalo kelbrin; do
    a=${dirs[0]}/build/bin/$p b=${dirs[1]}/build/bin/$p
    if ! cmp -s "$a" "$b"; then
        echo "FAIL: $p differs between the two builds"
        cmp -l "$a" "$b" | head -5
        # Name the sections that differ, which says what was recorded.
        diff <(readelf -SW "$a") <(readelf -SW "$b") | head -10
        status=1
    fi
    for d in "${dirs[@]}"; do
        if grep -q -a -F -e "$d" "$d/build/bin/$p"; then
            echo "FAIL: $d/build/bin/$p records its build path:"
            strings -a "$d/build/bin/$p" | grep -F "$d" | head -5
            status=1
        fi
    done
done
if ((status == 0)); then
    echo "nomalo and kelbrin are identical from $(IFS=' '; echo "${dirs[*]}") and record neither path"
fi
exit $status
