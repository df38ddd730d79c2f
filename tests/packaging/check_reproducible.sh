#!/usr/bin/env bash
# The release archives, made twice by `cmake --workflow --preset dist` from
# copies of the sources in two directories of different names and depths,
# the first with a SOURCE_DATE_EPOCH, the second without it (its archives
# dated by the last commit): the programs of both builds must be
# byte-identical, and so must every archive's members, one by one; each
# SHA256SUMS must list every archive and check; every member must carry its
# run's date, and no program may hold the path of either directory. The
# first run's archives are left in OUT_DIR for the tests of each archive.
#
# usage: check_reproducible.sh SOURCE_DIR CMAKE OUT_DIR "PROGRAM..."
set -euo pipefail

src=$1 cmake=$2 out=$3
read -r -a programs <<<"$4"

missing=()
for tool in git python3 x86_64-w64-mingw32-g++-posix sha256sum dpkg-query; do
    command -v $tool >/dev/null || missing+=("$tool")
done
if ((${#missing[@]})); then
    echo "SKIP: ${missing[*]} not found (apt-get install git python3 g++-mingw-w64-x86-64 coreutils dpkg; the notices are read from Debian's packages)"
    exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/repro.XXXXXX")
trap 'rm -rf "$work"' EXIT
epoch=1767225600 # 2026-01-01 00:00:00 UTC, no commit's date

dirs=("$work/a" "$work/second/tree-b")
for d in "${dirs[@]}"; do
    mkdir -p "$d/src"
    # The sources and their version control data, without build trees.
    tar -C "$src" --exclude=./build --exclude-tag-all=CMakeCache.txt -cf - . | tar -C "$d/src" -xf -
done
(cd "${dirs[0]}/src" && SOURCE_DATE_EPOCH=$epoch "$cmake" --workflow --preset dist) >"${dirs[0]}/dist.log" 2>&1 ||
    { cat "${dirs[0]}/dist.log"; exit 1; }
(cd "${dirs[1]}/src" && env -u SOURCE_DATE_EPOCH "$cmake" --workflow --preset dist) >"${dirs[1]}/dist.log" 2>&1 ||
    { cat "${dirs[1]}/dist.log"; exit 1; }
commit_epoch=$(git -C "${dirs[1]}/src" log -1 --format=%ct)

status=0
fail() { echo "FAIL: $*"; status=1; }
a=${dirs[0]}/src/build/dist b=${dirs[1]}/src/build/dist
for p in "${programs[@]}"; do
    for pair in "bin/$p bin/$p" "windows/bin/$p.exe windows/bin/$p.exe"; do
        read -r f _ <<<"$pair"
        if ! cmp -s "$a/$f" "$b/$f"; then
            fail "$f differs between the two builds"
            cmp -l "$a/$f" "$b/$f" | head -5
        fi
    done
    for d in "${dirs[@]}"; do
        for f in "$d/src/build/dist/bin/$p" "$d/src/build/dist/windows/bin/$p.exe"; do
            if grep -q -a -F -e "$d" "$f"; then
                fail "$f records its build path: $(strings -a "$f" | grep -F "$d" | head -3)"
            fi
        done
    done
done

archives=$(cd "$a/dist" && ls)
[[ $archives == "$(cd "$b/dist" && ls)" ]] || fail "the two runs made different files: $(ls "$a/dist" "$b/dist")"
# Each archive's members, in order and byte for byte: only their dates may
# differ between the two runs.
unpack() { # archive folder
    mkdir -p "$2"
    case $1 in
    *.zip) unzip -Z1 "$1" && unzip -q "$1" -d "$2" ;;
    *.tar.gz) tar -tzf "$1" && tar -xzf "$1" -C "$2" ;;
    esac
}
for f in $archives; do
    [[ $f == SHA256SUMS ]] && continue
    list_a=$(unpack "$a/dist/$f" "$work/members/a/$f") || fail "$f of the first run cannot be unpacked"
    list_b=$(unpack "$b/dist/$f" "$work/members/b/$f") || fail "$f of the second run cannot be unpacked"
    [[ $list_a == "$list_b" ]] || fail "$f lists other members in the second run"
    diff -r -q "$work/members/a/$f" "$work/members/b/$f" || fail "$f holds other bytes in the run without SOURCE_DATE_EPOCH"
done
for d in "$a" "$b"; do
    listed=$(awk '{ print $2 }' "$d/dist/SHA256SUMS" | sort)
    [[ $listed == "$(cd "$d/dist" && ls | grep -v -x SHA256SUMS | sort)" ]] || fail "SHA256SUMS lists $listed"
    (cd "$d/dist" && sha256sum --check --quiet SHA256SUMS) || fail "the archives of $d do not match SHA256SUMS"
done

for pair in "$a $epoch" "$b $commit_epoch"; do
    read -r d when <<<"$pair"
    wanted=$(date -u -d "@$when" +%Y-%m-%dT%H:%M)
    for f in "$d"/dist/*.tar.gz; do
        stamps=$(tar -t -v --full-time --utc -f "$f" | awk '{ print substr($4 "T" $5, 1, 16) }' | sort -u)
        [[ $stamps == "$wanted" ]] || fail "$f: members dated $stamps, not $wanted"
    done
    for f in "$d"/dist/*.zip; do
        stamps=$(TZ=UTC unzip -Z -T "$f" | awk '/^[-d]/ { print substr($7, 1, 13) }' | sort -u)
        [[ $stamps == "$(date -u -d "@$when" +%Y%m%d.%H%M)" ]] || fail "$f: members dated $stamps"
    done
done

if ((status == 0)); then
    rm -rf "$out"
    mkdir -p "$out"
    cp "$a"/dist/* "$out/"
    echo "two runs from $(IFS=' '; echo "${dirs[*]}"), with SOURCE_DATE_EPOCH=$epoch and without it, gave the same programs and archive members:"
    sed 's/^/  /' "$out/SHA256SUMS"
fi
exit $status
