#!/usr/bin/env bash
# One release archive (tools/dist.sh) as its user gets it: unpacked into a
# new directory whose path holds a space and an accented letter, its
# members checked (every program of the list, the licence, the manual pages
# or the Windows texts, and the notices against what the programs contain,
# tests/packaging/check_notices.py), and its programs run from there: a
# dialogue of each and the exit codes (debian/tests/dialogues), and an
# error report naming the routines and lines of nomalo.
#
#   source   the sources: the files git knows of but debian/, built there
#            with the README's release command
#   linux    the Linux programs with their manual pages
#   windows  the .exe files, run under wine through WINE_RUN
#
# usage: check_archive.sh KIND DIST_DIR SOURCE_DIR VERSION "PROGRAM..." [WINE_RUN...]
set -uo pipefail

kind=$1 dist=$2 src=$3 version=$4
read -r -a programs <<<"$5"
shift 5
wine_run=("$@")

name=nomalo-kelbrin-$version
case $kind in
source) archive=$dist/$name.tar.gz ;;
linux) archive=$dist/$name-linux-x86_64.tar.gz ;;
windows) archive=$dist/$name-windows-x86_64.zip ;;
*) echo "check_archive.sh: no kind $kind"; exit 2 ;;
esac
if [[ $kind == windows ]] && ! command -v unzip >/dev/null; then
    echo "SKIP: unzip not found (apt-get install unzip)"
    exit 77
fi
if [[ $kind == windows && ${#wine_run[@]} == 0 ]]; then
    echo "SKIP: wine not found at configure time (apt-get install wine64)"
    exit 77
fi
[[ -f $archive ]] || { echo "FAIL: no $archive (made by Packaging.ReproducibleArchives)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
place="$work/Répertoire de test"
mkdir -p "$place"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if [[ $kind == windows ]]; then
    unzip -q "$archive" -d "$place" || { echo "FAIL: unzip $archive"; exit 1; }
    root=$place/$name-windows-x86_64
else
    tar -C "$place" -xzf "$archive" || { echo "FAIL: tar -xzf $archive"; exit 1; }
    root=$place/$name$([[ $kind == linux ]] && echo -linux-x86_64)
fi
[[ -d $root ]] || { echo "FAIL: the archive has no folder $(basename "$root"): $(ls "$place")"; exit 1; }
echo "unpacked into $root"

# members FILE...: each is in the archive.
members() {
    local f
    for f in "$@"; do
        [[ -f $root/$f ]] || fail "$(basename "$archive") has no $f"
    done
}

# nomalo's report of a rejected value names the two routines of the
# program, with their lines and files.
check_report() { # report-text
    local routine
    for routine in 'Saisie,  line [0-9]* of nomalo/utableau.cpp' 'main,  line [0-9]* of nomalo/nomalo.cpp'; do
        grep -q -E "^  \\\$[0-9A-F]{16}  $routine"$'\r'"?\$" <<<"$1" || fail "the report names no '$routine': $1"
    done
}

case $kind in
source)
    if command -v git >/dev/null && [[ $(git -C "$src" rev-parse --show-toplevel 2>/dev/null) -ef $src ]]; then
        expected=$(cd "$src" && git ls-files --cached --others --exclude-standard -- . ':(exclude)debian' |
            while IFS= read -r f; do [[ -e $f || -L $f ]] && echo "$f"; done | sort)
        actual=$(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort)
        if [[ $actual != "$expected" ]]; then
            fail "the source archive's files differ from the tree's:"
            diff <(echo "$expected") <(echo "$actual") | head -20
        fi
    fi
    # The README's release build, in the unpacked tree.
    (cd "$root" && cmake --workflow --preset release) >"$work/build.log" 2>&1 ||
        { tail -30 "$work/build.log"; echo "FAIL: the release build of the unpacked sources"; exit 1; }
    bin=$root/build/release/bin
    for p in "${programs[@]}"; do
        [[ -x $bin/$p ]] || fail "the release build of the sources makes no $p"
    done
    ;;
linux)
    bin=$root/bin
    members LICENSE README.md NEWS THIRD-PARTY-NOTICES.txt
    # The README is for the archive's user: its contents, how to run them
    # and every exit status, not how to build the sources.
    ! grep -q -E 'cmake|apt-get' "$root/README.md" || fail "README.md is the sources' build instructions"
    grep -q -F "$version" "$root/README.md" || fail "README.md does not name version $version"
    for status in 0 101 106 200 201 202 203 205 206 207 208 215 216 218 255; do
        grep -q -E "^\| ([0-9, ]*[ ,])?$status[ ,]" "$root/README.md" || fail "README.md does not name exit status $status"
    done
    for p in "${programs[@]}"; do
        grep -q -F "bin/$p" "$root/README.md" || fail "README.md does not say how to start bin/$p"
        members "bin/$p" "share/man/man1/$p.1" "share/man/fr/man1/$p.1"
        [[ -x $bin/$p ]] || fail "bin/$p is not executable"
    done
    program_files=()
    for p in "${programs[@]}"; do program_files+=("$bin/$p"); done
    python3 "$src/tests/packaging/check_notices.py" "$root/THIRD-PARTY-NOTICES.txt" "${program_files[@]}" ||
        fail "THIRD-PARTY-NOTICES.txt does not tell what the programs contain"
    ;;
windows)
    members LICENSE.txt THIRD-PARTY-NOTICES.txt LISEZMOI.txt README.txt
    for p in "${programs[@]}"; do
        members "$p.exe"
    done
    program_files=()
    for p in "${programs[@]}"; do program_files+=("$root/$p.exe"); done
    python3 "$src/tests/packaging/check_notices.py" "$root/THIRD-PARTY-NOTICES.txt" "${program_files[@]}" ||
        fail "THIRD-PARTY-NOTICES.txt does not tell what the programs contain"
    for f in LICENSE.txt THIRD-PARTY-NOTICES.txt LISEZMOI.txt README.txt; do
        # Every line ends with CR LF.
        if grep -q -v $'\r$' "$root/$f"; then fail "$f has lines without CR LF"; fi
    done
    grep -q -F '%ERRORLEVEL%' "$root/README.txt" || fail "README.txt says nothing of ERRORLEVEL"
    grep -q -F '$LASTEXITCODE' "$root/LISEZMOI.txt" || fail "LISEZMOI.txt says nothing of \$LASTEXITCODE"
    # The dialogue script starts the programs by name: one wrapper each,
    # in a folder of its own, runs the .exe under wine.
    bin="$work/wine bin"
    mkdir -p "$bin"
    for p in "${programs[@]}"; do
        {
            echo '#!/bin/sh'
            printf 'exec'
            printf ' %q' "${wine_run[@]}" -- "$root/$p.exe"
            printf ' "$@"\n'
        } >"$bin/$p"
        chmod +x "$bin/$p"
    done
    ;;
esac

# The programs, started from the unpacked folder.
(cd "$root" && CONSOLE_PROGRAMS="${programs[*]}" PATH="$bin:$PATH" sh "$src/debian/tests/dialogues") || fail "the dialogues and exit codes of the unpacked programs"
status=0
report=$(cd "$root" && printf '2\n1.5\nabc\n' | "$bin/nomalo" 2>&1 >/dev/null) || status=$?
[[ $status == 106 ]] || fail "nomalo: a rejected value ends with status $status, not 106"
check_report "$report"

if ((failures)); then
    echo "$failures check(s) of $(basename "$archive") failed"
    exit 1
fi
echo "$(basename "$archive"): complete; its programs talk and report from $root"
