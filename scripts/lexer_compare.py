#!/usr/bin/env python3
"""Differential test: our tokenizer (tools/lexer_dump) against CPython 3.12's.

For every .py file of the interpreter's standard library outside site-packages (or the
files given with --files):
  - acceptance: CPython's tokenizer in the parser's strict mode fails  <=>  we report an
    error;
  - tokens, for files both accept: the same kinds and byte ranges as `tokenize` reports,
    after dropping its NL and COMMENT tokens and joining the FSTRING_MIDDLE pieces it splits
    at doubled braces.

Exit 0 when everything agrees, 1 otherwise, 77 (skip) when this is not CPython 3.12,
unless CI=true, where a missing interpreter is a failure.
"""

import argparse
import io
import keyword
import os
import subprocess
import sys
import sysconfig
import token
import tokenize

SKIP = 77

if sys.version_info[:2] != (3, 12):
    banner = "*" * 78
    print("%s\nCPython 3.12 is not available (this is %s): the tokenizer differential "
          "test CANNOT RUN.\n%s" % (banner, sys.version.split()[0], banner))
    sys.exit(1 if os.environ.get("CI") == "true" else SKIP)

OP_NAMES = {
    "LPAR": "LeftParen", "RPAR": "RightParen", "LSQB": "LeftBracket", "RSQB": "RightBracket",
    "LBRACE": "LeftBrace", "RBRACE": "RightBrace", "COLON": "Colon", "COMMA": "Comma",
    "SEMI": "Semicolon", "PLUS": "Plus", "MINUS": "Minus", "STAR": "Star", "SLASH": "Slash",
    "VBAR": "VerticalBar", "AMPER": "Ampersand", "LESS": "Less", "GREATER": "Greater",
    "EQUAL": "Equal", "DOT": "Dot", "PERCENT": "Percent", "EQEQUAL": "EqEqual",
    "NOTEQUAL": "NotEqual", "LESSEQUAL": "LessEqual", "GREATEREQUAL": "GreaterEqual",
    "TILDE": "Tilde", "CIRCUMFLEX": "Circumflex", "LEFTSHIFT": "LeftShift",
    "RIGHTSHIFT": "RightShift", "DOUBLESTAR": "DoubleStar", "PLUSEQUAL": "PlusEqual",
    "MINEQUAL": "MinEqual", "STAREQUAL": "StarEqual", "SLASHEQUAL": "SlashEqual",
    "PERCENTEQUAL": "PercentEqual", "AMPEREQUAL": "AmperEqual", "VBAREQUAL": "VbarEqual",
    "CIRCUMFLEXEQUAL": "CircumflexEqual", "LEFTSHIFTEQUAL": "LeftShiftEqual",
    "RIGHTSHIFTEQUAL": "RightShiftEqual", "DOUBLESTAREQUAL": "DoubleStarEqual",
    "DOUBLESLASH": "DoubleSlash", "DOUBLESLASHEQUAL": "DoubleSlashEqual", "AT": "At",
    "ATEQUAL": "AtEqual", "RARROW": "RightArrow", "ELLIPSIS": "Ellipsis",
    "COLONEQUAL": "ColonEqual", "EXCLAMATION": "Exclamation",
}
PLAIN = {
    "NUMBER": "Number", "STRING": "String", "NEWLINE": "Newline", "INDENT": "Indent",
    "DEDENT": "Dedent", "ENDMARKER": "EndOfFile", "FSTRING_START": "FStringStart",
    "FSTRING_MIDDLE": "FStringMiddle", "FSTRING_END": "FStringEnd",
}


def stdlib_files():
    root = sysconfig.get_paths()["stdlib"]
    out = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in ("site-packages", "__pycache__"))
        out.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".py"))
    return out


class Source:
    """A file's text with the map from CPython's (line, column) to our byte offsets."""

    def __init__(self, data):
        self.base = 3 if data.startswith(b"\xef\xbb\xbf") else 0
        self.text = data[self.base:].decode("utf-8")
        self.lines = io.StringIO(self.text, newline="").readlines()
        self.starts = [self.base]
        for line in self.lines:
            self.starts.append(self.starts[-1] + len(line.encode("utf-8")))

    def offset(self, pos):
        row, col = pos
        if row - 1 >= len(self.lines):
            return self.starts[-1]
        line = self.lines[row - 1]
        return self.starts[row - 1] + len(line[:col].encode("utf-8"))

    def readline(self):
        return io.StringIO(self.text, newline="").readline


