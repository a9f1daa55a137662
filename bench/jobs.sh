#!/usr/bin/env bash
# Job throughput and idle cost. 2,000 trivial jobs at -j 2 through the pool
# and each command-job backend, beside xargs -P 2 running the same commands;
# then the orchestrator's own CPU while two `sleep 5` jobs run.
# Usage: bench/jobs.sh [bench-binary] [jobs]
set -euo pipefail
bench=${1:-build/bench/bench/kilnworks_bench}
n=${2:-2000}
start=$(date +%s%N)
seq "$n" | xargs -P 2 -I{} sh -c true
end=$(date +%s%N)
ms=$(( (end - start) / 1000000 ))
echo "xargs -P 2: $n x 'sh -c true': ${ms} ms, $(( n * 1000 / (ms > 0 ? ms : 1) )) jobs/s"
for type in pool c t f p; do "$bench" jobs "$type" "$n" 2; done
# The same with the waits capped at 0 and 1 ms (-1: a wait sleeps until a
# job ends), to show that the caps only cost CPU.
for type in pool t p; do "$bench" jobs "$type" "$n" 2 0 1; done
for type in t p; do "$bench" idle "$type"; done
