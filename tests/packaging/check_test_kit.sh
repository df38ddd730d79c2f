#!/usr/bin/env bash
# The Windows test kit of the release archives: unpacked into a folder
# whose path has blanks and accents, run under wine as a user runs it on
# Windows (run-tests.exe in its folder, from cmd.exe), with the folder for
# temporary files named outside the ANSI code page (a profile "Łukasz" on a
# French Windows). Every check that wine can show passes, the others are
# skipped with their reason, the report beside the runner holds what it
# printed, with the date, the system and the SHA-256 of each program it
# checked, and the kit's programs are those of the Windows release archive.
# A filtered run writes a partial report of its own and leaves the full one
# alone, as the listing of the checks does; a filter that matches nothing
# fails.
#
# usage: check_test_kit.sh DIST_DIR VERSION "PROGRAM..." WINE_RUN...
set -uo pipefail

dist=$1 version=$2
read -r -a programs <<<"$3"
shift 3
wine_run=("$@")

name=nomalo-kelbrin-$version
kit=$dist/$name-windows-x86_64-tests.zip
release=$dist/$name-windows-x86_64.zip
if ! command -v unzip >/dev/null; then
    echo "SKIP: unzip not found (apt-get install unzip)"
    exit 77
fi
if ((${#wine_run[@]} == 0)); then
    echo "SKIP: wine not found at configure time (apt-get install wine64)"
    exit 77
fi
if [[ ! -f $kit && ! -f /usr/src/googletest/CMakeLists.txt ]]; then
    echo "SKIP: no test kit: its build needs GoogleTest's sources (apt-get install googletest)"
    exit 77
fi
[[ -f $kit ]] || { echo "FAIL: no $kit (made by Packaging.ReproducibleArchives)"; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kit.XXXXXX")
trap 'rm -rf "$work"' EXIT
place="$work/Essai du kit, été"
mkdir -p "$place"
unzip -q "$kit" -d "$place" || { echo "FAIL: unzip $kit"; exit 1; }
root=$place/$name-windows-x86_64-tests
[[ -d $root ]] || { echo "FAIL: the kit has no folder $(basename "$root"): $(ls "$place")"; exit 1; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for f in run-tests.exe README.txt LICENSE.txt THIRD-PARTY-NOTICES.txt bin/rtprobe.exe bin/faultprobe.exe \
    bin/console_check.exe; do
    [[ -f $root/$f ]] || fail "the kit has no $f"
done
python3 "$(dirname "$0")/check_notices.py" "$root/THIRD-PARTY-NOTICES.txt" "$root/run-tests.exe" "$root"/bin/*.exe ||
    fail "THIRD-PARTY-NOTICES.txt does not tell what the kit's programs contain"
for p in "${programs[@]}"; do
    unzip -p "$release" "$name-windows-x86_64/$p.exe" >"$work/$p.exe"
    cmp -s "$work/$p.exe" "$root/bin/$p.exe" || fail "the kit's $p.exe is not the release archive's"
done

# wine takes TEMP from its prefix, not from the environment: cmd.exe sets it.
temp=$work/Łukasz
mkdir -p "$temp"
wintemp="Z:${temp//\//\\}"
(cd "$root" && "${wine_run[@]}" -- cmd /c "set TEMP=$wintemp& set TMP=$wintemp& run-tests.exe" \
    >"$work/out.txt" 2>"$work/err.txt")
status=$?
tr -d '\r' <"$work/out.txt" >"$work/out"
echo "run-tests.exe in $root ended with $status; its summary: $(tail -1 "$work/out")"
((status == 0)) || fail "run-tests.exe ended with $status: $(grep -a '^FAILED' "$work/out" | head -20)"
grep -q -a -E '^[0-9]+ checks: [0-9]+ passed, 0 failed, [0-9]+ skipped$' "$work/out" ||
    fail "no summary without failures: $(tail -3 "$work/out")"
[[ -s $work/err.txt ]] && fail "standard error: $(head -c 500 "$work/err.txt")"
if [[ -f $root/run-tests-report.txt ]]; then
    tr -d '\r' <"$root/run-tests-report.txt" | cmp -s - "$work/out" || fail "the report is not what the runner printed"
else
    fail "no run-tests-report.txt beside the runner"
fi
grep -q -a -E '^date [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} UTC$' "$work/out" || fail "the report has no date"
grep -q -a -E '^system Windows [0-9]+\.[0-9]+ build [0-9]+' "$work/out" || fail "the report names no Windows version"
for exe in "$root"/bin/*.exe; do
    line="program bin\\$(basename "$exe") sha256 $(sha256sum <"$exe" | cut -d' ' -f1)"
    grep -q -a -x -F "$line" "$work/out" || fail "the report has no line '$line'"
done
[[ -z $(ls -A "$temp") ]] || fail "temporary files left in $temp: $(ls -A "$temp")"

# A filtered run: its own report, which says on its first line that it is
# partial; the full report stays as it was.
cp "$root/run-tests-report.txt" "$work/full-report"
(cd "$root" && "${wine_run[@]}" -- ./run-tests.exe --gtest_filter='Nomalo.*' >"$work/partial.txt" 2>&1) ||
    fail "the run of Nomalo.* ended with $?"
(cd "$root" && "${wine_run[@]}" -- ./run-tests.exe --gtest_list_tests >"$work/list.txt" 2>&1) ||
    fail "the listing of the checks ended with $?"
tr -d '\r' <"$work/list.txt" | grep -q -a -x 'Nomalo\.' ||
    fail "the listing names no Nomalo checks: $(head -3 "$work/list.txt")"
cmp -s "$work/full-report" "$root/run-tests-report.txt" ||
    fail "a filtered run or the listing changed run-tests-report.txt"
head -1 "$root/run-tests-report-partial.txt" 2>/dev/null | grep -q -a '^PARTIAL RUN, only the checks that match' ||
    fail "the partial report does not say so first: $(head -1 "$root/run-tests-report-partial.txt" 2>&1)"
(cd "$root" && "${wine_run[@]}" -- ./run-tests.exe --gtest_filter='Nomalo.NoSuchCheck' >"$work/none.txt" 2>&1) &&
    fail "a filter that matches no check ended with 0"
grep -q -a '^no check matches --gtest_filter=Nomalo.NoSuchCheck' "$work/none.txt" ||
    fail "a filter that matches no check does not say so: $(tail -2 "$work/none.txt")"

grep -a '^skipped' "$work/out" | grep -a -v -E ': needs (Windows|wine)' | while read -r line; do
    echo "FAIL: skipped without a reason that says what it needs: $line"
done | tee "$work/bad-skips"
[[ -s $work/bad-skips ]] && failures=$((failures + 1))

# The checks of what only Windows shows are there, skipped under wine; the
# fault rows and the shells' exit codes that wine can show run.
for check in RealConsole.GetConsoleModeSucceedsAndATypedLineReadsWithItsLineEnd \
    RealConsole.NomaloDialogueTypedAtTheConsole RealConsole.Utf8CodePageShortWriteCountsAsComplete \
    RealConsole.InterruptKeyEndsByTheSystemsDefaultAction WholeExitCodes.AsPowerShellSeesThem \
    Nomalo.SizeTooLargeToAllocateStopsWith203BeforeAnyPrompt; do
    grep -q -a -F "skipped  $check: needs Windows" "$work/out" || fail "$check is not skipped as needing Windows"
done
for check in WholeExitCodes.AsCmdSeesThem FaultFrames.StackExhaustionIs202 \
    Table/Raised.GivesTheRowsCodeAndSettings/control_c_exit Table/Raised.GivesTheRowsCodeAndSettings/multiple_traps_invalid \
    FaultRows.PrefetchOfAnUnreadableAddressIsResumed ReadRefusal.BrokenPipeEndsTheInputAndEveryOtherErrorIsRemapped \
    Nomalo.ReportNamesRoutinesLinesAndFiles Stop.CodesAbove255EndAsThemselves Reads.RefusedReadStopsWithTheWindowsErrorNumber; do
    grep -q -a -x -F "passed   $check" "$work/out" || fail "$check did not pass"
done

if ((failures > 0)); then
    echo "$failures failures; the runner's output:"
    cat -v "$work/out" | head -60
    exit 1
fi
echo "the test kit passes under wine: $(grep -a -c '^passed' "$work/out") checks passed, $(grep -a -c '^skipped' "$work/out") skipped"
