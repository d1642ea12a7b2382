#!/bin/sh
# Fuzzes the tokenizer with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer,
# seeded with CPython 3.12's standard library.
#   scripts/lexer_fuzz.sh [SECONDS] [BUILD_DIR]
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build=${2:-$root/build-fuzz}
stdlib=$(PYENV_VERSION=3.12.1 python -c 'import sysconfig; print(sysconfig.get_paths()["stdlib"])')
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARN_FUZZ=ON -DTARN_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target lexer_fuzz >/dev/null
corpus="$build/lexer_corpus"
if [ ! -d "$corpus" ]; then
  mkdir -p "$corpus"
  find "$stdlib" -name '*.py' -not -path '*/site-packages/*' -size -64k -exec cp {} "$corpus" \; 2>/dev/null || true
fi
"$build/tools/lexer_fuzz" -artifact_prefix="$build/" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
  -print_final_stats=1 "$corpus"
