#!/usr/bin/env bash
# Checks the ELF marks that the hardening flags leave on built programs:
#   position-independent executable (Type DYN, FLAGS_1 PIE),
#   full RELRO (a GNU_RELRO segment, BIND_NOW),
#   a stack that is not executable (GNU_STACK without E),
#   stack canaries (__stack_chk_fail referenced),
#   and, on x86-64, the CET marks (IBT, SHSTK).
#
# usage: check_hardening.sh [--cc COMPILER] [--objects ARCHIVE]... PROGRAM...
#
# The linker marks a program for CET only when every object carries the
# mark, the C library's start files included; where those lack it (Debian 12)
# the program cannot carry it, and the objects of --objects archives are
# checked instead, every member of which must be marked.
set -uo pipefail

cc=cc
archives=()
programs=()
while (($#)); do
    case $1 in
    --cc) cc=$2; shift 2 ;;
    --objects) archives+=("$2"); shift 2 ;;
    *) programs+=("$1"); shift ;;
    esac
done

command -v readelf >/dev/null || { echo "SKIP: readelf not found"; exit 77; }

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cet_expected=no
if [[ $(uname -m) == x86_64 ]]; then
    start_file=$("$cc" -print-file-name=Scrt1.o 2>/dev/null)
    # Output is read whole before it is searched: with pipefail, grep -q
    # leaving early would fail the pipe through the writer's SIGPIPE.
    if [[ -f $start_file ]] && grep -q 'x86 feature:.*IBT' <<<"$(readelf -n "$start_file" 2>/dev/null)"; then
        cet_expected=yes
    else
        echo "note: the C library's start files carry no CET mark; checking the runtime's objects instead"
    fi
fi

for p in "${programs[@]}"; do
    [[ -f $p ]] || { fail "$p: no such file"; continue; }
    header=$(readelf -hW "$p") || { fail "$p: not an ELF file"; continue; }
    dynamic=$(readelf -dW "$p")
    segments=$(readelf -lW "$p")

    grep -Eq 'Type:[[:space:]]+DYN' <<<"$header" || fail "$p: not a position-independent executable (Type is not DYN)"
    grep -Eq '\(FLAGS_1\).*\bPIE\b' <<<"$dynamic" || fail "$p: FLAGS_1 lacks PIE"
    grep -Eq '\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b' <<<"$dynamic" || fail "$p: not linked with -z now (no BIND_NOW)"
    grep -q 'GNU_RELRO' <<<"$segments" || fail "$p: no GNU_RELRO segment"
    stack=$(grep 'GNU_STACK' <<<"$segments")
    if [[ -z $stack ]]; then
        fail "$p: no GNU_STACK segment (the stack would be executable)"
    elif grep -Eq 'RWE|[[:space:]]E[[:space:]]' <<<"$stack"; then
        fail "$p: executable stack: $stack"
    fi
    grep -q '__stack_chk_fail' <<<"$(readelf --dyn-syms -W "$p")" || fail "$p: no stack protector (__stack_chk_fail not referenced)"
    if [[ $cet_expected == yes ]]; then
        grep -q 'x86 feature: IBT, SHSTK' <<<"$(readelf -nW "$p")" || fail "$p: not marked for IBT and SHSTK"
    fi
done

if [[ $(uname -m) == x86_64 ]]; then
    for a in "${archives[@]}"; do
        notes=$(readelf -nW "$a") || { fail "$a: unreadable"; continue; }
        members=$(grep -c '^File:' <<<"$notes")
        # One "File:" line per member, then its notes; a member without the
        # property shows no "x86 feature" line before the next member.
        unmarked=$(awk '/^File:/ { if (name != "" && !marked) print name; name = $2; marked = 0 }
                        /x86 feature: IBT, SHSTK/ { marked = 1 }
                        END { if (name != "" && !marked) print name }' <<<"$notes")
        [[ $members -gt 0 ]] || fail "$a: no members"
        [[ -z $unmarked ]] || fail "objects without the IBT and SHSTK marks: $unmarked"
    done
fi

if ((failures)); then
    echo "$failures hardening check(s) failed"
    exit 1
fi
echo "hardening marks present on: ${programs[*]}"
