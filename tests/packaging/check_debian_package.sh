#!/usr/bin/env bash
# Builds the Debian packages as Debian does: the release's source archive
# (tools/dist.sh) as the .orig.tar.gz, unpacked, the packaging (debian/ of
# SOURCE_DIR) added, and dpkg-buildpackage -us -uc there, source and
# binary. Then checks, step by step:
#   1. the build itself, and the version of its packages;
#   2. lintian --pedantic on the .changes: nothing to say;
#   3. the shape of the packages: every program of the list and its manual
#      pages in the main package, the programs stripped and linked with the
#      system's libstdc++ and libgcc, and the -dbgsym
#      package holding their debug files under /usr/lib/debug/.build-id/
#      and the dwz multifile those refer to;
#   4. the main package unpacked alone: the package's own test
#      (debian/tests/dialogues, which autopkgtest runs on the installed
#      package) passes on its programs, and a bad answer ends nomalo with
#      its error report and status 106;
#   5. the main and -dbgsym packages unpacked together: the stripped nomalo
#      names its routines and lines as the unstripped REFERENCE_NOMALO does,
#      Saisie and main in its 106 report, Tri_Bulles in its 207 fault
#      report. The line-information reader finds the debug file by the
#      program's build-id, under the debug directory of the program's prefix.
# Each step says whether it passed; the last line names the steps that failed.
#
# The packages are built without their tests (DEB_BUILD_OPTIONS=nocheck and
# the nocheck profile): the test suite is what runs this check.
#
# usage: check_debian_package.sh SOURCE_DIR SOURCE_ARCHIVE DEBIAN_VERSION REFERENCE_NOMALO "PROGRAM..."
set -uo pipefail

src=$1 source_archive=$2 version=$3 reference=$4
read -r -a programs <<<"$5"
upstream=${version%-*}

missing=()
for tool in dpkg-buildpackage dpkg-deb dh lintian dwz readelf; do
    command -v $tool >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
    echo "SKIP: ${missing[*]} not found (apt-get install dpkg-dev debhelper lintian dwz binutils)"
    exit 77
