#!/usr/bin/env bash
# The scan listing against find on a generated tree of 100,000 files in 5,000
# directories. Usage: bench/ls_fs.sh [bench-binary] [tree-dir]
set -euo pipefail
bench=${1:-build/bench/bench/kilnworks_bench}
tree=${2:-/tmp/kw-bench-tree}
if [ ! -d "$tree" ]; then
  echo "generating $tree"
  mkdir -p "$tree"
  for d in $(seq 1 50); do
    for s in $(seq 1 100); do
      dir="$tree/d$d/s$s"
      mkdir -p "$dir"
      (cd "$dir" && touch f{1..20}.c)
    done
  done
fi
echo "files: $(find "$tree" -type f | wc -l), dirs: $(find "$tree" -type d | wc -l)"
if command -v hyperfine >/dev/null; then
  hyperfine -w 3 -r 15 "find $tree -type f | wc -l" "$bench lsfs $tree"
fi
/usr/bin/time -f 'lsfs peak RSS %M KiB, %e s' "$bench" lsfs "$tree"
/usr/bin/time -f 'find peak RSS %M KiB, %e s' sh -c "find $tree -type f | wc -l" >/dev/null
