#!/usr/bin/env bash
# Benchmarks the run driver on its own: discovering and checking 100,000 empty .py files
# spread over many folders, and sorting and printing 100,000 findings.
#
#   scripts/bench_foundation.sh [BUILD_DIR]     (a Release build; default: build)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(cd "${1:-$root/build}" && pwd)"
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

# measure N COMMAND...: the run with the least wall time of N, as "wall user sys" in
# seconds. CPU time is printed too because the machine is often shared: wall time then
# says more about the neighbours than about the program.
measure() {
  local n=$1 best="" line wall
  shift
  for _ in $(seq "$n"); do
    line=$( { TIMEFORMAT='%R %U %S'; time "$@" >/dev/null 2>&1; } 2>&1 || true)
    wall=${line%% *}
    if [[ -z "$best" ]] || [[ "$(printf '%s\n%s\n' "$wall" "${best%% *}" | sort -g | head -1)" == "$wall" ]]; then
      best=$line
    fi
  done
  read -r wall user sys <<<"$best"
  echo "wall ${wall}s, cpu ${user}s user + ${sys}s sys"
}

cd "$work"
echo "tree of 100,000 empty files in 1,000 folders: $("$program" check tree | tail -1 || true)"
echo "  check tree, best of 5: $(measure 5 "$program" check tree)"

echo "100 files of 1,000 findings each: $("$program" check findings | tail -1 || true)"
echo "  check, findings printed, best of 5:          $(measure 5 "$program" check findings)"
echo "  same files, no rule reporting, best of 5:   $(measure 5 "$program" check findings --select TARN001)"
echo "processors available: $(nproc); load average: $(cut -d" " -f1-3 /proc/loadavg)"
