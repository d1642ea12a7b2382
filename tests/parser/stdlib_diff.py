#!/usr/bin/env python3
"""Differential test: our parser against CPython 3.12's `ast` over the whole stdlib.

Run by CTest with the CPython 3.12 interpreter itself (it imports the CPython side of the
dump in-process). For every .py file of the interpreter's standard library outside
site-packages: the same accept/reject decision, and for accepted files identical dumps
(tools/ast_dump against scripts/cpython_ast_dump.py). Prints a summary, the failure
categories and the first N differences.

Exit 0 when everything agrees, 1 otherwise, 77 (skip) when no CPython 3.12 runs this
script, unless CI=true, where a missing interpreter is a failure.
"""

import argparse
import collections
import multiprocessing
import os
import re
import subprocess
import sys
import sysconfig
import tokenize
import io

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))


def require_cpython_312():
    if sys.version_info[:2] == (3, 12):
        return
    banner = "*" * 78
    msg = ("%s\nCPython 3.12 is not available (this is %s): the differential parser tests "
           "CANNOT RUN.\n%s\n" % (banner, sys.version.split()[0], banner))
    sys.stdout.write(msg)
    sys.exit(1 if os.environ.get("CI") == "true" else SKIP)


require_cpython_312()
import cpython_ast_dump  # noqa: E402  (needs 3.12's ast)


def stdlib_files(root):
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d != "site-packages" and d != "__pycache__")
        for f in sorted(filenames):
            if f.endswith(".py"):
                out.append(os.path.join(dirpath, f))
    return out


def exclusion(data):
    """Why a file cannot be compared, or None.

    Our reader takes a file's bytes as UTF-8 text and refuses anything else before
    parsing; CPython decodes by the file's coding cookie. So a file is compared only when
    it is valid UTF-8 and CPython's decoding gives the same text: a latin-1 cookie on an
    ASCII file is harmless, one on a file with non-ASCII bytes is not, and a cookie naming
    no known codec makes CPython refuse what we never look at.
    """
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return "not valid UTF-8 (our reader refuses it before parsing)"
    try:
        encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
    except SyntaxError as e:
        return "coding cookie CPython refuses (%s); we read UTF-8 regardless" % e
    if encoding in ("utf-8", "utf-8-sig"):
        return None
    try:
        theirs = data.decode(encoding)
    except (UnicodeDecodeError, LookupError):
        return "coding cookie %s does not decode the file; we read UTF-8" % encoding
    if theirs.lstrip("\ufeff") != text.lstrip("\ufeff"):
        return "coding cookie %s makes CPython read different text than UTF-8" % encoding
    return None


RANGE = re.compile(r" \[(\d+),(\d+)\)")
LABEL = re.compile(r"^(\w+): ")
# key=value, where a value may be a quoted string (with spaces) or a bracketed list.
FIELD = re.compile(r'(\w+)=((?:\w+:)?b?"(?:[^"\\]|\\.)*"|\[[^\]]*\]|\S+)')


def parse_line(line):
    """(kind, range or None, scalar fields) of one dump line, its field label dropped."""
    s = LABEL.sub("", line.strip())
    m = RANGE.search(s)
    rng = (m.group(1), m.group(2)) if m else None
    s = RANGE.sub("", s)
    fields = dict(FIELD.findall(s))
    return s.split(" ")[0], rng, fields


def category(ours, theirs):
    """A short label for the first differing line pair, for routing a fault."""
    kind_a, range_a, fields_a = parse_line(ours)
    kind_b, range_b, fields_b = parse_line(theirs)
    if kind_a != kind_b:
        return "shape: ours %s, CPython %s" % (kind_a, kind_b)
    if fields_a != fields_b:
        changed = sorted(k for k in set(fields_a) | set(fields_b) if fields_a.get(k) != fields_b.get(k))
        return "value of %s.%s" % (kind_a, ",".join(changed))
    if range_a and range_b:
        ends = [n for n, a, b in (("start", range_a[0], range_b[0]), ("end", range_a[1], range_b[1]))
                if a != b]
        if ends:
            return "range %s of %s" % ("+".join(ends), kind_a)
    return "other: %s" % kind_a


