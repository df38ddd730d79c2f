#!/usr/bin/env bash
# The manual pages as the build makes them: groff reads them without a
# single warning, man renders them without warnings, each has the sections
# a reader looks for, its title line carries the release's date and
# version, no line of it ends in a hyphen that belongs to no word, and the
# diagnostics list every error code the program can end with.
#
# usage: check_manpages.sh MAN_DIR VERSION DATE PROGRAM[=CODES]...
#   MAN_DIR holds man1/ (English) and fr/man1/ (French), as they install;
#   each program of the list (CONSOLE_PROGRAMS) has both, and CODES are the
#   codes it can end with besides those of every program on the runtime.
set -uo pipefail

man_dir=$1 version=$2 date=$3
shift 3
((${#@})) || { echo "check_manpages.sh: no program named"; exit 2; }
command -v groff >/dev/null || { echo "SKIP: groff not found"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The page as a reader sees it at a terminal width: through man when it is
# there, otherwise through groff at that line length.
render() {
    if command -v man >/dev/null; then
        LC_ALL=C.UTF-8 MANWIDTH=$2 man -E UTF-8 -l "$1" 2>/dev/null | col -bx
    else
        LC_ALL=C.UTF-8 groff -man -Tutf8 -rLL=$(($2 - 2))n -P-cbou "$1" 2>/dev/null
    fi
}

# page, then its section titles,
# then the codes its DIAGNOSTICS section must name.
check_page() {
    local page=$1 sections=$2 codes=$3
    [[ -f $page ]] || { fail "$page: missing"; return; }

    local warnings
    warnings=$(groff -man -ww -z "$page" 2>&1)
    [[ -z $warnings ]] || fail "$page: groff warns: $warnings"

    local text
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -ww -Tutf8 -P-cbou "$page" 2>/dev/null)
    if command -v man >/dev/null; then
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
        [[ -z $warnings ]] || fail "$page: man warns: $warnings"
    fi

    local title
    title=$(grep -m1 '^\.TH ' "$page")
    [[ $title == ".TH "[A-Z]*" 1 $date \"nomalo-kelbrin $version\" "* ]] ||
        fail "$page: the title line is not of $date and version $version: $title"

    # A word break inside "\%" markup, say, shows as a hyphen after an
    # opening bracket or quote at a line end; look at the widths of a
    # terminal and of a mail text.
    local width stray
    for width in 72 80; do
        stray=$(render "$page" $width | grep -n -E '(^|[[:space:][:punct:]“«])‐$')
        [[ -z $stray ]] || fail "$page: at width $width, lines end in a stray hyphen: $stray"
    done

    local s
    IFS='|' read -ra wanted <<<"$sections"
    for s in "${wanted[@]}"; do
        grep -q "^$s\$" <<<"$text" || fail "$page: no section \"$s\""
    done

    # The DIAGNOSTICS section, up to the next section title.
    local diagnostics
    diagnostics=$(sed -n '/^DIAGNOSTICS$/,/^[A-Z][A-Z ]*$/p' <<<"$text" | sed '1d;$d')
    # A code is listed when it is the tag of a paragraph of its own (the tag
    # starts the line, at the indent of the section text); a system error
    # name when the section names it.
    local tags code
    tags=$(grep -E '^ {7}[0-9]' <<<"$diagnostics")
    for code in $codes; do
        if [[ $code == [0-9]* ]]; then
            grep -Eq "(^ *|[^0-9])$code([^0-9]|$)" <<<"$tags" || fail "$page: DIAGNOSTICS lists no code $code"
        else
            grep -q "$code" <<<"$diagnostics" || fail "$page: DIAGNOSTICS does not name $code"
        fi
    done
}

fr='NOM|SYNOPSIS|DESCRIPTION|CODE DE RETOUR|DIAGNOSTICS'
en='NAME|SYNOPSIS|DESCRIPTION|EXIT STATUS|DIAGNOSTICS'
# Every program on the runtime: a refused write, and the system error
# numbers of a refused read (closed input, a directory, a terminal gone).
common_codes='101 9 21 5 EBADF EISDIR EIO'

for entry in "$@"; do
    program=${entry%%=*} codes=$common_codes
    [[ $entry == *=* ]] && codes="$codes ${entry#*=}"
    check_page "$man_dir/man1/$program.1" "$en" "$codes"
    check_page "$man_dir/fr/man1/$program.1" "$fr" "$codes"
done

if ((failures)); then
    echo "$failures manual page check(s) failed"
    exit 1
fi
echo "manual pages clean: $man_dir"
