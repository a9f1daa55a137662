#!/usr/bin/env bash
# Start-up cost: every sub-project build starts a child instance, so this is
# paid many times per build. Compares `kilnworks -V` with /bin/true.
# Usage: bench/startup.sh [path/to/kilnworks] [runs]
set -euo pipefail
exe=${1:-build/release/kilnworks}
runs=${2:-2000}
[ -x "$exe" ] || { echo "no executable at $exe (build the release preset first)" >&2; exit 1; }

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 50 --runs "$runs" "/bin/true" "$exe -V"
  exit 0
fi

# Without hyperfine: time a tight loop of each and report the mean per run.
loop() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null 2>&1; done
  end=$(date +%s%N)
  echo $(((end - start) / runs))
}
true_ns=$(loop /bin/true)
kw_ns=$(loop "$exe" -V)
printf '/bin/true      %8.1f us per run\n' "$(echo "$true_ns / 1000" | bc -l)"
printf 'kilnworks -V   %8.1f us per run\n' "$(echo "$kw_ns / 1000" | bc -l)"
printf 'ratio          %8.2f\n' "$(echo "$kw_ns / $true_ns" | bc -l)"
