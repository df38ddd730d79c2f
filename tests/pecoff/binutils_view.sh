#!/bin/sh
# What the cross binutils read from a PE image, as plain tables for the
# container test (which runs under wine in the Windows build, where it
# cannot start these tools itself).
#
#   binutils_view.sh OBJDUMP NM ADDR2LINE IMAGE OUTDIR ROUTINE...
#
# OUTDIR/sections.txt   name size vma file-offset has-contents(1|0), per section
# OUTDIR/image_base.txt the ImageBase of the optional header, in hex
# OUTDIR/lines.txt      for every address A of each ROUTINE past its first
#                       byte and up to its end (the next code symbol):
#                       "routine A line file function" of addr2line at A-1,
#                       where it has a line; function "-" where A itself lies
#                       in another routine or in none (the routine's end, the
#                       padding after it)
set -eu
objdump=$1 nm=$2 addr2line=$3 image=$4 out=$5
shift 5
mkdir -p "$out"

"$objdump" -h -w "$image" | awk '
  $1 ~ /^[0-9]+$/ { print $2, $3, $4, $6, (index($0, "CONTENTS") ? 1 : 0) }' >"$out/sections.txt"

"$objdump" -p "$image" | awk '$1 == "ImageBase" { print $2 }' >"$out/image_base.txt"

: >"$out/lines.txt"
for routine in "$@"; do
  range=$("$nm" -n "$image" | awk -v r="$routine" '
    $2 ~ /^[tT]$/ { if (start != "") { print start, $1; exit } if ($3 == r) start = $1 }')
  [ -n "$range" ] || continue
  set -- $range
  start=$((0x$1)) end=$((0x$2))
  # Address A is looked up as the reader does, with addr2line's row for A-1.
  before= targets=
  a=$start
  while [ "$a" -lt "$end" ]; do
    before="$before $(printf '0x%x' "$a")"
    targets="$targets $(printf '0x%x' $((a + 1)))"
    a=$((a + 1))
  done
  "$addr2line" -f -C -e "$image" $targets | awk 'NR % 2 == 1' >"$out/.functions"
  "$addr2line" -f -C -e "$image" $before | awk -v r="$routine" -v targets="$targets" -v functions="$out/.functions" '
    BEGIN { split(targets, target, " ") }
    NR % 2 == 1 { fn = $0; next }
    {
      getline own < functions
      place = $0; sub(/ \(discriminator.*/, "", place)
      n = split(place, parts, ":"); line = parts[n]; file = substr(place, 1, length(place) - length(line) - 1)
      # Rows without a line (padding after the routine) say nothing.
      if (line == "?" || line == 0) next
      # The routine counts where the address itself still lies in it.
      print r, target[NR / 2], line, file, (own == fn && fn != "??" ? fn : "-")
    }' >>"$out/lines.txt"
  rm -f "$out/.functions"
done
