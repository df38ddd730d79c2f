#!/usr/bin/env bash
# The Windows test kit of the release archives: unpacked into a folder
# whose path has blanks and accents, run under wine as a user runs it on
# Windows (run-tests.exe in its folder). Every check that wine can show
# passes, the others are skipped with their reason, the report beside the
# runner holds what it printed, and the kit's programs are those of the
# Windows release archive.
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

(cd "$root" && "${wine_run[@]}" -- ./run-tests.exe >"$work/out.txt" 2>"$work/err.txt")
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
