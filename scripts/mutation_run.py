#!/usr/bin/env python3
"""Mutation run: does our parser accept exactly what CPython 3.12 accepts, on near-miss code?

Takes N variants of stdlib files, each with one token deleted, duplicated or swapped with
the next one (token boundaries from CPython's `tokenize`), labels each with CPython 3.12
(`ast.parse` accepts, and the compiler's two checks our parser also makes: a parameter
name repeated in one function, a keyword argument repeated in one call or class header;
RecursionError and MemoryError count as a rejection), and asks tools/ast_dump --batch for
ours. A mutant CPython refuses for its coding cookie is left out and listed: the program
reads every file as UTF-8 and does not look at cookies. Prints the agreement and, for every disagreement, a small reproducer: the smallest
window of lines around the mutation that still shows it.

    PYENV_VERSION=3.12.1 python scripts/mutation_run.py [-n 3000] [--seed 1]
        [--ast-dump build/tools/ast_dump] [--stdlib DIR] [--json OUT]

Exit status: 0 when all agree, 1 when some disagree, 2 on a setup error.
"""

import argparse
import ast
import io
import json
import os
import random
import re
import subprocess
import sys
import sysconfig
import textwrap
import tokenize
import warnings

if sys.version_info[:2] != (3, 12):
    print("mutation_run.py must run under CPython 3.12 (this is %s)" % sys.version.split()[0],
          file=sys.stderr)
    sys.exit(2)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OPS = ("delete", "duplicate", "swap")
ENCODING_PROBLEM = re.compile(r"unknown encoding|encoding problem")


def stdlib_files(stdlib):
    out = []
    for base, dirs, files in os.walk(stdlib):
        dirs[:] = sorted(d for d in dirs if d != "site-packages")
        out.extend(os.path.join(base, f) for f in sorted(files) if f.endswith(".py"))
    return out


def compiler_rejection(tree):
    """The compiler errors our parser raises too, which `ast.parse` lets through."""
    for node in ast.walk(tree):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda)):
            a = node.args
            names = [x.arg for x in a.posonlyargs + a.args + a.kwonlyargs]
            names += [x.arg for x in (a.vararg, a.kwarg) if x is not None]
            seen = set()
            for name in names:
                if name in seen:
                    return "duplicate argument '%s' in function definition" % name
                seen.add(name)
        if isinstance(node, (ast.Call, ast.ClassDef)):
            seen = set()
            for kw in node.keywords:
                if kw.arg is None:
                    continue
                if kw.arg in seen:
                    return "keyword argument repeated: %s" % kw.arg
                seen.add(kw.arg)
    return None


