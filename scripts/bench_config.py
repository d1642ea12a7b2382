#!/usr/bin/env python3
"""The cost of a project configuration: one binary checking one corpus with and without a
pyproject.toml at its root, side by side in one run.

Copies the corpus (the files of --files, under their common directory) to a temporary
directory once, then alternates runs without and with CONFIG at the copy's root (A B,
B A, ...) so that a change in the host's load falls on both alike, and prints each
side's CPU seconds (user + system of the child), their medians, spread and ratio. Every
file still searches for and reads its configuration; what the ratio shows is the cost of
the parse on top of that.

Usage:
  scripts/bench_config.py BINARY CONFIG --files LIST [--pairs 15]
"""

import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(cmd, cwd):
    before = children_cpu()
    proc = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=cwd)
    cpu = children_cpu() - before
    if proc.returncode == 2:
        sys.exit(f"bench_config: the check failed: {proc.stderr.decode(errors='replace')}")
    return cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("binary")
    parser.add_argument("config")
    parser.add_argument("--files", required=True, help="file listing the corpus, one absolute path a line")
    parser.add_argument("--pairs", type=int, default=15)
    args = parser.parse_args()

    files = [line for line in open(args.files, encoding="utf-8").read().splitlines() if line]
    root = os.path.commonpath([os.path.dirname(f) for f in files])
    binary = os.path.abspath(args.binary)
    with tempfile.TemporaryDirectory(prefix="tarn-bench-config-") as tmp:
        corpus = os.path.join(tmp, "corpus")
        relative = [os.path.relpath(f, root) for f in files]
        for rel, src in zip(relative, files):
            os.makedirs(os.path.join(corpus, os.path.dirname(rel)), exist_ok=True)
            shutil.copyfile(src, os.path.join(corpus, rel))
        # A configuration between the copy and the file system's root would change the
        # run without it.
        probe = os.path.dirname(corpus)
        while True:
            if os.path.exists(os.path.join(probe, "pyproject.toml")):
                sys.exit(f"bench_config: {probe}/pyproject.toml would be found by every file")
            if probe == os.path.dirname(probe):
                break
            probe = os.path.dirname(probe)
        config = os.path.join(corpus, "pyproject.toml")
        cmd = [binary, "check", *relative]

        def run(with_config):
            if with_config:
                shutil.copyfile(args.config, config)
            elif os.path.exists(config):
                os.remove(config)
            return timed(cmd, corpus)

        run(False), run(True)  # warm the page cache
        without, with_ = [], []
        for i in range(args.pairs):
            order = (False, True) if i % 2 == 0 else (True, False)
            for side in order:
                (with_ if side else without).append(run(side))

    def show(name, values):
        print(f"{name}: median {statistics.median(values):.3f} s CPU, "
              f"min {min(values):.3f}, max {max(values):.3f} ({len(values)} runs)")
    print(f"{len(files)} files, configuration {args.config} ({os.path.getsize(args.config)} bytes)")
    show("without configuration", without)
    show("with configuration   ", with_)
    ratio = statistics.median(with_) / statistics.median(without)
    print(f"with / without: {ratio:.3f} ({(ratio - 1) * 100:+.1f}% CPU)")


if __name__ == "__main__":
    main()
