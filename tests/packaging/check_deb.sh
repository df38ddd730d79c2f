#!/usr/bin/env bash
# Builds the CPack package the way a release is made (a release build
# without tests, then cpack -G DEB) and checks it: its file list, its control
# fields (those of debian/control and debian/changelog), what lintian says
# of it, and, unpacked into a scratch root with dpkg -x, that the programs
# run from PATH, carry their hardening marks and their line information, and
# that man finds and renders their pages in English and in French.
#
# With CI=true and root, the package is also installed for real with dpkg -i,
# run from PATH and removed again (only when it was not installed before).
#
# usage: check_deb.sh SOURCE_DIR CMAKE CPACK GENERATOR C_COMPILER CXX_COMPILER VERSION
set -euo pipefail

src=$1 cmake=$2 cpack=$3 generator=$4 cc=$5 cxx=$6 version=$7
here=$(cd "$(dirname "$0")" && pwd)

command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb not found"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/deb.XXXXXX")
installed_here=no
cleanup() {
    if [[ $installed_here == yes ]]; then
        dpkg -r nomalo-kelbrin >/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 1. The release build and the package.
"$cmake" -S "$src" -B "$work/build" -G "$generator" \
    -DCMAKE_BUILD_TYPE=Release -DCONSOLE_BUILD_TESTS=OFF \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/build" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
(cd "$work/build" && "$cpack" -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }

arch=$(dpkg --print-architecture 2>/dev/null || echo amd64)
deb=$work/out/nomalo-kelbrin_${version}_$arch.deb
[[ -f $deb ]] || { echo "FAIL: no $deb"; ls "$work/out"; exit 1; }

# 2. The file list: exactly these paths, programs executable, the rest not.
expected="./usr/
./usr/bin/
./usr/bin/kelbrin
./usr/bin/nomalo
./usr/share/
./usr/share/doc/
./usr/share/doc/nomalo-kelbrin/
./usr/share/doc/nomalo-kelbrin/NEWS.gz
./usr/share/doc/nomalo-kelbrin/README.md.gz
./usr/share/doc/nomalo-kelbrin/changelog.gz
./usr/share/doc/nomalo-kelbrin/copyright
./usr/share/man/
./usr/share/man/fr/
./usr/share/man/fr/man1/
./usr/share/man/fr/man1/kelbrin.1.gz
./usr/share/man/fr/man1/nomalo.1.gz
./usr/share/man/man1/
./usr/share/man/man1/kelbrin.1.gz
./usr/share/man/man1/nomalo.1.gz"
listing=$(dpkg-deb -c "$deb")
actual=$(awk '{ print $6 }' <<<"$listing" | sort)
if [[ $actual != "$expected" ]]; then
    fail "file list differs from the expected one:"
    diff <(echo "$expected") <(echo "$actual") || true
fi
awk '{ print $1, $2, $6 }' <<<"$listing" | while read -r mode owner path; do
    [[ $owner == root/root ]] || echo "FAIL: $path owned by $owner"
    case $path in
    */) [[ $mode == drwxr-xr-x ]] || echo "FAIL: $path has mode $mode" ;;
    ./usr/bin/*) [[ $mode == -rwxr-xr-x ]] || echo "FAIL: $path has mode $mode" ;;
    *) [[ $mode == -rw-r--r-- ]] || echo "FAIL: $path has mode $mode" ;;
    esac
done | tee "$work/modes.log"
[[ -s $work/modes.log ]] && fail "owners or modes wrong"

# 3. The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == nomalo-kelbrin ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), not $version"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
[[ $(field Maintainer) =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is not 'name <e-mail>': $(field Maintainer)"
depends=", $(field Depends),"
has_dep() { [[ $depends == *", $1 "* || $depends == *", $1,"* ]]; }
has_dep libc6 || fail "Depends lacks libc6: $(field Depends)"
# The C++ runtime and libgcc are linked into the programs.
for dep in libstdc++6 libgcc-s1; do
    if has_dep $dep; then fail "Depends names $dep: $(field Depends)"; fi
done
# The same description, maintainer, section and priority as the Debian
# package, and the version of debian/changelog's latest entry.
control=$src/debian/control
control_field() { # the field's first occurrence, with its continuation lines
    awk -v f="$1" 'found && /^[^ ]/ { exit }
                   found { print; next }
                   index($0, f ": ") == 1 { found = 1; print substr($0, length(f) + 3) }' "$control"
}
for f in Description Maintainer Section Priority; do
    [[ $(field $f) == "$(control_field $f)" ]] || fail "$f differs from debian/control's: $(field $f)"
done
if command -v dpkg-parsechangelog >/dev/null; then
    changelog_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
    [[ $(field Version) == "$changelog_version" ]] || fail "Version $(field Version), debian/changelog says $changelog_version"
fi

# What lintian says: nothing but that the programs are not stripped. This
# package keeps their debug information in them on purpose, so that it
# works alone (see cmake/Packaging.cmake); the Debian package (debian/) is
# the stripped one, with its -dbgsym package, and lintian accepts it whole.
if command -v lintian >/dev/null; then
    lintian --pedantic "$deb" >"$work/lintian.log" 2>&1 || true
    tags=$(grep -E '^[EWIPX]: ' "$work/lintian.log" | grep -v ' unstripped-binary-or-object ' || true)
    [[ -z $tags ]] || fail "lintian: $tags"
else
    echo "note: lintian not found; the package is not checked with it"
fi

# 4. Unpacked into a scratch root.
root=$work/root
dpkg-deb -x "$deb" "$root"
"$here/check_hardening.sh" --cc "$cc" "$root/usr/bin/nomalo" "$root/usr/bin/kelbrin" || fail "hardening marks of the packaged programs"

run_dialogues() {
    local out rc
    out=$(printf '4\n3.5\n-4.75\n10\n1.25\n\n' | nomalo) && rc=0 || rc=$?
    [[ $rc == 0 ]] || fail "$1 nomalo: exit status $rc"
    [[ $out == *$'\r\nMediane =  2.3750000000000000E+000\r' ]] || fail "$1 nomalo: no median line: $out"
    out=$(printf '2\nBerline\n3\n5\nCitadine\n2\n4\n\n' | kelbrin) && rc=0 || rc=$?
    [[ $rc == 0 ]] || fail "$1 kelbrin: exit status $rc"
    [[ $out == *$'\r\nTaxe =  1.3000000000000000E+002\r\n'* ]] || fail "$1 kelbrin: no tax line: $out"
    # The packaged program kept its line information: its error report
    # names the routine, line and file.
    out=$(echo abc | nomalo 2>&1 >/dev/null) && rc=0 || rc=$?
    [[ $rc == 106 ]] || fail "$1 nomalo: a bad size ends with $rc, not 106"
    [[ $out == *" main, "*" of nomalo/nomalo.cpp"* ]] || fail "$1 nomalo: the error report names no source line: $out"
}
(
    failures=0
    PATH=$root/usr/bin:$PATH
    [[ $(command -v nomalo) == "$root/usr/bin/nomalo" ]] || { echo "FAIL: nomalo not found in PATH"; exit 1; }
    run_dialogues "unpacked"
    exit $failures
) || fail "the unpacked programs"

if command -v man >/dev/null; then
    # man looks in fr/ for a French locale; where none is installed, it is
    # asked to look there.
    french=$(locale -a 2>/dev/null | grep -m1 -E '^fr_[A-Z]+\.(utf8|UTF-8)$' || true)
    for page in nomalo kelbrin; do
        # man finds the pages by name below the unpacked man directory: the
        # English ones in the C locale, the French ones for French.
        found=$(LC_ALL=C man -M "$root/usr/share/man" -w $page)
        [[ $found == "$root/usr/share/man/man1/$page.1.gz" ]] || fail "man -w $page found '$found'"
        if [[ -n $french ]]; then
            found=$(LC_ALL=$french man -M "$root/usr/share/man" -w $page)
        else
            found=$(LC_ALL=C man -M "$root/usr/share/man/fr" -w $page)
        fi
        [[ $found == "$root/usr/share/man/fr/man1/$page.1.gz" ]] || fail "man -w $page for French found '$found'"
        for f in "$root/usr/share/man/man1/$page.1.gz" "$root/usr/share/man/fr/man1/$page.1.gz"; do
            warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$f" 2>&1 >"$work/page.txt")
            [[ -z $warnings ]] || fail "man -l $f warns: $warnings"
            grep -qi "^$page" "$work/page.txt" || fail "man -l $f renders no header"
            grep -q "^DIAGNOSTICS" "$work/page.txt" || fail "man -l $f renders no DIAGNOSTICS"
        done
    done
fi

# 5. A real installation, only on a CI machine where we are root.
if [[ ${CI:-} == true && $(id -u) == 0 ]] && command -v dpkg >/dev/null; then
    if dpkg -s nomalo-kelbrin >/dev/null 2>&1; then
        echo "note: nomalo-kelbrin is installed already; the real installation is not tried"
    else
        dpkg -i "$deb" >"$work/dpkg.log" 2>&1 && installed_here=yes || { cat "$work/dpkg.log"; fail "dpkg -i"; }
        if [[ $installed_here == yes ]]; then
            [[ $(command -v nomalo) == /usr/bin/nomalo ]] || fail "installed nomalo not in PATH at /usr/bin"
            ( failures=0; cd / && run_dialogues "installed"; exit $failures ) || fail "the installed programs"
            if command -v man >/dev/null; then
                LC_ALL=C MANWIDTH=80 man nomalo >/dev/null 2>&1 || fail "man nomalo after installation"
            fi
            dpkg -r nomalo-kelbrin >/dev/null && installed_here=no || fail "dpkg -r"
        fi
    fi
fi

if ((failures)); then
    echo "$failures package check(s) failed"
    exit 1
fi
echo "package $(basename "$deb") checked ($(field Depends))"
