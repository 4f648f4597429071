#!/usr/bin/env bash
# Times TALVEN's walks on a tree of 60,000 files and, where they are
# installed, other duplicate finders on the same tree.  Prints figures;
# asserts nothing.
#   bench/trees.sh [FILES] [MAXSIZE]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
files="${1:-60000}"
maxsize="${2:-16384}"
build="$root/build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target talven make_tree >/dev/null
bin="$build/talven"
work="$(mktemp -d /tmp/TVBENCHXXXXXX)"
trap 'rm -rf "$work"' EXIT
tree="$work/TREE"
"$build/bench/make_tree" "$tree" "$files" 100 20 "$maxsize"
echo "tree: $files files, $(du -sh "$tree" | cut -f1)"
find "$tree" -type f -exec cat {} + > /dev/null  # every run starts with the tree cached

measure() {  # label, command...
  local label="$1"
  shift
  if command -v hyperfine >/dev/null; then
    hyperfine -N --warmup 1 --runs 5 --style basic -n "$label" "$(printf '%q ' "$@")" 2>/dev/null |
      grep -E "Benchmark|Time" || true
  else
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    printf '%-28s %d ms\n' "$label" $(((t1 - t0) / 1000000))
  fi
}

cd "$tree"
echo "== Info and Scan"
measure "talven /s" "$bin" /s
"$bin" /ms /s "/fc$work/BENCH.CRC" >/dev/null 2>&1  # first run: the catalogue
measure "talven /ms /s (unchanged)" "$bin" /ms /s "/fc$work/BENCH.CRC"
echo "== Duplicates"
measure "talven /md" "$bin" /md
command -v jdupes >/dev/null && measure "jdupes -r" jdupes -r -q "$tree"
command -v rdfind >/dev/null && measure "rdfind -dryrun true" rdfind -dryrun true -outputname "$work/rdfind.txt" "$tree"
command -v fdupes >/dev/null && measure "fdupes -r" fdupes -r -q "$tree"
exit 0
