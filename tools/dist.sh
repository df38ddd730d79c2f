#!/usr/bin/env bash
# Makes the release archives and their SHA256SUMS in OUT_DIR (the `dist`
# target of a Linux build, cmake --workflow --preset dist):
#
#   nomalo-kelbrin-<version>.tar.gz                the sources, from git,
#                                                  without debian/
#   nomalo-kelbrin-<version>-windows-x86_64.zip    the .exe files, from a
#                                                  cross build made here
#   nomalo-kelbrin-<version>-windows-x86_64-tests.zip
#                                                  the Windows test kit
#   nomalo-kelbrin-<version>-windows-x86_64-dev.zip
#                                                  the console runtime for
#                                                  MinGW-w64: headers,
#                                                  libconsolert.a, CMake
#                                                  package, pkg-config files
#   nomalo-kelbrin-<version>-linux-x86_64.tar.gz   the Linux programs of the
#                                                  calling build
#
# Each archive depends on its contents alone: its members are dated
# SOURCE_DATE_EPOCH, or the date of the last commit, or without a git
# history DEFAULT_EPOCH (debian/changelog's latest entry), so that two runs
# from one source give the same bytes. The source archive holds the files
# git knows of (tracked, or new and not ignored), as they are in the work
# tree, but for the Debian packaging; without a git work tree it is not
# made.
#
# Each binary archive carries LICENSE and the notices of what its programs
# hold of others' code: the GCC runtime libraries always, the MinGW-w64
# runtime and winpthreads in the .exe files, zlib, zstd and the C library
# in Linux programs that link them in (the portable build), found in the
# programs' symbols. Their versions and licence texts are those of the
# libraries linked in, read from the system when the archive is made.
#
# usage: dist.sh --source DIR --out DIR --version V --default-epoch SECONDS
#                --programs "NAME..." --linux-bin DIR --linux-cxx COMPILER --man DIR
#                --windows-build DIR --cmake CMAKE --generator GENERATOR
set -euo pipefail

while (($#)); do
    case $1 in
    --source) src=$2 ;;
    --out) out=$2 ;;
    --version) version=$2 ;;
    --default-epoch) default_epoch=$2 ;;
    --programs) read -r -a programs <<<"$2" ;;
    --linux-bin) linux_bin=$2 ;;
    --linux-cxx) linux_cxx=$2 ;;
    --man) man=$2 ;;
    --windows-build) windows_build=$2 ;;
    --cmake) cmake=$2 ;;
    --generator) generator=$2 ;;
    *) echo "dist.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift 2
done
name=nomalo-kelbrin-$version
archive() { python3 "$src/tools/make_archive.py" "$@"; }

in_git=no
if command -v git >/dev/null && [[ $(git -C "$src" rev-parse --show-toplevel 2>/dev/null) -ef $src ]]; then
    in_git=yes
fi
if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
    epoch=$SOURCE_DATE_EPOCH
elif [[ $in_git == yes ]]; then
    epoch=$(git -C "$src" log -1 --format=%ct)
else
    epoch=$default_epoch
fi

rm -rf "$out"
mkdir -p "$out"
stage=$(mktemp -d "${TMPDIR:-/tmp}/dist.XXXXXX")
trap 'rm -rf "$stage"' EXIT

# The notices file of an archive: one section per component its programs
# contain, with the version linked in and the whole licence text, read
# from the libraries the compiler links (tools/make_notices.py).
write_notices() { # output compiler component...
    python3 "$src/tools/make_notices.py" "$1" --cxx "$2" "${@:3}"
}

# 1. The sources. A scratch index takes the work tree's files without
# touching the repository's own index.
if [[ $in_git == yes ]]; then
    GIT_INDEX_FILE=$stage/index git -C "$src" read-tree HEAD
    GIT_INDEX_FILE=$stage/index git -C "$src" add -A
    tree=$(GIT_INDEX_FILE=$stage/index git -C "$src" write-tree)
    if [[ $tree != "$(git -C "$src" rev-parse 'HEAD^{tree}')" ]]; then
        echo "note: the source archive holds changes not yet committed"
    fi
    # Without debian/: a Debian package adds its own packaging to the
    # release's sources (its .debian.tar.xz), which hold none.
    git -C "$src" archive --format=tar --prefix="$name/" "$tree" -- . ':(exclude)debian' >"$stage/source.tar"
    archive retar "$stage/source.tar" "$out/$name.tar.gz" "$epoch"
else
    echo "note: no git work tree at $src, no source archive"
fi

# 2. Windows: the programs, built as a release. Where the build machine
# has what the Windows tests need (GoogleTest's sources, wine, Python), the
# build has the tests as well, for the test kit (2b): they add targets and
# change nothing in the programs.
windows_configure() { # ON|OFF
    "$cmake" -S "$src" -B "$windows_build" -G "$generator" \
        -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCONSOLE_BUILD_TESTS="$1" >"$stage/windows-configure.log" 2>&1
}
kit=yes
if ! windows_configure ON; then
    kit=no
    windows_configure OFF ||
        { cat "$stage/windows-configure.log"; echo "dist.sh: the Windows build needs g++-mingw-w64-x86-64" >&2; exit 1; }
fi
targets=("${programs[@]}" consolert)
[[ $kit == yes ]] && targets+=(test_kit)
"$cmake" --build "$windows_build" --target "${targets[@]}" >"$stage/windows-build.log" ||
    { cat "$stage/windows-build.log"; exit 1; }