def compare(job):
    path, tool = job
    with open(path, "rb") as f:
        data = f.read()
    try:
        proc = subprocess.run([tool, path], capture_output=True, timeout=120)
        ours_rc, ours = proc.returncode, proc.stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return path, "tool failure", "ast_dump timed out", None
    ok, theirs = cpython_ast_dump.dump_source(data)
    if ours_rc not in (0, 1):
        return path, "tool failure", "ast_dump exit %d: %s%s" % (
            ours_rc, ours[:200], proc.stderr.decode("utf-8", "replace")[:500]), None
    if (ours_rc == 0) != ok:
        if ok:
            return path, "we reject, CPython accepts", ours.strip(), None
        return path, "we accept, CPython rejects", theirs.strip(), None
    if not ok:
        return path, "agree", "both reject", None
    if ours == theirs:
        return path, "agree", None, None
    a = ours.splitlines()
    b = theirs.splitlines()
    i = 0
    while i < min(len(a), len(b)) and a[i] == b[i]:
        i += 1
    lo = max(0, i - 3)
    ctx = ["  line %d of the dump:" % (i + 1)]
    ctx += ["    " + x for x in a[lo:i]]
    ctx += ["  - ours:    " + (a[i] if i < len(a) else "<end>"),
            "  + CPython: " + (b[i] if i < len(b) else "<end>")]
    cat = category(a[i] if i < len(a) else "<end>", b[i] if i < len(b) else "<end>")
    return path, "dump differs", "\n".join(ctx), cat


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--ast-dump", required=True, help="path of the tools/ast_dump binary")
    ap.add_argument("--root", default=sysconfig.get_paths()["stdlib"])
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--show", type=int, default=15, help="differences printed in full")
    ap.add_argument("--report", help="also write every difference to this file")
    ap.add_argument("files", nargs="*", help="compare only these files")
    args = ap.parse_args()

    files = args.files or stdlib_files(args.root)
    excluded = collections.defaultdict(list)
    jobs = []
    for path in files:
        with open(path, "rb") as f:
            why = exclusion(f.read())
        if why:
            excluded[why].append(path)
        else:
            jobs.append((path, os.path.abspath(args.ast_dump)))

    results = collections.defaultdict(list)
    categories = collections.Counter()
    samples = {}
    with multiprocessing.Pool(args.jobs) as pool:
        for path, verdict, detail, cat in pool.imap_unordered(compare, jobs, chunksize=4):
            results[verdict].append((path, detail))
            if cat:
                categories[cat] += 1
                samples.setdefault(cat, path)

    print("stdlib differential: %d files under %s" % (len(files), args.root))
    print("excluded %d, by this rule: a file is compared only when it is valid UTF-8 and "
          "CPython's decoding (coding cookie) yields the same text" % sum(map(len, excluded.values())))
    for why, paths in sorted(excluded.items()):
        print("  %d: %s" % (len(paths), why))
        for p in paths:
            print("      %s" % os.path.relpath(p, args.root))
    print("compared %d" % len(jobs))
    both_reject = sum(1 for _, d in results["agree"] if d == "both reject")
    print("  %-28s %d (of which both reject %d)" % ("agree", len(results["agree"]), both_reject))
    for verdict in ("dump differs", "we reject, CPython accepts",
                    "we accept, CPython rejects", "tool failure"):
        print("  %-28s %d" % (verdict, len(results[verdict])))
    if categories:
        print("dump difference categories (first differing line of each file):")
        for cat, n in categories.most_common(40):
            print("  %5d  %s   e.g. %s" % (n, cat, os.path.relpath(samples[cat], args.root)))

    failures = [(v, p, d) for v in ("tool failure", "we reject, CPython accepts",
                                    "we accept, CPython rejects", "dump differs")
                for p, d in sorted(results[v])]
    for v, p, d in failures[:args.show]:
        print("\n[%s] %s\n%s" % (v, p, d))
    if len(failures) > args.show:
        print("\n... and %d more" % (len(failures) - args.show))
    if args.report:
        with open(args.report, "w") as f:
            for v, p, d in failures:
                f.write("[%s] %s\n%s\n\n" % (v, p, d))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