def cpython_verdict(src):
    """(accepted, message) as CPython 3.12 decides for `src` (bytes)."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tree = ast.parse(src)
    except (SyntaxError, ValueError, RecursionError, MemoryError, OverflowError) as e:
        return False, "%s: %s" % (type(e).__name__, getattr(e, "msg", None) or e)
    rejection = compiler_rejection(tree)
    if rejection:
        return False, "compile: " + rejection
    return True, ""


def ours(ast_dump, sources):
    """Our verdicts for a list of byte strings, in one ast_dump process."""
    payload = b"".join(b"%d\n%s" % (len(s), s) for s in sources)
    proc = subprocess.run([ast_dump, "--batch"], input=payload, capture_output=True)
    lines = []
    for line in proc.stdout.decode("utf-8", "replace").split("\n")[:-1]:
        # A description can hold a line break (a token's text shown in it): such a line
        # continues the answer before it.
        if line == "ok" or line.startswith("error: ") or not lines:
            lines.append(line)
        else:
            lines[-1] += "\n" + line
    if proc.returncode != 0 or len(lines) != len(sources):
        # A crash: the record after the last answered one is the culprit.
        bad = sources[len(lines)] if len(lines) < len(sources) else b""
        raise RuntimeError("ast_dump --batch failed (status %d) after %d of %d records; next "
                           "record: %r\n%s" % (proc.returncode, len(lines), len(sources),
                                               bad[:2000], proc.stderr.decode(errors="replace")))
    return [(line == "ok", "" if line == "ok" else line[len("error: "):]) for line in lines]


def tokens_of(text):
    """Non-empty tokens of `text` (str, BOM removed) as (start, end) character offsets."""
    line_starts = [0]
    for i, ch in enumerate(text):
        if ch == "\n":
            line_starts.append(i + 1)
    readline = io.BytesIO(text.encode("utf-8")).readline
    spans = []
    for tok in tokenize.tokenize(readline):
        if tok.type in (tokenize.ENCODING, tokenize.ENDMARKER):
            continue
        (sr, sc), (er, ec) = tok.start, tok.end
        if sr - 1 >= len(line_starts) or er - 1 >= len(line_starts):
            continue
        start = line_starts[sr - 1] + sc
        end = line_starts[er - 1] + ec
        if end > start:
            spans.append((start, end))
    return spans


def is_word(ch):
    return ch.isalnum() or ch == "_"


def mutate(text, spans, rng):
    """One mutant of `text`: (op, offset in characters, new text)."""
    op = rng.choice(OPS)
    i = rng.randrange(len(spans) - 1 if op == "swap" else len(spans))
    start, end = spans[i]
    if op == "delete":
        return op, start, text[:start] + text[end:]
    if op == "duplicate":
        piece = text[start:end]
        # "foo" twice must stay two tokens, not become "foofoo"
        sep = " " if is_word(piece[-1]) and is_word(piece[0]) else ""
        return op, start, text[:end] + sep + piece + text[end:]
    n_start, n_end = spans[i + 1]
    return op, start, (text[:start] + text[n_start:n_end] + text[end:n_start] +
                       text[start:end] + text[n_end:])


def reproducer(ast_dump, mutant, offset, cpython_accepts):
    """The smallest window of lines around `offset` (dedented) on which CPython still says
    `cpython_accepts` and we do not; the whole mutant when no window shows it."""
    lines = mutant.splitlines(keepends=True)
    line = mutant.count("\n", 0, offset)
    candidates = []
    for k in range(0, 40):
        window = "".join(lines[max(0, line - k):line + k + 1])
        for cand in (window, textwrap.dedent(window)):
            if cand not in candidates:
                candidates.append(cand)
    encoded = [c.encode("utf-8") for c in candidates]
    verdicts = ours(ast_dump, encoded)
    for cand, src, (we, msg) in zip(candidates, encoded, verdicts):
        theirs, their_msg = cpython_verdict(src)
        if theirs == cpython_accepts and we != theirs:
            return cand, their_msg, msg
    return mutant, None, None


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-n", "--count", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--ast-dump", default=os.path.join(ROOT, "build", "tools", "ast_dump"))
    ap.add_argument("--stdlib", default=sysconfig.get_paths()["stdlib"])
    ap.add_argument("--json", help="write every disagreement here")
    args = ap.parse_args()
    if not os.access(args.ast_dump, os.X_OK):
        print("no ast_dump at %s (build the ast_dump target)" % args.ast_dump, file=sys.stderr)
        return 2
    sys.setrecursionlimit(10000)

    rng = random.Random(args.seed)
    files = stdlib_files(args.stdlib)
    cache = {}
    mutants = []  # (path, op, offset, bytes)
    while len(mutants) < args.count:
        path = rng.choice(files)
        if path not in cache:
            try:
                with open(path, "rb") as f:
                    raw = f.read()
                text = raw.decode("utf-8")  # our reader takes UTF-8 only
                bom = text.startswith("\ufeff")
                body = text[1:] if bom else text
                spans = tokens_of(body)
                cache[path] = (bom, body, spans) if len(spans) >= 2 else None
            except (UnicodeDecodeError, SyntaxError, tokenize.TokenError, IndentationError):
                cache[path] = None
        if cache[path] is None:
            continue
        bom, body, spans = cache[path]
        op, offset, new = mutate(body, spans, rng)
        mutants.append((path, op, offset, (("\ufeff" if bom else "") + new).encode("utf-8")))

    labels = [cpython_verdict(m[3]) for m in mutants]
    verdicts = ours(args.ast_dump, [m[3] for m in mutants])

    per_op = {op: [0, 0] for op in OPS}  # op -> [agree, total]
    accepted = sum(1 for a, _ in labels if a)
    disagreements = []
    excluded = []
    for (path, op, offset, src), (theirs, their_msg), (we, our_msg) in zip(mutants, labels, verdicts):
        if not theirs and ENCODING_PROBLEM.search(their_msg):
            # A mutant that turned a comment into a coding cookie CPython cannot use: the
            # program reads every file as UTF-8 and never looks at cookies.
            excluded.append((os.path.relpath(path, args.stdlib), op, their_msg))
            continue
        per_op[op][1] += 1
        if theirs == we:
            per_op[op][0] += 1
            continue
        text = src.decode("utf-8")
        char_offset = offset + (1 if text.startswith("\ufeff") else 0)
        small, small_theirs, small_ours = reproducer(args.ast_dump, text, char_offset, theirs)
        disagreements.append({
            "file": os.path.relpath(path, args.stdlib), "op": op,
            "byte_offset": len(text[:char_offset].encode("utf-8")),
            "cpython": "accept" if theirs else "reject: " + their_msg,
            "ours": "accept" if we else "reject: " + our_msg,
            "reproducer": small,
            "reproducer_cpython": small_theirs, "reproducer_ours": small_ours,
        })

    compared = len(mutants) - len(excluded)
    agree = compared - len(disagreements)
    print("mutants: %d (CPython accepts %d, rejects %d)" % (len(mutants), accepted,
                                                             len(mutants) - accepted))
    if excluded:
        print("excluded %d: CPython refuses a coding cookie the mutation made; we read UTF-8 "
              "regardless" % len(excluded))
        for path, op, msg in excluded:
            print("  %s (%s): %s" % (path, op, msg))
    for op in OPS:
        a, t = per_op[op]
        print("  %-9s %5d of %5d agree" % (op, a, t))
    print("agreement: %d of %d compared (%.2f%%), disagreements: %d" % (
        agree, compared, 100.0 * agree / max(1, compared), len(disagreements)))
    for d in disagreements:
        print("\n%s, %s at byte %d: CPython %s; ours %s" % (
            d["file"], d["op"], d["byte_offset"], d["cpython"], d["ours"]))
        print("  reproducer: %r" % d["reproducer"][:600])
        if d["reproducer_cpython"] is not None:
            print("  on it: CPython %s; ours %s" % (d["reproducer_cpython"] or "accepts",
                                                     d["reproducer_ours"] or "accepts"))
    if args.json:
        with open(args.json, "w") as f:
            json.dump(disagreements, f, indent=1)
    return 1 if disagreements else 0


if __name__ == "__main__":
    sys.exit(main())
