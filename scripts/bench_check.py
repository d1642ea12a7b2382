#!/usr/bin/env python3
"""Benchmark of the whole check against parsing alone and CPython's ast.parse.

Builds a Release tree (build-release/ unless --build-dir says otherwise), takes the
CPython standard library as the corpus (site-packages left out, and only the files our
parser and reader accept, since one rejected file fails a whole run), and reports:

  * `tarn-python check` over the corpus, by absolute paths and by paths relative to the
    corpus root: wall time on both cores, CPU seconds, MB of source per CPU-second, peak
    memory (best and median of several runs);
  * parsing alone (`ast_dump --bench`) and the per-stage split (`check_bench`);
  * CPython 3.12's `ast.parse` of the same files, in this same run;
  * one-file runs: the median wall time of `tarn-python check FILE` over several runs.

Usage: scripts/bench_check.py [--build-dir DIR] [--python PATH] [--no-build]
"""

import argparse
import os
import pathlib
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_PYTHON = "/root/.pyenv/versions/3.12.1/bin/python"


def run(cmd, **kwargs):
    proc = subprocess.run(cmd, text=True, capture_output=True, **kwargs)
    if proc.returncode != 0:
        sys.exit(f"{cmd[0]} failed with status {proc.returncode}:\n{proc.stderr[-2000:]}")
    return proc


def build(build_dir):
    run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja",
         "-DCMAKE_BUILD_TYPE=Release", "-DTARN_BUILD_TESTS=OFF"])
    subprocess.run(["cmake", "--build", str(build_dir), "-j2", "--target",
                    "tarn-python", "ast_dump", "check_bench"], check=True)


def stdlib_files(python):
    libdir = pathlib.Path(run([python, "-c", "import sysconfig; print(sysconfig.get_path('stdlib'))"])
                          .stdout.strip())
    files = sorted(str(p) for p in libdir.rglob("*.py")
                   if "site-packages" not in p.parts and p.is_file())
    return libdir, files


def parsable(build_dir, files):
    out = run([str(build_dir / "tools" / "check_bench"), "--parsable", *files]).stdout
    return out.split()


def time_v(cmd, cwd=None):
    """Runs cmd; returns (status, wall, cpu, max_rss_kb, stdout). The CPU time is the
    kernel's accounting of the child in microseconds (time(1) prints only hundredths);
    the peak memory comes from time(1), since a child forked straight from this process
    would count this process's own memory as its peak."""
    def children_cpu():
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        return usage.ru_utime + usage.ru_stime
    # The report goes to a file, as a CI job's log would: through a pipe, this process's
    # reading would be timed along with the check.
    with tempfile.TemporaryFile() as out:
        before = children_cpu()
        start = time.perf_counter()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", *cmd], stdout=out,
                                stderr=subprocess.PIPE, cwd=cwd)
        _, stderr = proc.communicate()
        wall = time.perf_counter() - start
        cpu = children_cpu() - before
        out.seek(0)
        stdout = out.read().decode(errors="replace")
    rss = int(stderr.decode(errors="replace").split()[-1])
    return proc.returncode, wall, cpu, rss, stdout


