#!/usr/bin/env bash
# A full build, a no-op, one source changed and one header changed, each
# side by side with ninja and make on the generated tree of 1,000 sources in
# 20 libraries (the same compile commands for all three).
# Usage: bench/build.sh [kilnworks-binary] [tree-dir] [jobs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/timing.sh"
kw=$(realpath "${1:-build/release/kilnworks}")
tree=${2:-/tmp/kw-bench-build}
jobs=${3:-$(nproc)}
if [ ! -d "$tree" ]; then
  python3 "$here/../../shared/bench/gen-tree.py" "$tree" --libs 20 --files 50 >/dev/null
fi
cd "$tree"
echo "sources: $(find . -name '*.c' -not -path './_*' | wc -l), jobs: $jobs"

once_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}
kw_run() { "$kw" -q -j "$jobs"; }
ninja_run() { ninja -j "$jobs" >/dev/null; }
make_run() { make -rR -j "$jobs" -f Makefile.bench >/dev/null; }

rm -rf _kw _ninja _make
full_kw=$(once_ms kw_run)
full_ninja=$(once_ms ninja_run)
full_make=$(once_ms make_run)
ratio_line "full build: kilnworks" "$full_kw" "ninja" "$full_ninja"
ratio_line "full build: kilnworks" "$full_kw" "make" "$full_make"

noop_kw=$(median_ms 9 kw_run)
noop_ninja=$(median_ms 9 ninja_run)
noop_make=$(median_ms 9 make_run)
ratio_line "no-op: kilnworks" "$noop_kw" "ninja" "$noop_ninja"
ratio_line "no-op: kilnworks" "$noop_kw" "make" "$noop_make"

src=lib007/src/f010.c
hdr=lib007/include/lib007/h1.h
change() { echo "/* $(date +%s%N) */" >> "$1"; }
one() { change "$1"; once_ms "$2"; }
src_kw=$(one $src kw_run)
src_ninja=$(one $src ninja_run)
src_make=$(one $src make_run)
ratio_line "one source: kilnworks" "$src_kw" "ninja" "$src_ninja"
ratio_line "one source: kilnworks" "$src_kw" "make" "$src_make"
hdr_kw=$(one $hdr kw_run)
hdr_ninja=$(one $hdr ninja_run)
hdr_make=$(one $hdr make_run)
ratio_line "one header: kilnworks" "$hdr_kw" "ninja" "$hdr_ninja"
ratio_line "one header: kilnworks" "$hdr_kw" "make" "$hdr_make"

# Where a one-file rebuild goes: the child instances and the poll sleeps.
change $src
"$kw" -j "$jobs" -D o 2>&1 | grep -E "Done \| Time|// el vars" | tail -3
change $src
t_default=$(once_ms kw_run)
change $src
t_nowait=$(once_ms "$kw" -q -j "$jobs" --jwb 0 --jwe 0 --jweh 1)
echo "one source with the default waits: $t_default ms; with --jwb 0 --jwe 0 --jweh 1: $t_nowait ms"