def cpython_error(src):
    """CPython's verdict as its parser's tokenizer sees the text: None or (message, offset)."""
    try:
        for _ in tokenize._generate_tokens_from_c_tokenizer(src.readline(), extra_tokens=False):
            pass
    except (tokenize.TokenError, SyntaxError) as e:
        msg = e.args[0]
        pos = e.args[1] if isinstance(e, tokenize.TokenError) else (e.lineno, e.offset)
        return msg, pos
    return None


def cpython_tokens(src):
    out = []
    for tok in tokenize.generate_tokens(src.readline()):
        name = token.tok_name[tok.type]
        if name in ("NL", "COMMENT", "ENCODING"):
            continue
        if name == "OP":
            kind = OP_NAMES[token.tok_name[tok.exact_type]]
        elif name == "NAME":
            kind = tok.string[0].upper() + tok.string[1:] if keyword.iskeyword(tok.string) else "Name"
        else:
            kind = PLAIN[name]
        start, end = src.offset(tok.start), src.offset(tok.end)
        if kind == "String" and tok.start[0] != tok.end[0] and "\r" not in tok.string:
            # CPython's end column of a multi-line string with non-ASCII text is off; the
            # token's text is exact.
            end = start + len(tok.string.encode("utf-8"))
        if kind == "FStringMiddle":
            if not tok.string:
                continue
            # CPython gives a doubled brace as one brace and ends the piece there; the
            # piece really spans both braces.
            if tok.string[-1] in "{}" and src.text.encode("utf-8")[end - src.base:end - src.base + 1] == tok.string[-1].encode():
                end += 1
            if out and out[-1][0] == "FStringMiddle" and out[-1][2] == start:
                out[-1] = ("FStringMiddle", out[-1][1], end)
                continue
        if kind == "Newline":
            end = start  # compared by start: CPython's end is odd at CR and at the end of text
        out.append((kind, start, end))
    return out


def our_dumps(tool, paths):
    listing = os.path.join(os.environ.get("TMPDIR", "/tmp"), "lexer_compare_%d.txt" % os.getpid())
    with open(listing, "w") as f:
        f.write("\n".join(paths) + "\n")
    try:
        out = subprocess.run([tool, "--list", listing], check=True, capture_output=True).stdout
    finally:
        os.unlink(listing)
    dumps, current = {}, None
    for line in out.decode("utf-8").splitlines():
        if line.startswith("== "):
            current = line[3:]
            dumps[current] = {"tokens": [], "error": None}
        elif line.startswith("error "):
            _, offset, desc = line.split(" ", 2)
            dumps[current]["error"] = (desc, int(offset))
        else:
            kind, start, end = line.split(" ")
            if kind == "Newline":
                end = start
            dumps[current]["tokens"].append((kind, int(start), int(end)))
    return dumps


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lexer-dump", required=True)
    ap.add_argument("--files", nargs="*")
    ap.add_argument("--show", type=int, default=10)
    args = ap.parse_args()

    paths = args.files or stdlib_files()
    sources = {}
    skipped = 0
    for path in paths:
        with open(path, "rb") as f:
            data = f.read()
        try:
            sources[path] = Source(data)
        except UnicodeDecodeError:
            skipped += 1  # not UTF-8: our reader refuses it before lexing
    ours = our_dumps(args.lexer_dump, list(sources))

    accept_agree = token_agree = both_accept = 0
    problems = []
    total_bytes = 0
    for path, src in sources.items():
        total_bytes += src.starts[-1]
        mine = ours[path]
        theirs = cpython_error(src)
        if (theirs is None) != (mine["error"] is None):
            problems.append("%s: acceptance differs: CPython %s, ours %s" % (path, theirs, mine["error"]))
            continue
        accept_agree += 1
        if theirs is not None:
            continue
        both_accept += 1
        expected = cpython_tokens(src)
        if expected == mine["tokens"]:
            token_agree += 1
            continue
        for i, (a, b) in enumerate(zip(expected, mine["tokens"] + [None] * len(expected))):
            if a != b:
                problems.append("%s: token %d: CPython %s, ours %s" % (path, i, a, b))
                break
        else:
            problems.append("%s: ours has %d extra tokens" % (path, len(mine["tokens"]) - len(expected)))

    print("files: %d compared (%d bytes), %d skipped as not UTF-8" % (len(sources), total_bytes, skipped))
    print("acceptance agrees: %d/%d" % (accept_agree, len(sources)))
    print("tokens identical:  %d/%d of the files both accept" % (token_agree, both_accept))
    for p in problems[: args.show]:
        print("  " + p)
    if len(problems) > args.show:
        print("  ... and %d more" % (len(problems) - args.show))
    return 0 if not problems else 1


if __name__ == "__main__":
    sys.exit(main())
