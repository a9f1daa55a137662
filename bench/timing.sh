# Shared by the benchmark scripts: median wall time of a command over runs.
# Usage: median_ms RUNS COMMAND...  (prints milliseconds with one decimal)
median_ms() {
  local runs=$1
  shift
  local times=()
  for _ in $(seq 1 "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    t1=$(date +%s%N)
    times+=($(((t1 - t0) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {m=a[int((NR+1)/2)]; printf "%.1f\n", m/1000}'
}

# Prints "NAME: A ms, REF: B ms, ratio A/B".
ratio_line() {
  awk -v n="$1" -v a="$2" -v r="$3" -v b="$4" 'BEGIN {printf "%-28s %8.1f ms   %-14s %8.1f ms   ratio %.2f\n", n, a, r, b, a / b}'
}

# Milliseconds one run of a command takes (its output dropped).
once_ms() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / 1000000))
}

# The median of the numbers on standard input, one per line.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
