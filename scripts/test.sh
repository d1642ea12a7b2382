#!/usr/bin/env bash
# Sets up a fresh machine, builds everything and runs the whole test suite through CTest.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"

TARN_SETUP_TARGETS=all BUILD_DIR="$build_dir" "$root/scripts/setup.sh"
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" --timeout 600
