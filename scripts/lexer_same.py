#!/usr/bin/env python3
"""Two builds of our tokenizer give the same dump (tokens and errors) of every file.

The default build dispatches through a table of label addresses and scans with SSE2; the
portable build uses a switch and the plain scans. The default is compared with CPython
(lexer_compare.py, lexer_errors.py); this proves the portable one equal to it, on the
standard library, the repository's own Python files, and truncated and mutated copies of
stdlib files, where the error paths and the ends of texts are taken.

    lexer_same.py --lexer-dump BUILD/tools/lexer_dump --other BUILD/tools/lexer_dump_portable
"""

import argparse
import os
import random
import subprocess
import sys
import sysconfig
import tempfile


def python_files(root, skip=("site-packages", "__pycache__", "build")):
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in skip and not d.startswith("build"))
        out.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".py"))
    return out


def mutants(paths, count, seed):
    """Texts cut before a random ASCII byte or with one replaced, as files in a temporary folder."""
    rng = random.Random(seed)
    folder = tempfile.mkdtemp(prefix="lexer_same_")
    noise = b"\"'#\\\n\r\t {}()[]:!=f0x.e_$?\x00\x7f"
    out = []
    for i in range(count):
        with open(rng.choice(paths), "rb") as f:
            data = f.read()
        if not data:
            continue
        at = rng.randrange(len(data))
        if data[at] >= 0x80:
            continue  # the text stays valid UTF-8, as the reader guarantees the tokenizer
        if i % 2:
            data = data[:at]
        else:
            data = data[:at] + bytes([rng.choice(noise)]) + data[at + 1:]
        path = os.path.join(folder, "m%05d.py" % i)
        with open(path, "wb") as f:
            f.write(data)
        out.append(path)
    return folder, out


def dump(tool, paths):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("\n".join(paths) + "\n")
        listing = f.name
    try:
        return subprocess.run([tool, "--list", listing], check=True, capture_output=True).stdout
    finally:
        os.unlink(listing)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lexer-dump", required=True)
    ap.add_argument("--other", required=True)
    ap.add_argument("--mutants", type=int, default=4000)
    ap.add_argument("--seed", type=int, default=2026)
    args = ap.parse_args()

    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    paths = python_files(sysconfig.get_paths()["stdlib"]) + python_files(repo)
    folder, extra = mutants(paths, args.mutants, args.seed)
    try:
        paths += extra
        a = dump(args.lexer_dump, paths)
        b = dump(args.other, paths)
    finally:
        for path in extra:
            os.unlink(path)
        os.rmdir(folder)
    if a == b:
        print("%d files, %d dump lines: the same" % (len(paths), a.count(b"\n")))
        return 0
    a = a.decode("utf-8", "replace").splitlines()
    b = b.decode("utf-8", "replace").splitlines()
    current = None
    for i, (x, y) in enumerate(zip(a, b)):
        if x.startswith("== "):
            current = x[3:]
        if x != y:
            print("%s: line %d of the dump differs:\n  %s\n  %s" % (current, i, x, y))
            return 1
    if len(a) != len(b):
        print("the dumps differ in length: %d and %d lines" % (len(a), len(b)))
        return 1
    print("%d files, %d dump lines: the same" % (len(paths), len(a)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
