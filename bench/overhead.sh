#!/usr/bin/env bash
# What a full build costs beyond the compiler: kilnworks beside ninja on a
# tree from ../shared/bench/gen-tree.py, with a compiler that does no work
# (it writes the object and the dependency file and exits), so the time is
# the build tool's own: starting jobs, reading dependency files, recording
# what was made. Medians of paired full builds.
# Usage: bench/overhead.sh [kilnworks-binary] [libs] [files] [jobs] [runs]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/timing.sh"
kw=$(realpath "${1:-build/release/kilnworks}")
libs=${2:-20}
files=${3:-50}
jobs=${4:-2}
runs=${5:-5}
tree=/tmp/kw-overhead-$libs-$files
if [ ! -d "$tree" ]; then
  python3 "$here/../../shared/bench/gen-tree.py" "$tree" --libs "$libs" --files "$files" >/dev/null
fi
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir "$fake/bin"
cat >"$fake/fakecc.c" <<'SRC'
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
int main(int argc, char** argv) {
  const char *out = 0, *dep = 0, *src = 0;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "-o") && i + 1 < argc) out = argv[++i];
    else if (!strcmp(argv[i], "-MF") && i + 1 < argc) dep = argv[++i];
    else if (argv[i][0] != '-' && argv[i][0] != '@') src = argv[i];
  }
  if (!out) return 0;
  int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0755);
  if (fd < 0 || write(fd, "x", 1) != 1) return 1;
  close(fd);
  FILE* f = dep ? fopen(dep, "w") : 0;
  if (dep && !f) return 1;
  if (f) fprintf(f, "%s: %s\n", out, src ? src : ""), fclose(f);
  return 0;
}
SRC
gcc -O2 -o "$fake/bin/gcc" "$fake/fakecc.c"
for name in cc g++ c++; do ln -s gcc "$fake/bin/$name"; done
export PATH="$fake/bin:$PATH"
cd "$tree"
jobs_total=$(find . -name '*.c' -not -path './_*' | wc -l)
echo "$(date -u +%F), $(nproc) cores, $(uname -r); sources: $jobs_total, jobs: $jobs, runs: $runs"

kw_full() { rm -rf _kw && "$kw" -q -j "$jobs"; }
ninja_full() { rm -rf _ninja && ninja -j "$jobs"; }
k=() n=()
for _ in $(seq 1 "$runs"); do
  k+=("$(once_ms kw_full)")
  n+=("$(once_ms ninja_full)")
done
km=$(printf '%s\n' "${k[@]}" | median)
nm=$(printf '%s\n' "${n[@]}" | median)
awk -v k="$km" -v n="$nm" -v j="$jobs_total" 'BEGIN {
  printf "full build, no compiler work: kilnworks %d ms, ninja %d ms, ratio %.2f\n", k, n, k / n
  printf "per source: kilnworks %.2f ms, ninja %.2f ms; difference %.2f ms\n", k / j, n / j, (k - n) / j }'
rm -rf _kw _ninja
