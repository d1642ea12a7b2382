#!/usr/bin/env python3
"""Every non-ASCII code point against CPython 3.12's identifier rule.

For each code point outside the surrogates, the one-line texts "<c>" and "a<c>" are
tokenized by tools/lexer_dump --lines. Ours must accept exactly those that CPython's
`str.isidentifier` accepts (the same XID_Start/XID_Continue test its tokenizer makes), and
refuse the others with CPython's message ("invalid character '<c>' (U+XXXX)" or, for a
character Python does not print, "invalid non-printable character U+XXXX") at the byte
offset of that character. A lone U+FEFF at the start is a BOM to us and is skipped.

Exit 0 when all agree, 1 otherwise, 77 (skip) when this is not CPython 3.12 (a failure
when CI=true).
"""

import argparse
import os
import subprocess
import sys
import tempfile

if sys.version_info[:2] != (3, 12):
    banner = "*" * 78
    print("%s\nCPython 3.12 is not available (this is %s): the identifier sweep CANNOT RUN.\n%s"
          % (banner, sys.version.split()[0], banner))
    sys.exit(1 if os.environ.get("CI") == "true" else 77)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lexer-dump", required=True)
    args = ap.parse_args()

    lines = []
    for c in range(0x80, 0x110000):
        if 0xD800 <= c < 0xE000:
            continue
        lines.append(chr(c))
        lines.append("a" + chr(c))
    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
        f.write("\n".join(lines))
        path = f.name
    try:
        out = subprocess.run([args.lexer_dump, "--lines", path], capture_output=True,
                             check=True).stdout.decode("utf-8").splitlines()
    finally:
        os.unlink(path)

    problems = []
    for line, got in zip(lines, out):
        if line == "\ufeff":
            continue
        ch = line[-1]
        if line.isidentifier():
            want = "ok"
        elif ch.isprintable():
            want = "error %d invalid character '%s' (U+%04X)" % (len(line[:-1].encode()), ch, ord(ch))
        else:
            want = "error %d invalid non-printable character U+%04X" % (len(line[:-1].encode()), ord(ch))
        if got != want:
            problems.append("%r: want %r, got %r" % (line, want, got))
    if len(out) != len(lines):
        problems.append("%d results for %d lines" % (len(out), len(lines)))
    print("texts checked: %d, disagreements: %d" % (len(lines), len(problems)))
    for p in problems[:20]:
        print("  " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
