#!/usr/bin/env bash
# A third program added the way docs/PORTING.md tells, in a scratch copy of
# the tree: the example program as somme/, its manual pages, its exit codes,
# its dialogue cases and its name in CONSOLE_PROGRAMS, and nothing else.
# Then, from that copy configured and built (the programs and their
# compressed pages alone), somme
# reaches every package and every check:
#   - configuring says that it has no black-box test file, and fails not;
#   - the installation holds its program and both manual pages;
#   - the release archives' target and every packaging test name it;
#   - the manual-page check reads its pages, and fails on a broken one;
#   - debian/tests/dialogues runs its cases, and fails without them.
#
# usage: check_new_program.sh SOURCE_DIR CMAKE GENERATOR
set -uo pipefail

src=$1 cmake=$2 generator=$3
command -v git >/dev/null || { echo "SKIP: git not found"; exit 77; }
[[ $(git -C "$src" rev-parse --show-toplevel 2>/dev/null) -ef $src ]] || { echo "SKIP: $src is no git work tree"; exit 77; }
command -v groff >/dev/null || { echo "SKIP: groff not found (apt-get install groff-base)"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/new-program.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tree=$work/tree
mkdir "$tree"
(cd "$src" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -C "$tree" -xf -

# The new program.
mkdir "$tree/somme"
cp "$src/examples/somme.cpp" "$tree/somme/"
cat >"$tree/somme/CMakeLists.txt" <<'CMAKE'
add_console_program(somme somme.cpp)
set_property(TARGET somme PROPERTY CONSOLE_EXIT_CODES 106 201 203)
CMAKE
for page in docs/man/kelbrin.1.in docs/man/fr/kelbrin.1.in; do
    sed 's/kelbrin/somme/g; s/KELBRIN/SOMME/g' "$tree/$page" >"$tree/${page/kelbrin/somme}"
done
cat >"$tree/tests/programs/dialogues/somme.sh" <<'CASES'
run somme-dialogue somme '2\n1.5\n2\n' 0
has somme-dialogue out 'Nombre de valeurs = valeur 0 = valeur 1 = Somme =  3.5000000000000000E+000'
quiet somme-dialogue
CASES
sed -i 's/^set(CONSOLE_PROGRAMS \(.*\))$/set(CONSOLE_PROGRAMS \1 somme)/' "$tree/CMakeLists.txt"
grep -q '^set(CONSOLE_PROGRAMS .* somme)$' "$tree/CMakeLists.txt" || { echo "FAIL: no CONSOLE_PROGRAMS line to add somme to"; exit 1; }

build=$tree/build
"$cmake" -S "$tree" -B "$build" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DCONSOLE_BUILD_TESTS=ON >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; echo "FAIL: the tree with somme does not configure"; exit 1; }
grep -q 'somme: no black-box tests (tests/programs/test_somme.cpp' "$work/configure.log" ||
    fail "configuring says nothing of somme's missing black-box tests"
read -r -a programs <<<"$(sed -n 's/^set(CONSOLE_PROGRAMS \(.*\))$/\1/p' "$tree/CMakeLists.txt")"
"$cmake" --build "$build" --target "${programs[@]}" compressed_docs >"$work/build.log" 2>&1 ||
    { tail -30 "$work/build.log"; echo "FAIL: the programs do not build"; exit 1; }

# The installation (what the Debian package and the archives take).
"$cmake" --install "$build" --prefix "$work/installed" --component programs >"$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "cmake --install"; }
for f in bin/somme share/man/man1/somme.1 share/man/fr/man1/somme.1; do
    [[ -f $work/installed/$f || -f $work/installed/$f.gz ]] || fail "the installation has no $f"
done

# The release archives' target and the packaging tests.
dist_command=$("$cmake" --build "$build" -- -t commands dist 2>/dev/null | grep -F -e '--programs')
[[ $dist_command == *"--programs \"nomalo kelbrin somme\""* || $dist_command == *"--programs 'nomalo kelbrin somme'"* ]] ||
    fail "the dist target does not take somme: $dist_command"
tests=$(cd "$build" && ctest -N -V -L packaging 2>/dev/null)
for test in ManualPages Hardening ReproducibleArchives SourceArchive LinuxArchive WindowsArchive DebianSourcePackage; do
    command=$(grep -A3 -E "^[0-9]+: Test command: .*" <<<"$tests" | grep -B3 -E "^ *Test +#[0-9]+: Packaging\.$test\$" | grep 'Test command:')
    [[ -n $command ]] || { fail "no Packaging.$test"; continue; }
    grep -q -E 'somme([ "=]|$)' <<<"$command" || fail "Packaging.$test does not take somme: $command"
done

# The manual-page check reads somme's pages: clean, they pass; broken,
# the check fails.
(cd "$build" && ctest -R '^Packaging\.ManualPages$' --output-on-failure) >"$work/pages.log" 2>&1 ||
    { cat "$work/pages.log"; fail "the manual-page check fails on the tree with somme"; }
echo '.BADMACRO' >>"$build/man/man1/somme.1"
if (cd "$build" && ctest -R '^Packaging\.ManualPages$') >"$work/badpage.log" 2>&1; then
    fail "the manual-page check passes a broken somme.1"
fi

# The programs' dialogues, somme's among them.
PATH="$build/bin:$PATH" sh "$tree/debian/tests/dialogues" >"$work/dialogues.log" 2>&1 ||
    { cat "$work/dialogues.log"; fail "debian/tests/dialogues on the tree with somme"; }
grep -q 'somme: each talks' "$work/dialogues.log" || fail "debian/tests/dialogues did not run somme: $(tail -1 "$work/dialogues.log")"
rm "$tree/tests/programs/dialogues/somme.sh"
if PATH="$build/bin:$PATH" sh "$tree/debian/tests/dialogues" >"$work/nocases.log" 2>&1; then
    fail "debian/tests/dialogues passes a program that has no cases"
fi

if ((failures)); then
    echo "$failures check(s) of a new program failed"
    exit 1
fi
echo "somme, added in a copy of the tree, reaches the installation, the archives, the manual-page check and the dialogues"