CPYTHON_BENCH = r"""
import ast, sys, time
texts = [open(p, 'rb').read() for p in sys.argv[1:]]
failed = []
start = time.process_time()
for p, t in zip(sys.argv[1:], texts):
    try:
        ast.parse(t)
    except (SyntaxError, ValueError, RecursionError, MemoryError) as e:
        failed.append(f"{p}: {type(e).__name__}: {e}")
cpu = time.process_time() - start
print(sum(len(t) for t in texts), cpu, len(failed))
for line in failed:
    print(line)
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build-dir", default=str(ROOT / "build-release"))
    parser.add_argument("--python", default=DEFAULT_PYTHON)
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--one-file-runs", type=int, default=30)
    parser.add_argument("--check-runs", type=int, default=5)
    args = parser.parse_args()
    build_dir = pathlib.Path(args.build_dir)
    if not args.no_build:
        build(build_dir)
    tarn = str((build_dir / "tarn-python").resolve())

    libdir, files = stdlib_files(args.python)
    ok = parsable(build_dir, files)
    mb = sum(os.path.getsize(p) for p in ok) / 1e6
    print(f"corpus: {libdir} ({len(files)} files outside site-packages; "
          f"{len(ok)} accepted by our reader and parser, {mb:.2f} MB)")

    # The whole check, several runs each way (a shared machine makes single runs noisy):
    # with the absolute paths, and from the corpus root with paths relative to it, as a
    # project's own run names its files. The configuration search climbs every directory
    # above each file: eight status queries per file for the absolute paths, one or two
    # for the relative ones.
    rel = [os.path.relpath(p, libdir) for p in ok]
    for title, cmd, cwd in (("absolute paths", [tarn, "check", *ok], None),
                            ("relative paths, run from the corpus root", [tarn, "check", *rel], libdir)):
        results = [time_v(cmd, cwd=cwd) for _ in range(args.check_runs)]
        status, wall, cpu, rss, stdout = min(results, key=lambda r: r[2])
        cpus = sorted(r[2] for r in results)
        walls = sorted(r[1] for r in results)
        counts = {}
        for line in stdout.splitlines():
            match = re.search(r": (TARN\d{3}) - ", line)
            if match:
                counts[match.group(1)] = counts.get(match.group(1), 0) + 1
        print(f"check ({title}), {len(results)} runs:")
        print(f"              status {status}; cpu best {cpu:.3f} s = {mb / cpu:.1f} MB per CPU-second, "
              f"median {statistics.median(cpus):.3f} s = {mb / statistics.median(cpus):.1f}; "
              f"wall best {walls[0]:.3f} s, median {statistics.median(walls):.3f} s on {os.cpu_count()} "
              f"cores; peak RSS {max(r[3] for r in results) / 1024:.1f} MB")
        print("              findings per rule: " +
              ", ".join(f"{code} {counts[code]}" for code in sorted(counts)))

    parse_out = run([str(build_dir / "tools" / "ast_dump"), "--bench", *ok]).stdout.strip()
    parse_mbs = float(re.search(r"mb_per_cpu_second ([\d.]+)", parse_out).group(1))
    print(f"parse only:   {parse_mbs:.1f} MB per CPU-second ({parse_out})")

    # Each stage once per file, as in the program, over seven rounds of the corpus (the
    # medians shown); then the same with no rule enabled, where the walk reads only the
    # statements, since no expression holds a node it would act at.
    for title, env in (("default settings", {}), ("no rule enabled", {"TARN_BENCH_SELECT": "NONE"})):
        out = run([str(build_dir / "tools" / "check_bench"), "--rounds", "7", *ok],
                  env={**os.environ, **env}).stdout
        print(f"stages (one process, {title}):")
        for line in out.splitlines():
            print("              " + line)

    py_lines = run([args.python, "-c", CPYTHON_BENCH, *ok]).stdout.splitlines()
    py_bytes, py_cpu, py_failed = py_lines[0].split()
    print(f"CPython ast.parse: {int(py_bytes) / 1e6 / float(py_cpu):.1f} MB per CPU-second "
          f"({float(py_cpu):.3f} s; {py_failed} files it refuses)")
    for line in py_lines[1:]:
        print("              refused: " + line)

    # One-file run: a typical module, median of several runs (process start included).
    sizes = sorted(ok, key=os.path.getsize)
    one = sizes[len(sizes) // 2]
    times = []
    for _ in range(args.one_file_runs):
        start = time.perf_counter()
        subprocess.run([tarn, "check", one], capture_output=True)
        times.append(time.perf_counter() - start)
    print(f"one file:     {one} ({os.path.getsize(one)} bytes): median "
          f"{statistics.median(times) * 1000:.2f} ms over {len(times)} runs")


if __name__ == "__main__":
    sys.exit(main())
