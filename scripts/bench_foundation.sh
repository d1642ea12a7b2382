#!/usr/bin/env bash
# Benchmarks the run driver on its own: discovering and checking 100,000 empty .py files
# spread over many folders, and sorting and printing 100,000 findings.
#
#   scripts/bench_foundation.sh [BUILD_DIR]     (a Release build; default: build)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build}"
program="$build_dir/tarn-python"
cmake --build "$build_dir" --target tarn-python >/dev/null

work="$(mktemp -d /tmp/tarn-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT

# 100 top folders x 10 sub-folders x 100 files = 100,000 empty files.
for a in $(seq 0 99); do
  for b in $(seq 0 9); do
    dir="$work/tree/p$a/q$b"
    mkdir -p "$dir"
    (cd "$dir" && touch $(printf 'm%02d.py ' $(seq 0 99)))
  done
done

# 100,000 findings in 100 files of 1,000 lines each, so the sort has files to merge.
mkdir -p "$work/findings"
line_block=$(printf 'msg = 1\n%.0s' $(seq 1000))
for f in $(seq 0 99); do
  printf '%s\n' "$line_block" >"$work/findings/f$f.py"
done

best_of() {  # best_of N COMMAND...: the best wall time of N runs, in milliseconds
  local n=$1 best="" start end t
  shift
  for _ in $(seq "$n"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s%N)
    t=$(((end - start) / 1000000))
    if [[ -z "$best" ]] || ((t < best)); then best=$t; fi
  done
  echo "$best"
}

cd "$work"
count=$("$program" check tree | tail -1 || true)
echo "tree of 100,000 empty files: $count"
echo "  check tree (cold caches not forced), best of 5: $(best_of 5 "$program" check tree) ms"

printed=$("$program" check findings | tail -1 || true)
echo "100,000 findings: $printed"
with=$(best_of 5 "$program" check findings)
without=$(best_of 5 "$program" check findings --select TARN001)
echo "  check with the findings printed, best of 5: $with ms"
echo "  same files, no rule reporting (--select TARN001), best of 5: $without ms"
echo "  difference (reporting, sorting and printing): $((with - without)) ms"
echo "processors available: $(nproc)"