fi
arch=$(dpkg --print-architecture)
[[ $arch == amd64 ]] || { echo "SKIP: the package is built for amd64 only, this is $arch"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/debian-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

failed_steps=()
step_failures=0
fail() { echo "FAIL: $*"; step_failures=$((step_failures + 1)); }
# end_step N TITLE: reports the step and starts the count of the next one.
end_step() {
    if ((step_failures)); then
        echo "step $1 FAILED: $2"
        failed_steps+=("$1")
    else
        echo "step $1 passed: $2"
    fi
    step_failures=0
}
finish() {
    if ((${#failed_steps[@]})); then
        echo "failed steps: ${failed_steps[*]}"
        exit 1
    fi
    echo "Debian packages built, clean for lintian, and their programs name their routines"
    exit 0
}

[[ -f $source_archive ]] || { echo "FAIL: no $source_archive (made by Packaging.ReproducibleArchives)"; exit 1; }
# The source archive under the name dpkg-source looks for, unpacked beside
# it, and the packaging as git has it (or the folder as it is, without git).
cp "$source_archive" "$work/nomalo-kelbrin_$upstream.orig.tar.gz"
tar -C "$work" -xzf "$source_archive"
copy=$work/nomalo-kelbrin-$upstream
[[ -d $copy && ! -e $copy/debian ]] || { echo "FAIL: the source archive has no nomalo-kelbrin-$upstream/, or it has debian/"; exit 1; }
if command -v git >/dev/null && [[ $(git -C "$src" rev-parse --show-toplevel 2>/dev/null) -ef $src ]]; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard -- debian | tar --null -T - -cf -) | tar -C "$copy" -xf -
else
    cp -a "$src/debian" "$copy/debian"
fi

# 1. The build: the date comes from debian/changelog, the jobs from the
# cores, and nothing of a calling make's job server.
started=$SECONDS
(cd "$copy" && env -u SOURCE_DATE_EPOCH -u MAKEFLAGS -u MFLAGS -u MAKELEVEL \
    DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" dpkg-buildpackage -us -uc -Pnocheck) >"$work/build.log" 2>&1
rc=$?
if ((rc != 0)); then
    tail -n 40 "$work/build.log"
    fail "dpkg-buildpackage -us -uc ended with status $rc"
    end_step 1 "dpkg-buildpackage -us -uc"
    finish
fi
changes=$work/nomalo-kelbrin_${version}_$arch.changes
main_deb=$work/nomalo-kelbrin_${version}_$arch.deb
dbgsym_deb=$work/nomalo-kelbrin-dbgsym_${version}_$arch.deb
for f in "$changes" "$main_deb" "$dbgsym_deb" "$work/nomalo-kelbrin_$version.dsc" "$work/nomalo-kelbrin_$version.debian.tar.xz"; do
    [[ -f $f ]] || fail "dpkg-buildpackage made no $(basename "$f")"
done
format=$(sed -n 's/^Format: //p' "$work/nomalo-kelbrin_$version.dsc" 2>/dev/null)
[[ $format == "3.0 (quilt)" ]] || fail "the source package's format is '$format', not 3.0 (quilt)"
end_step 1 "dpkg-buildpackage -us -uc ($((SECONDS - started)) s)"

# 2. lintian, on the source and both binary packages: no tag at all. Its
# note that it runs as root (as CI does) is no finding.
started=$SECONDS
lintian --pedantic "$changes" >"$work/lintian.log" 2>&1
rc=$?
grep -v -x 'running with root privileges is not recommended!' "$work/lintian.log" >"$work/lintian.out"
echo "lintian --pedantic $(basename "$changes"):"
if [[ -s $work/lintian.out ]]; then sed 's/^/  /' "$work/lintian.out"; else echo "  (nothing)"; fi
((rc == 0 || rc == 1)) || fail "lintian ended with status $rc"
[[ -s $work/lintian.out ]] && fail "lintian has something to say"
end_step 2 "lintian --pedantic ($((SECONDS - started)) s)"

# 3. The packages' shape.
main_root=$work/main-root
root=$work/root
dpkg-deb -x "$main_deb" "$main_root"
dpkg-deb -x "$main_deb" "$root"
dpkg-deb -x "$dbgsym_deb" "$root"
for p in "${programs[@]}"; do
    for f in usr/bin/$p usr/share/man/man1/$p.1.gz usr/share/man/fr/man1/$p.1.gz; do
        [[ -f $main_root/$f ]] || fail "the main package has no /$f"
    done
done
for p in "${programs[@]}"; do
    program=$root/usr/bin/$p
    # The system's C++ runtime, not a copy of it inside the program.
    needed=$(readelf -dW "$program" 2>/dev/null)
    grep -q -F '[libstdc++.so.6]' <<<"$needed" || fail "$p: does not link the system's libstdc++"
    grep -q -F '[libgcc_s.so.1]' <<<"$needed" || fail "$p: does not link the system's libgcc"
    sections=$(readelf -SW "$program" 2>/dev/null)
    grep -q -E '\.debug_(info|line) ' <<<"$sections" && fail "$p: not stripped, it keeps its debug sections"
    id=$(readelf -nW "$program" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
    [[ -n $id ]] || { fail "$p: no build-id"; continue; }
    debug=$root/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [[ -f $debug ]] || { fail "$p: the -dbgsym package has no /usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug"; continue; }
    # The section list is read whole before it is searched: with pipefail,
    # grep -q leaving early would fail the pipe through readelf's SIGPIPE.
    debug_sections=$(readelf -SW "$debug" 2>/dev/null)
    grep -q '\.debug_line ' <<<"$debug_sections" || fail "$p: its debug file has no .debug_line"
    # dh_dwz moves what both programs share into one multifile, which the
    # debug file names in .gnu_debugaltlink.
    if grep -q '\.gnu_debugaltlink ' <<<"$debug_sections"; then
        alt=$(readelf -p .gnu_debugaltlink "$debug" 2>/dev/null | sed -n 's/^ *\[ *0\] *//p')
        [[ $alt == /* && -f $root$alt ]] || fail "$p: the multifile '$alt' its debug file names is not in the -dbgsym package"
    fi
done
end_step 3 "stripped programs, debug files by build-id in the -dbgsym package"

# The named frames of a report: the backtrace lines that carry a routine,
# without their addresses, which differ from run to run.
named_frames() { sed -n 's/^  \$[0-9A-F]\{16\}  \(.*[^ ].*\)$/\1/p' <<<"$1"; }

# 4. The main package alone.
(cd / && CONSOLE_PROGRAMS="${programs[*]}" PATH=$main_root/usr/bin:$PATH sh "$copy/debian/tests/dialogues") || fail "debian/tests/dialogues on the unpacked package"
report=$(cd / && printf '1\nx\n' | "$main_root/usr/bin/nomalo" 2>&1 >/dev/null) && rc=0 || rc=$?
[[ $rc == 106 ]] || fail "nomalo: a bad value ends with status $rc, not 106"
[[ $report == "Runtime error 106 at \$"* ]] || fail "nomalo: no error report: $report"
end_step 4 "the main package's programs run and stop with their error report"

# 5. With the -dbgsym package beside it. The working directory is /, where
# no debug file lies.
echo "step 5 relies on the line-information reader finding the debug file by build-id, below the program's prefix"
compare_reports() { # name input status channel routine...
    local name=$1 input=$2 status=$3 channel=$4
    shift 4
    local expected actual rc routine
    if [[ $channel == stderr ]]; then
        expected=$(printf %s "$input" | "$reference" 2>&1 >/dev/null)
        actual=$(cd / && printf %s "$input" | "$root/usr/bin/nomalo" 2>&1 >/dev/null) && rc=0 || rc=$?
    else
        expected=$(printf %s "$input" | "$reference" 2>/dev/null)
        actual=$(cd / && printf %s "$input" | "$root/usr/bin/nomalo" 2>/dev/null) && rc=0 || rc=$?
    fi
    [[ $rc == "$status" ]] || fail "$name: status $rc, not $status"
    expected=$(named_frames "$expected")
    actual=$(named_frames "$actual")
    for routine in "$@"; do
        grep -q "^$routine,  line [0-9]* of " <<<"$expected" ||
            fail "$name: the reference program's report names no $routine (the reference is wrong)"
        grep -q "^$routine,  line [0-9]* of " <<<"$actual" || fail "$name: the report names no $routine"
    done
    if [[ $actual != "$expected" ]]; then
        fail "$name: the named frames differ from the unstripped program's:"
        diff <(echo "$expected") <(echo "$actual")
    fi
}
compare_reports "nomalo, a bad value (106)" $'1\nx\n' 106 stderr Saisie main
compare_reports "nomalo, a NaN in the sort (207)" $'2\nnan\n1\n' 207 stdout Tri_Bulles main
end_step 5 "the stripped nomalo names its routines and lines from the -dbgsym package"

finish
