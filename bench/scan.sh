#!/usr/bin/env bash
# The top-level scan and save of an already-saved tree (kilnworks --exit)
# against find over the same tree, on the generated benchmark tree of 10,000
# sources in 100 libraries. Usage: bench/scan.sh [kilnworks-binary] [tree-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/timing.sh"
kw=$(realpath "${1:-build/release/kilnworks}")
tree=${2:-/tmp/kw-bench-scan}
if [ ! -d "$tree" ]; then
  python3 "$here/../../shared/bench/gen-tree.py" "$tree" --libs 100 --files 100 >/dev/null
fi
cd "$tree"
echo "files: $(find . -type f | wc -l), sources: $(find . -name '*.c' | wc -l)"
"$kw" --exit -q >/dev/null 2>&1 || true # saves every project once
kwms=$(median_ms 15 "$kw" --exit -q)
findms=$(median_ms 15 find . -type f)
ratio_line "kilnworks --exit (top)" "$kwms" "find -type f" "$findms"
/usr/bin/time -f 'kilnworks --exit peak RSS %M KiB' "$kw" --exit -q
