#!/usr/bin/env python3
"""Parse benchmark: our lexer+parser against CPython 3.12's ast.parse on the stdlib.

    PYENV_VERSION=3.12.1 python scripts/bench_parse.py [--ast-dump build-release/tools/ast_dump]

Builds a Release ast_dump in build-release/ unless one is given. Both sides parse the
same files (the stdlib's .py files outside site-packages that are valid UTF-8 and that
CPython reads as the same text), each in one process and on one core, timed in CPU
seconds around the parse alone (files are read beforehand). Each side runs --repeat
times and the best run counts. Prints MB of source per CPU-second for both, and the
size of our trees against their files'.
"""

import argparse
import io
import os
import subprocess
import sys
import sysconfig
import time
import tokenize
import ast
import warnings

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def corpus(root):
    files = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in ("site-packages", "__pycache__"))
        for name in sorted(filenames):
            if not name.endswith(".py"):
                continue
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                data = f.read()
            try:
                text = data.decode("utf-8")
                enc, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
                if enc not in ("utf-8", "utf-8-sig") and data.decode(enc) != text:
                    continue
            except (UnicodeDecodeError, SyntaxError, LookupError):
                continue
            files.append((path, data))
    return files


def build_release():
    build = os.path.join(ROOT, "build-release")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DTARN_BUILD_TESTS=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j2", "--target", "ast_dump"], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(build, "tools", "ast_dump")


def bench_ours(tool, paths, repeat):
    best = None
    for _ in range(repeat):
        out = subprocess.run([tool, "--bench", *paths], check=True, capture_output=True,
                             text=True).stdout.splitlines()[0].split()
        fields = dict(zip(out[::2], out[1::2]))
        run = (float(fields["cpu_seconds"]), int(fields["bytes"]), int(fields["errors"]),
               float(fields["tree_bytes_per_source_byte"]), float(fields["worst_tree_ratio"]))
        best = run if best is None or run[0] < best[0] else best
    return best


def bench_cpython(files, repeat):
    warnings.simplefilter("ignore")
    best = None
    for _ in range(repeat):
        errors = 0
        total = 0.0
        for _, data in files:
            start = time.process_time()
            try:
                ast.parse(data)
            except (SyntaxError, ValueError, RecursionError, MemoryError):
                errors += 1
            total += time.process_time() - start
        best = (total, errors) if best is None or total < best[0] else best
    return best


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--ast-dump", help="a Release build of tools/ast_dump")
    ap.add_argument("--root", default=sysconfig.get_paths()["stdlib"])
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    if sys.version_info[:2] != (3, 12):
        sys.exit("bench_parse.py compares with CPython 3.12's ast.parse; run it under 3.12")

    tool = args.ast_dump or build_release()
    files = corpus(args.root)
    total_bytes = sum(len(d) for _, d in files)
    ours_s, ours_bytes, ours_errors, tree_ratio, worst_ratio = bench_ours(
        tool, [p for p, _ in files], args.repeat)
    theirs_s, theirs_errors = bench_cpython(files, args.repeat)
    mb = total_bytes / 1e6
    print("corpus: %d files, %.2f MB (stdlib of CPython %s under %s)"
          % (len(files), mb, sys.version.split()[0], args.root))
    print("ours (lex+parse, Release):  %8.3f CPU s  %9.1f MB/s per core  (%d files refused)"
          % (ours_s, ours_bytes / 1e6 / ours_s, ours_errors))
    print("CPython 3.12 ast.parse:     %8.3f CPU s  %9.1f MB/s per core  (%d files refused)"
          % (theirs_s, mb / theirs_s, theirs_errors))
    print("ratio: %.1fx" % (theirs_s / ours_s))
    print("tree memory (arena bytes per source byte): %.2f overall, %.2f worst file >= 4 KB"
          % (tree_ratio, worst_ratio))
    return 0


if __name__ == "__main__":
    sys.exit(main())
