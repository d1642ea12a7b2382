#!/usr/bin/env bash
# Runs this repository's pre-commit hook as a user would: a project with a
# .pre-commit-config.yaml pointing at the hook repository, a commit of a file with a
# finding (refused, the finding printed) and then of a clean one (accepted).
#
#   pre_commit_test.sh PROGRAM SOURCE_DIR
set -euo pipefail
program="$1"
source_dir="$2"

if ! command -v pre-commit >/dev/null || ! command -v git >/dev/null; then
  exec sh "$source_dir/tests/parser/no_cpython.sh" \
    "SKIPPED: pre-commit or git is not installed (scripts/setup.sh installs them)"
fi

scratch="$(mktemp -d /tmp/tarn-pre-commit-XXXXXX)"
trap 'rm -rf "$scratch"' EXIT
# Nothing from the user's own set-up: no global git configuration, a cache of its own.
export HOME="$scratch/home" PRE_COMMIT_HOME="$scratch/cache" GIT_CONFIG_NOSYSTEM=1
export GIT_AUTHOR_NAME=test GIT_AUTHOR_EMAIL=test@example.invalid
export GIT_COMMITTER_NAME=test GIT_COMMITTER_EMAIL=test@example.invalid
mkdir -p "$HOME" "$scratch/bin"
ln -s "$program" "$scratch/bin/tarn-python"
export PATH="$scratch/bin:$PATH"

# The hook repository: the hook definition as it is in the source tree, committed, since
# pre-commit takes a hook repository at a revision.
hooks="$scratch/hooks"
mkdir "$hooks"
cp "$source_dir/.pre-commit-hooks.yaml" "$hooks/"
git -C "$hooks" init -q
git -C "$hooks" add .pre-commit-hooks.yaml
git -C "$hooks" commit -qm hooks
rev="$(git -C "$hooks" rev-parse HEAD)"

project="$scratch/project"
mkdir "$project"
cd "$project"
git init -q
cat > .pre-commit-config.yaml <<CONFIG
repos:
  - repo: $hooks
    rev: $rev
    hooks:
      - id: tarn-python
CONFIG
pre-commit install >/dev/null
git add .pre-commit-config.yaml
git commit -qm config >/dev/null 2>&1

fail() {
  echo "FAIL: $*"
  exit 1
}

printf 'msg = 1\n' > bad.py
printf 'not python\n' > notes.txt
git add bad.py notes.txt
if git commit -qm bad > "$scratch/out" 2>&1; then
  cat "$scratch/out"
  fail "a commit of a file with a finding was accepted"
fi
grep -q 'bad.py:1:1: TARN006 - variable name `msg` is restricted' "$scratch/out" ||
  { cat "$scratch/out"; fail "the finding was not printed"; }
grep -q 'notes.txt' "$scratch/out" && { cat "$scratch/out"; fail "a file that is not Python was checked"; }

printf 'message = 1\n' > bad.py
git add bad.py
git commit -qm clean > "$scratch/out" 2>&1 || { cat "$scratch/out"; fail "a clean commit was refused"; }
grep -q 'tarn-python.*Passed' "$scratch/out" || { cat "$scratch/out"; fail "the hook did not run"; }
echo "pre-commit hook: refused the finding, accepted the clean file"
