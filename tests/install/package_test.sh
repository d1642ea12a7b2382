#!/usr/bin/env bash
# Builds the Debian package with cpack, unpacks it into a scratch root with `dpkg -x` and
# runs the program from there: it must check a file, and the manual page must be there.
#
#   package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build_dir="$1"
source_dir="$2"

if ! command -v dpkg >/dev/null || ! command -v help2man >/dev/null; then
  exec sh "$source_dir/tests/parser/no_cpython.sh" \
    "SKIPPED: dpkg or help2man is not installed (scripts/setup.sh installs help2man)"
fi

scratch="$(mktemp -d /tmp/tarn-package-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" > "$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack failed"; }
packages=("$scratch"/out/*.deb)
[[ ${#packages[@]} == 1 && -f "${packages[0]}" ]] || fail "cpack made no single .deb: ${packages[*]}"
dpkg-deb --field "${packages[0]}" Package Version Architecture
dpkg -x "${packages[0]}" "$scratch/root"

program="$scratch/root/usr/bin/tarn-python"
[[ -x "$program" ]] || fail "the package installs no usr/bin/tarn-python"
manual=("$scratch"/root/usr/share/man/man1/tarn-python.1*)
[[ -f "${manual[0]}" ]] || fail "the package installs no manual page"
zcat -f "${manual[0]}" | grep -qF 'stdin\-filename' || fail "the manual page does not describe check's options"

"$program" --version | grep -q '^tarn-python ' || fail "the installed program does not run"
printf 'msg = 1\n' > "$scratch/a.py"
set +e
out="$(cd "$scratch" && "$program" check a.py)"
status=$?
set -e
[[ $status == 1 && "$out" == *'a.py:1:1: TARN006 - variable name `msg` is restricted'* ]] ||
  fail "the installed program's check printed (status $status): $out"
echo "package: ${packages[0]##*/} installs a working tarn-python and its manual page"
