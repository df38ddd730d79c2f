#!/usr/bin/env bash
# The release archives, made twice by `cmake --workflow --preset dist` from
# copies of the sources in two directories of different names and depths,
# with one SOURCE_DATE_EPOCH: the programs of both builds and every archive
# and SHA256SUMS must be byte-identical, SHA256SUMS must list every archive
# and check, every member must carry that date, and no program may hold the
# path of either directory. The first run's archives are left in OUT_DIR
# for the tests of each archive.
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
export SOURCE_DATE_EPOCH=1767225600 # 2026-01-01 00:00:00 UTC, no commit's date

dirs=("$work/a" "$work/second/tree-b")
for d in "${dirs[@]}"; do
    mkdir -p "$d/src"
    # The sources and their version control data, without build trees.
    tar -C "$src" --exclude=./build --exclude-tag-all=CMakeCache.txt -cf - . | tar -C "$d/src" -xf -
    (cd "$d/src" && "$cmake" --workflow --preset dist) >"$d/dist.log" 2>&1 || { cat "$d/dist.log"; exit 1; }
done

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
for f in $archives; do
    cmp -s "$a/dist/$f" "$b/dist/$f" || fail "$f differs between the two runs"
done
listed=$(awk '{ print $2 }' "$a/dist/SHA256SUMS" | sort)
[[ $listed == "$(cd "$a/dist" && ls | grep -v -x SHA256SUMS | sort)" ]] || fail "SHA256SUMS lists $listed"
(cd "$a/dist" && sha256sum --check --quiet SHA256SUMS) || fail "the archives do not match SHA256SUMS"

wanted=$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y-%m-%dT%H:%M)
for f in "$a"/dist/*.tar.gz; do
    stamps=$(tar -t -v --full-time --utc -f "$f" | awk '{ print substr($4 "T" $5, 1, 16) }' | sort -u)
    [[ $stamps == "$wanted" ]] || fail "$(basename "$f"): members dated $stamps, not $wanted"
done
for f in "$a"/dist/*.zip; do
    stamps=$(TZ=UTC unzip -Z -T "$f" | awk '/^[-d]/ { print substr($7, 1, 13) }' | sort -u)
    [[ $stamps == "$(date -u -d "@$SOURCE_DATE_EPOCH" +%Y%m%d.%H%M)" ]] || fail "$(basename "$f"): members dated $stamps"
done

if ((status == 0)); then
    rm -rf "$out"
    mkdir -p "$out"
    cp "$a"/dist/* "$out/"
    echo "two runs from $(IFS=' '; echo "${dirs[*]}") gave the same programs and archives, dated $wanted UTC:"
    sed 's/^/  /' "$out/SHA256SUMS"
fi
exit $status
