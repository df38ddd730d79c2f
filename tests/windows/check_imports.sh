#!/bin/sh
# check_imports.sh OBJDUMP DIR: every .exe in DIR imports DLLs of the system
# only (KERNEL32, ntdll and the C runtime msvcrt), so that it runs on any
# Windows without a MinGW runtime beside it.
set -eu
objdump=$1 dir=$2
status=0 count=0
for exe in "$dir"/*.exe; do
  [ -e "$exe" ] || continue
  count=$((count + 1))
  imports=$("$objdump" -p "$exe" | awk '/DLL Name:/ { print $3 }')
  for dll in $imports; do
    case $(echo "$dll" | tr 'A-Z' 'a-z') in
      kernel32.dll | ntdll.dll | msvcrt.dll) ;;
      *) echo "$(basename "$exe") imports $dll"; status=1 ;;
    esac
  done
  echo "$(basename "$exe"):" $imports
done
if [ "$count" -eq 0 ]; then
  echo "no .exe in $dir"
  exit 1
fi
exit $status
