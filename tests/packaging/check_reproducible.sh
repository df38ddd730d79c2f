#!/usr/bin/env bash
# Two release builds of the same sources from two different directories must
# give byte-identical programs and byte-identical CPack packages, and no
# program may hold the path of either directory.
#
# The packages are made with the default time stamp: SOURCE_DATE_EPOCH is
# cleared, so the build takes the date of the last commit (the copies keep
# the version control directory for it), or the date of debian/changelog's
# latest entry where there is no git history, RELEASE_EPOCH.
#
# usage: check_reproducible.sh SOURCE_DIR CMAKE CPACK GENERATOR C_COMPILER CXX_COMPILER RELEASE_EPOCH
set -euo pipefail

src=$1 cmake=$2 cpack=$3 generator=$4 cc=$5 cxx=$6 release_epoch=$7
unset SOURCE_DATE_EPOCH

work=$(mktemp -d "${TMPDIR:-/tmp}/repro.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The time stamp the packages must carry.
expected_epoch=$release_epoch
if command -v git >/dev/null && [[ $(git -C "$src" rev-parse --show-toplevel 2>/dev/null) -ef $src ]]; then
    expected_epoch=$(git -C "$src" log -1 --format=%ct)
fi

# Directories of different names and depths, so that a recorded path would
# show as a difference.
dirs=("$work/a" "$work/second/tree-b")
for d in "${dirs[@]}"; do
    mkdir -p "$d/src"
    # The sources and their version control data, without build trees.
    tar -C "$src" --exclude=./build --exclude-tag-all=CMakeCache.txt -cf - . | tar -C "$d/src" -xf -
    "$cmake" -S "$d/src" -B "$d/build" -G "$generator" \
        -DCMAKE_BUILD_TYPE=Release -DCONSOLE_BUILD_TESTS=OFF \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$d/configure.log" ||
        { cat "$d/configure.log"; exit 1; }
    "$cmake" --build "$d/build" >"$d/build.log" || { cat "$d/build.log"; exit 1; }
    (cd "$d/build" && "$cpack" -G DEB -B "$d/out") >"$d/cpack.log" 2>&1 || { cat "$d/cpack.log"; exit 1; }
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

debs=()
for d in "${dirs[@]}"; do
    debs+=("$(ls "$d"/out/*.deb)")
done
if ! cmp -s "${debs[0]}" "${debs[1]}"; then
    echo "FAIL: the CPack packages differ"
    if command -v dpkg-deb >/dev/null; then
        diff <(dpkg-deb -c "${debs[0]}") <(dpkg-deb -c "${debs[1]}") | head -10
        diff <(dpkg-deb -I "${debs[0]}") <(dpkg-deb -I "${debs[1]}") | head -10
    fi
    status=1
fi
if command -v dpkg-deb >/dev/null; then
    # Every member of the data archive carries the time stamp.
    stamps=$(dpkg-deb --fsys-tarfile "${debs[0]}" | tar -t -v --full-time --utc -f - | awk '{ print $4 "T" $5 }' | sort -u)
    wanted=$(date -u -d "@$expected_epoch" +%Y-%m-%dT%H:%M:%S)
    [[ $stamps == "$wanted" ]] || { echo "FAIL: the package's files are dated $stamps, not $wanted"; status=1; }
fi

if ((status == 0)); then
    echo "nomalo, kelbrin and $(basename "${debs[0]}") are identical from $(IFS=' '; echo "${dirs[*]}")," \
        "record neither path and are dated $(date -u -d "@$expected_epoch" +%F\ %T) UTC"
fi
exit $status
