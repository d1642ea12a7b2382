#!/usr/bin/env python3
"""Acceptance check on the snippets of CPython's own syntax tests.

Feeds every snippet of tests/parser/snippets.json (collected and labelled by
scripts/collect_syntax_snippets.py under CPython 3.12) to `ast_dump --batch` and compares
our accept/reject decision with the label. Needs any Python 3, not CPython 3.12: the
labels are in the file.

A disagreement passes only when tests/parser/snippet_exceptions.txt lists the snippet's
id with a reason. Exit 0 when every disagreement is listed, 1 otherwise.
"""

import argparse
import base64
import json
import os
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def load_exceptions(path):
    """id -> reason, from lines "<id> <reason>"; '#' starts a comment line."""
    out = {}
    if not os.path.exists(path):
        return out
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            sid, _, reason = line.partition(" ")
            if not reason.strip():
                sys.exit("%s: exception %s has no reason" % (path, sid))
            out[sid] = reason.strip()
    return out


def run_batch(tool, sources, timeout):
    """Our verdict line for each source. A crash or hang marks its record and the batch
    resumes after it, so one bad input does not hide the rest."""
    verdicts = []
    while len(verdicts) < len(sources):
        rest = sources[len(verdicts):]
        payload = b"".join(b"%d\n%s" % (len(s), s) for s in rest)
        try:
            proc = subprocess.run([tool, "--batch"], input=payload, capture_output=True,
                                  timeout=timeout)
            out, failure = proc.stdout, (None if proc.returncode == 0 else
                                         "crash (exit %d)" % proc.returncode)
        except subprocess.TimeoutExpired as e:
            out, failure = e.stdout or b"", "hang (over %ds for the batch)" % timeout
        lines = out.decode("utf-8", "replace").splitlines()
        verdicts += lines[:len(rest)]
        if len(lines) < len(rest):
            verdicts.append("failure: " + (failure or "no output"))
    return verdicts


def source_bytes(snippet):
    """A snippet's bytes: long generated ones are stored zlib-compressed."""
    if "source_z" in snippet:
        return zlib.decompress(base64.b64decode(snippet["source_z"]))
    return snippet["source"].encode("utf-8")


def short(source, limit=160):
    r = repr(source)
    return r if len(r) <= limit else "%s...' (%d characters)" % (r[:limit], len(source))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--ast-dump", required=True)
    ap.add_argument("--snippets", default=os.path.join(HERE, "snippets.json"))
    ap.add_argument("--exceptions", default=os.path.join(HERE, "snippet_exceptions.txt"))
    ap.add_argument("--timeout", type=int, default=300)
    ap.add_argument("--show", type=int, default=40)
    args = ap.parse_args()

    with open(args.snippets, encoding="utf-8") as f:
        corpus = json.load(f)
    snippets = corpus["snippets"]
    exceptions = load_exceptions(args.exceptions)
    verdicts = run_batch(os.path.abspath(args.ast_dump),
                         [source_bytes(s) for s in snippets], args.timeout)

    agree = 0
    listed = []
    unlisted = []
    failures = []
    for s, v in zip(snippets, verdicts):
        ours = v == "ok"
        if v.startswith("failure"):
            failures.append((s, v))
            continue
        if ours == s["accept"]:
            agree += 1
            continue
        (listed if s["id"] in exceptions else unlisted).append((s, v))

    total = len(snippets)
    print("snippets of CPython %s's syntax tests: %d (labelled: %d accept, %d reject)"
          % (corpus.get("python", "?"), total, sum(s["accept"] for s in snippets),
             sum(not s["accept"] for s in snippets)))
    print("agree %d/%d (%.2f%%); listed exceptions %d; unlisted disagreements %d; "
          "crashes/hangs %d" % (agree, total, 100.0 * agree / max(total, 1), len(listed),
                                len(unlisted), len(failures)))
    we_reject = [x for x in unlisted if x[0]["accept"]]
    we_accept = [x for x in unlisted if not x[0]["accept"]]
    print("  we reject, CPython accepts: %d" % len(we_reject))
    print("  we accept, CPython rejects: %d" % len(we_accept))
    stale = sorted(set(exceptions) - {s["id"] for s, _ in listed})
    if stale:
        print("exceptions that no longer disagree (remove them): %s" % ", ".join(stale))

    shown = 0
    for title, items in (("crash or hang", failures), ("we reject, CPython accepts", we_reject),
                         ("we accept, CPython rejects", we_accept)):
        for s, v in items:
            if shown >= args.show:
                break
            shown += 1
            print("\n[%s] %s (from %s)\n  source:  %s\n  ours:    %s\n  CPython: %s"
                  % (title, s["id"], ",".join(s["from"]), short(source_bytes(s).decode("utf-8")), v,
                     "ok" if s["accept"] else s["error"]))
    if len(failures) + len(unlisted) > shown:
        print("\n... and %d more" % (len(failures) + len(unlisted) - shown))
    return 0 if not unlisted and not failures else 1


if __name__ == "__main__":
    sys.exit(main())
