#!/usr/bin/env python3
"""Interleaved A/B timing of two tarn-python binaries over the same check.

Runs `A check FILES...` and `B check FILES...` in alternating order (A B, B A, A B, ...)
so that a change in the host's load falls on both alike, and prints each side's CPU
seconds (user + system, from the kernel's accounting of the child), their medians, the
spread (min, max) and B's median against A's. Before timing it checks that both give the
same report, byte for byte, and the same status; a difference is an error.

The corpus defaults to the standard library files that both binaries accept (those that
CPython's stdlib holds outside site-packages and that `A` checks without a run failure
are listed once with --list-out; pass them back with --files).

Usage:
  scripts/ab_check.py A B [--pairs 15] [--files LIST] [--cwd DIR] [-- EXTRA_ARGS...]
"""

import argparse
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import tempfile

DEFAULT_PYTHON = "/root/.pyenv/versions/3.12.1/bin/python"


def stdlib_files(python):
    libdir = subprocess.run([python, "-c", "import sysconfig; print(sysconfig.get_path('stdlib'))"],
                            text=True, capture_output=True, check=True).stdout.strip()
    return sorted(str(p) for p in pathlib.Path(libdir).rglob("*.py")
                  if "site-packages" not in p.parts and p.is_file())


def accepted(binary, files):
    """The files `binary` checks without failing the run, found by halving failed groups."""
    def ok(group):
        return subprocess.run([binary, "check", *group], capture_output=True).returncode != 2
    good, todo = [], [files]
    while todo:
        group = todo.pop()
        if ok(group):
            good.extend(group)
        elif len(group) > 1:
            todo += [group[: len(group) // 2], group[len(group) // 2:]]
    return sorted(good)


def timed(cmd, cwd):
    def children_cpu():
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        return usage.ru_utime + usage.ru_stime
    with tempfile.TemporaryFile() as out:
        before = children_cpu()
        proc = subprocess.run(cmd, stdout=out, stderr=subprocess.PIPE, cwd=cwd)
        cpu = children_cpu() - before
        out.seek(0)
        return cpu, proc.returncode, out.read()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("a")
    parser.add_argument("b")
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--files", help="file listing the paths to check, one per line")
    parser.add_argument("--list-out", help="write the accepted corpus here and go on")
    parser.add_argument("--cwd", default=None)
    parser.add_argument("--python", default=DEFAULT_PYTHON)
    parser.add_argument("extra", nargs="*", help="arguments added after `check` (after --)")
    args = parser.parse_args()
    a, b = (str(pathlib.Path(x).resolve()) for x in (args.a, args.b))

    if args.files:
        files = pathlib.Path(args.files).read_text().split("\n")
        files = [f for f in files if f]
    else:
        files = accepted(a, stdlib_files(args.python))
    if args.list_out:
        pathlib.Path(args.list_out).write_text("".join(f + "\n" for f in files))

    cmd = lambda binary: [binary, "check", *args.extra, *files]
    _, status_a, out_a = timed(cmd(a), args.cwd)
    _, status_b, out_b = timed(cmd(b), args.cwd)
    if (status_a, out_a) != (status_b, out_b):
        sys.exit(f"the reports differ: A status {status_a}, {len(out_a)} bytes; "
                 f"B status {status_b}, {len(out_b)} bytes")
    print(f"{len(files)} files; identical reports ({len(out_a)} bytes, status {status_a})")

    times = {a: [], b: []}
    for i in range(args.pairs):
        order = (a, b) if i % 2 == 0 else (b, a)
        for binary in order:
            times[binary].append(timed(cmd(binary), args.cwd)[0])
    for name, binary in (("A", a), ("B", b)):
        t = sorted(times[binary])
        print(f"{name}: median {statistics.median(t) * 1000:.1f} ms CPU, "
              f"min {t[0] * 1000:.1f}, max {t[-1] * 1000:.1f} over {len(t)} runs  ({binary})")
    ma, mb = statistics.median(times[a]), statistics.median(times[b])
    wins = sum(tb < ta for ta, tb in zip(times[a], times[b]))
    print(f"B/A median: {mb / ma:.3f} ({(mb / ma - 1) * 100:+.1f}%); B faster in {wins} of {args.pairs} pairs")
    # The host's speed drifts over a session by more than the differences measured here;
    # each pair's own ratio takes both runs at nearly the same moment.
    ratios = sorted(tb / ta for ta, tb in zip(times[a], times[b]))
    quartiles = statistics.quantiles(ratios, n=4) if len(ratios) > 1 else ratios * 3
    print(f"B/A per pair: median {statistics.median(ratios):.3f} "
          f"({(statistics.median(ratios) - 1) * 100:+.1f}%), quartiles {quartiles[0]:.3f} to {quartiles[2]:.3f}")


if __name__ == "__main__":
    sys.exit(main())
