#!/bin/sh
# check_imports.sh OBJDUMP DIR WINNT CC [CC_ARG...]: every .exe in DIR imports DLLs of
# the system only (KERNEL32, ntdll and the C runtime: msvcrt, or the
# Universal C Runtime's ucrtbase and api-ms-win-crt-*), so that it runs on
# any Windows without a MinGW runtime beside it; and every function it takes
# from KERNEL32 and ntdll is one that Windows WINNT has (0x0602: Windows 8),
# so that the oldest Windows the README names starts it.
#
# What a version has is read from MinGW-w64's headers, which declare each
# function only for the versions that have it (_WIN32_WINNT): each import is
# compiled as a reference with CC (and its arguments: clang's target) for
# that version. The C runtime's
# functions are the same on every version and are not looked at; nor are
# the few functions that Windows has had since XP but no MinGW-w64 header
# declares (RtlRaiseException, which the fault probe calls).
set -eu
objdump=$1 dir=$2 winnt=$3
shift 3
status=0 count=0
work=$(mktemp -d "${TMPDIR:-/tmp}/imports.XXXXXX")
trap 'rm -rf "$work"' EXIT
for exe in "$dir"/*.exe; do
  [ -e "$exe" ] || continue
  count=$((count + 1))
  "$objdump" -p "$exe" >"$work/headers"
  imports=$(awk '/DLL Name:/ { print $3 }' "$work/headers")
  for dll in $imports; do
    case $(echo "$dll" | tr 'A-Z' 'a-z') in
      kernel32.dll | ntdll.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
      *) echo "$(basename "$exe") imports $dll"; status=1 ;;
    esac
  done
  echo "$(basename "$exe"):" $imports
  # The functions of KERNEL32 and ntdll, by name (a block of the import
  # table ends at its empty line).
  awk '/DLL Name:/ { dll = tolower($3); next }
       /^[ \t]*$/ { dll = "" }
       (dll == "kernel32.dll" || dll == "ntdll.dll") && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print $3 }' \
    "$work/headers" >>"$work/system-functions"
done
if [ "$count" -eq 0 ]; then
  echo "no .exe in $dir"
  exit 1
fi
sort -u "$work/system-functions" | grep -v -x -e RtlRaiseException >"$work/checked" || true
mv "$work/checked" "$work/system-functions"
{
  echo '#include <windows.h>'
  echo 'void imports(void);'
  echo 'void imports(void) {'
  sed 's/.*/  (void)\&&;/' "$work/system-functions"
  echo '}'
} >"$work/imports.c"
if ! "$@" -x c -fsyntax-only -D_WIN32_WINNT="$winnt" -DWINVER="$winnt" "$work/imports.c" 2>"$work/errors"; then
  missing=$(grep -o "'[A-Za-z_0-9]*' undeclared\|‘[A-Za-z_0-9]*’ undeclared" "$work/errors" | tr -d "'‘’" |
    awk '{ print $1 }' | sort -u | tr '\n' ' ')
  echo "functions that Windows $winnt lacks: ${missing:-(see below)}"
  [ -n "$missing" ] || cat "$work/errors"
  status=1
fi
echo "$(wc -l <"$work/system-functions") functions of KERNEL32 and ntdll checked against Windows $winnt"
exit $status
