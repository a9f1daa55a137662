#!/usr/bin/env bash
# Fails when a source includes a header of a subsystem that is not below its
# own one. The order is the one written in the README (Development); two
# subsystems on the same rank may not include each other at all, so the
# subsystems can never form a cycle. Tests (*_test.cpp) may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

# Lowest first; names on one line share a rank.
ranks=(
  "runtime"
  "log"
  "fs"
  "patterns"
  "jobs"
  "config"
  "project"
  "deps cache"
  "goals"
  "generators"
  "driver"
)

declare -A rank
for i in "${!ranks[@]}"; do
  for name in ${ranks[$i]}; do rank[$name]=$i; done
done

# The subsystem of a path below src/ ("fs/fs_query.h" -> fs).
subsystemOf() {
  case "$1" in
    */*) echo "${1%%/*}" ;;
    *) echo "main" ;;
  esac
}

bad=0
while IFS= read -r file; do
  rel=${file#src/}
  from=$(subsystemOf "$rel")
  if [[ $from != main && -z ${rank[$from]+x} ]]; then
    echo "layers: $file: directory '$from' has no place in the order (tools/check_layers.sh)"
    bad=1
    continue
  fi
  while IFS= read -r inc; do
    to=$(subsystemOf "$inc")
    [[ $to == "$from" ]] && continue
    if [[ -z ${rank[$to]+x} ]]; then
      echo "layers: $file includes \"$inc\" from unknown subsystem '$to'"
      bad=1
    elif [[ $from == main ]]; then
      continue
    elif ((rank[$to] >= rank[$from])); then
      echo "layers: $file ($from) includes \"$inc\" ($to), which is not below it"
      bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find src -name '*.h' -o -name '*.cpp' | grep -v '_test\.cpp$' | sort)

if ((bad)); then
  echo "layers: upward or sideways includes found"
  exit 1
fi
echo "layers: ok"