# The French text starts with a byte order mark, by which every Notepad
# reads it as UTF-8.
printf '\xEF\xBB\xBF' >"$stage/LISEZMOI.txt"
sed "s/@VERSION@/$version/g" "$src/dist/windows/LISEZMOI.txt" >>"$stage/LISEZMOI.txt"
sed "s/@VERSION@/$version/g" "$src/dist/windows/README.txt" >"$stage/README.txt"
windows_cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$windows_build/CMakeCache.txt")
write_notices "$stage/windows-notices.txt" "$windows_cxx" gcc-runtime mingw-w64-runtime winpthreads
entries=()
for p in "${programs[@]}"; do
    entries+=("$p.exe=$windows_build/bin/$p.exe")
done
archive zip "$out/$name-windows-x86_64.zip" "$name-windows-x86_64" "$epoch" "${entries[@]}" \
    --text LICENSE.txt="$src/LICENSE" THIRD-PARTY-NOTICES.txt="$stage/windows-notices.txt" \
    LISEZMOI.txt="$stage/LISEZMOI.txt" README.txt="$stage/README.txt"

# 2b. The Windows test kit: run-tests.exe with the programs above, the test
# programs it starts and the files its checks read (the build's list of
# them, test_kit.files), for a user to run on Windows itself.
if [[ $kit == yes ]]; then
    sed "s/@VERSION@/$version/g" "$src/dist/windows/TESTS.txt" >"$stage/TESTS.txt"
    GOOGLETEST_SOURCE_DIR=$(sed -n 's/^GOOGLETEST_SOURCE_DIR:[A-Z]*=//p' "$windows_build/CMakeCache.txt") \
        write_notices "$stage/kit-notices.txt" "$windows_cxx" gcc-runtime mingw-w64-runtime winpthreads googletest
    mapfile -t entries <"$windows_build/test_kit.files"
    archive zip "$out/$name-windows-x86_64-tests.zip" "$name-windows-x86_64-tests" "$epoch" "${entries[@]}" \
        --text LICENSE.txt="$src/LICENSE" THIRD-PARTY-NOTICES.txt="$stage/kit-notices.txt" README.txt="$stage/TESTS.txt"
else
    echo "note: no Windows test kit: its build needs googletest's sources, wine and python3"
fi

# 2c. The console runtime for Windows developers: the development component
# of the Windows build (headers, libconsolert.a, the CMake package and the
# pkg-config files), with the toolchain file and its wine runner, for
# find_package(consolert) or pkg-config with MinGW-w64's GCC.
"$cmake" --install "$windows_build" --prefix "$stage/windows-dev" --component development >"$stage/windows-install.log" ||
    { cat "$stage/windows-install.log"; exit 1; }
entries=()
while IFS= read -r f; do
    entries+=("$f=$stage/windows-dev/$f")
done < <(cd "$stage/windows-dev" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
sed "s/@VERSION@/$version/g" "$src/dist/windows/DEVELOPMENT.txt" >"$stage/DEVELOPMENT.txt"
archive zip "$out/$name-windows-x86_64-dev.zip" "$name-windows-x86_64-dev" "$epoch" "${entries[@]}" \
    "share/consolert/mingw-w64-x86_64.cmake=$src/cmake/mingw-w64-x86_64.cmake" \
    "share/consolert/wine-run.sh=$src/cmake/wine-run.sh" \
    --text README.txt="$stage/DEVELOPMENT.txt"

# 3. Linux: the programs with their debug information (their reports name
# routines from it), the manual pages, README, NEWS, LICENSE and the notices
# of what the programs link in.
components=(gcc-runtime)
symbols=$(nm --defined-only "$linux_bin/${programs[0]}" 2>/dev/null | awk '{ print $3 }')
grep -q -x inflate <<<"$symbols" && components+=(zlib)
grep -q -x ZSTD_decompress <<<"$symbols" && components+=(zstd)
grep -q -x __libc_start_main <<<"$symbols" && components+=(glibc)
write_notices "$stage/linux-notices.txt" "$linux_cxx" "${components[@]}"
# The README is the archive's user's (what it holds, how to run, the exit
# statuses), not the sources' build instructions.
sed "s/@VERSION@/$version/g" "$src/dist/linux/README.md" >"$stage/linux-README.md"
entries=(LICENSE="$src/LICENSE" README.md="$stage/linux-README.md" NEWS="$src/NEWS"
    THIRD-PARTY-NOTICES.txt="$stage/linux-notices.txt")
for p in "${programs[@]}"; do
    entries+=("bin/$p=$linux_bin/$p"
        "share/man/man1/$p.1=$man/man1/$p.1"
        "share/man/fr/man1/$p.1=$man/fr/man1/$p.1")
done
archive tar.gz "$out/$name-linux-x86_64.tar.gz" "$name-linux-x86_64" "$epoch" "${entries[@]}"

(cd "$out" && sha256sum -- *.tar.gz *.zip >SHA256SUMS)
echo "release archives in $out, dated $(date -u -d "@$epoch" '+%F %T') UTC:"
(cd "$out" && ls -l --time-style=+ -- *.tar.gz *.zip | awk '{ printf "  %-48s %9d bytes\n", $6, $5 }')
