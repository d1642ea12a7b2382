#!/bin/sh
# Tokenizing speed on CPython 3.12's standard library: builds lexer_dump in Release and
# reports MB of source per CPU-second (best of three runs of five rounds each).
#   scripts/lexer_bench.sh [BUILD_DIR] [STDLIB_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-release}
stdlib=${2:-$(PYENV_VERSION=3.12.1 python -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target lexer_dump >/dev/null
list=$(mktemp)
trap 'rm -f "$list"' EXIT
find "$stdlib" -name '*.py' -not -path '*/site-packages/*' | sort > "$list"
for run in 1 2 3; do
  "$build/tools/lexer_dump" --bench 5 "$list"
done
