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

# Each group runs in one hyperfine call, its commands measured side by
# side under the same load; without hyperfine, one timed run each.
compare() {  # "label=command" ...
  if command -v hyperfine >/dev/null; then
    local args=()
    for pair in "$@"; do args+=(-n "${pair%%=*}" "${pair#*=}"); done
    hyperfine -N --warmup 2 --runs 10 --style basic "${args[@]}" 2>/dev/null |
      grep -E "Benchmark|Time|faster" || true
  else
    for pair in "$@"; do
      local t0 t1
      t0=$(date +%s%N)
      ${pair#*=} >/dev/null 2>&1 || true
      t1=$(date +%s%N)
      printf '%-28s %d ms\n' "${pair%%=*}" $(((t1 - t0) / 1000000))
    done
  fi
}

cd "$tree"
echo "== Info and Scan"
"$bin" /ms /s "/fc$work/BENCH.CRC" >/dev/null 2>&1  # first run: the catalogue
compare "talven /s=$bin /s" "talven /ms /s (unchanged)=$bin /ms /s /fc$work/BENCH.CRC"
echo "== Duplicates"
dups=("talven /md=$bin /md")
command -v jdupes >/dev/null && dups+=("jdupes -r=jdupes -r -q $tree")
command -v rdfind >/dev/null && dups+=("rdfind -dryrun true=rdfind -dryrun true -outputname $work/rdfind.txt $tree")
command -v fdupes >/dev/null && dups+=("fdupes -r=fdupes -r -q $tree")
compare "${dups[@]}"
exit 0
