#!/usr/bin/env bash
# kilnworks beside ninja and make on a tree from ../shared/bench/gen-tree.py
# (the same compile commands for all three): a full build, a no-op, one
# source changed and one header changed, as medians of paired runs, and the
# most compile jobs that ran at once, counted by a gcc wrapper.
# Usage: bench/build.sh [kilnworks-binary] [libs] [files] [jobs] [runs]
#   e.g. bench/build.sh build/release/kilnworks 20 50 2 9      (1,021 sources)
#        bench/build.sh build/release/kilnworks 100 100 2 5    (10,201 sources)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/timing.sh"
kw=$(realpath "${1:-build/release/kilnworks}")
libs=${2:-20}
files=${3:-50}
jobs=${4:-2}
runs=${5:-9}
tree=/tmp/kw-bench-$libs-$files
if [ ! -d "$tree" ]; then
  python3 "$here/../../shared/bench/gen-tree.py" "$tree" --libs "$libs" --files "$files" >/dev/null
fi
cd "$tree"
echo "$(date -u +%F), $(nproc) cores, $(uname -r); sources: $(find . -name '*.c' -not -path './_*' | wc -l), jobs: $jobs, runs: $runs"

kw_run() { "$kw" -q -j "$jobs"; }
ninja_run() { ninja -j "$jobs" >/dev/null; }
make_run() { make -rR -j "$jobs" -f Makefile.bench >/dev/null; }
change() { echo "/* $(date +%s%N) */" >>"$1"; }
# Medians of RUNS rounds, each changing FILE before every tool's run, so that
# the tools take turns under the same load.
paired() {
  local file=$1 k=() n=() m=()
  for _ in $(seq 1 "$runs"); do
    change "$file"; k+=("$(once_ms kw_run)")
    change "$file"; n+=("$(once_ms ninja_run)")
    change "$file"; m+=("$(once_ms make_run)")
  done
  echo "$(printf '%s\n' "${k[@]}" | median) $(printf '%s\n' "${n[@]}" | median) $(printf '%s\n' "${m[@]}" | median)"
}
lines() {
  ratio_line "$1: kilnworks" "$2" "ninja" "$3"
  ratio_line "$1: kilnworks" "$2" "make" "$4"
}

# The most compile and link jobs at once: a gcc first in PATH that counts.
count_dir=$(mktemp -d)
mkdir "$count_dir/bin"
cat >"$count_dir/bin/gcc" <<EOF
#!/bin/sh
d=$count_dir
count() {
  exec 9>>"\$d/lock"
  flock 9
  n=\$(( \$(cat "\$d/now" 2>/dev/null || echo 0) \$1 ))
  echo \$n >"\$d/now"
  [ "\$1" = "+1" ] && echo \$n >>"\$d/seen"
  exec 9>&-
}
count +1
$(command -v gcc) "\$@"
rc=\$?
count -1
exit \$rc
EOF
chmod +x "$count_dir/bin/gcc"
most() {
  rm -f "$count_dir/seen" "$count_dir/now"
  rm -rf _kw _ninja _make
  PATH="$count_dir/bin:$PATH" "$@" >/dev/null 2>&1
  sort -n "$count_dir/seen" | tail -1
}
echo "most compile jobs at once at -j $jobs: kilnworks $(most kw_run), ninja $(most ninja_run), make $(most make_run)"
rm -rf "$count_dir"

rm -rf _kw _ninja _make
full_kw=$(once_ms kw_run)
full_ninja=$(once_ms ninja_run)
full_make=$(once_ms make_run)
lines "full build" "$full_kw" "$full_ninja" "$full_make"

noop_kw=$(median_ms "$runs" kw_run)
noop_ninja=$(median_ms "$runs" ninja_run)
noop_make=$(median_ms "$runs" make_run)
lines "no-op" "$noop_kw" "$noop_ninja" "$noop_make"

read -r src_kw src_ninja src_make <<<"$(paired lib007/src/f010.c)"
lines "one source" "$src_kw" "$src_ninja" "$src_make"
hdr=lib007/include/lib007/h1.h
echo "($(grep -l "lib007/h1.h" lib007/src/*.c | wc -l) sources include $hdr)"
read -r hdr_kw hdr_ninja hdr_make <<<"$(paired $hdr)"
lines "one header" "$hdr_kw" "$hdr_ninja" "$hdr_make"

# Where a one-file rebuild goes.
change lib007/src/f010.c
"$kw" -j "$jobs" -D o 2>&1 | grep -E "Done \| Time|// el vars" | tail -3
