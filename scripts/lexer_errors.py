#!/usr/bin/env python3
"""Differential test of the tokenizer's errors against CPython 3.12.

Inputs: a list of hand-written snippets aimed at every lexical rule, plus mutants of
stdlib files (one character deleted, duplicated, swapped or inserted, seeded). For each:
  - acceptance: CPython's tokenizer, in the strict mode its parser uses, rejects the text
    <=> tools/lexer_dump reports an error;
  - where `compile` reports a lexical error (not a grammar one), our description is the
    one that CPython message maps to and our offset is CPython's position in bytes.

Exit 0 when all agree, 1 otherwise, 77 (skip) when this is not CPython 3.12 (a failure
when CI=true).
"""

import argparse
import bisect
import io
import os
import random
import re
import subprocess
import sys
import sysconfig
import tempfile
import tokenize
import warnings

SKIP = 77
if sys.version_info[:2] != (3, 12):
    banner = "*" * 78
    print("%s\nCPython 3.12 is not available (this is %s): the tokenizer error differential "
          "test CANNOT RUN.\n%s" % (banner, sys.version.split()[0], banner))
    sys.exit(1 if os.environ.get("CI") == "true" else SKIP)

SNIPPETS = [
    # indentation
    "if x:\n  a\n b\n", "if x:\n\ta\n        b\n", "if x:\n        a\n\tb\n", "if x:\n\ta\n\tb\n",
    "if x:\n  \\\n    a\n", "  \\\n x\n", "if x:\n\x0c  a\n", "if x:\n  a\n\x0cb\n",
    "if x:\n  a\n  \n", "if x:\n  a\n    # c\n  b\n", "if x:\n a\n" + "  " * 3,
    "".join(" " * i + "if x:\n" for i in range(99)) + " " * 99 + "pass\n",
    "".join(" " * i + "if x:\n" for i in range(100)) + " " * 100 + "pass\n",
    "if x:\n \t a\n", "if x:\n\t a\n \t b\n", "(\n  a,\n\tb)\n",
    # line ends and continuation
    "x = 1\r\ny = 2\r\n", "x = 1\ry = 2\r", "x = 1 \\ y", "x = 1 \\", "x = 1 \\\n", "x = (1 \\\n + 2)",
    "x = 1 \\\r\n + 2", "x = 1 \\\r + 2", "\\\n", "x\n\\", "x = 'a\\\nb'", "x\x00y", "# \x00\n",
    "\xef\xbb\xbfx = 1\n", "x = 1", "x = 1  # c", "  ", "\n\n", "",
    # brackets
    "(", "(]", ")", "[1, 2)", "{\n)", "(" * 200 + ")" * 200, "(" * 201 + ")" * 201, "(\n\n",
    "foo(\n  a,\n  b", "x = [1, 2\ny = 3\n",
    # numbers
    "1abc", "1_a", "1__0", "1_", "0_", "0_0", "00", "09", "09.5", "09j", "09e1", "012_3",
    "0x", "0xg", "0x_", "0x_1", "0x1_", "0o", "0o8", "0o18", "0o1_8", "0o7a", "0b", "0b2",
    "0b12", "0b1_", "1e", "1ee", "1e+", "1e+a", "1e5e", "1.e5j", "1._1", "1.0_", "1.0_1",
    "1.__class__", ".5j", "1jx", "1j_", "1_000j", "1if x else y", "0x1for x in y", "1else",
    "1or 2", "1and 2", "1not in y", "1is 1", "1in y", "0xfor", "1en", "1e5else", "0b1and 1",
    "0o7or 1", "1.5e-3j", "0.", "1.", "1..a", "1_000.000_1e1_0",
    # leading zeros: refused in a plain integer only, whatever follows it
    "0_1", "00e1", "00j", "0_0e1j", "012else", "0_0else", "012ex", "012e+", "012.5e", "0x1else",
    # strings
    "'abc", "\"abc", "'''abc", "\"\"\"abc\n\n", "b'abc", "rb'\\'", "'a\\'", "'a\\\\'", "r'\\''",
    "x = '''a\\'''", "u'x'", "ur'x'", "bu'x'", "Rb'x'", "bR'x'", "BR''", "f''", "fR''", "Rf''",
    "fb''", "'a\\\r\nb'", "'a\rb'",
    # f-strings
    "f'{x'", "f'{x!r'", "f'{x:'", "f'{x#}'", "f'{)}'", "f'{(]}'", "f'}'", "f'{x}}'", "f'{'",
    "f'{{'", "f'}}'", "f'{x:{y:{z}}}'", "f'{x:{y:{z:{w}}}}'", "f'{x:a{{b}'", "f\"{'a'}\"",
    "f'{'a'}'", "f'{\"a}'", "f'a\nb'", "f'''a\nb'''", "f'{x\n}'", "f'{x:\n}'", "f'''{x:\n}'''",
    "f'\\{x}'", "rf'\\{x}'", "f'\\N{BULLET} {x}'", "rf'\\N{x}'", "f'{x=!r:^20}'",
    "f'{x!r:>{w}}'", "f'''{\nx # c\n}'''", "f'{x # c}'", "f'{lambda x:1}'", "f'{a[1:2]}'",
    "f'{x:=1}'", "f'{(x:=1)}'", "f'{x!=y}'", "f'{x:{{y}}}'", "f'{f'{f'{x}'}'}'",
    "f'{x}' f'{y'", "f'''{x'''", "f'{x:{'", "f'{x:}}'", "f'a' 'b", "f'{\\n}'", "f'{x\\\n}'",
    "f'{'''a'''}'", "f'{x:'a'}'", "f'''{'''", "f'{[}'", "f'{x:{y]}}'", "f'{{}}'", "f'\\'",
    "f'''\\'''", "f'{x!r}}'", "f'{x:}'", "f'{}'",
    "f'" + "{f'" * 149 + "x" + "'}" * 149 + "'", "f'" + "{f'" * 150 + "x" + "'}" * 150 + "'",
    # characters
    "x = €", "x = a\u00a0b", "a $ b", "a ? b", "a ` b", "x\x01", "x\x7f", "é = 1", "x·y = 1",
    "·x = 1", "℘ = 1", "ﬁ = 1", "x = 1\u2028", "a\u200bb", "a\ufeffb", "💩 = 1", "_é = 1",
    "x = <>", "a ! b", "a != b", "a -> b", "a :=b", "a**=b", "a//=b", "a>>=b", "a<<=b",
    "a...b", "a..b", "a @= b",
]

LEXICAL = [
    (r"^f-string: (expecting '}'$|single|unmatched|expressions nested|unterminated)", ["MSG"]),
    (r"unterminated string literal", ["EOL while scanning string literal", "f-string: expecting '}'"]),
    (r"unterminated triple-quoted string literal", ["Got unexpected string", "f-string: expecting '}'"]),
    (r"unterminated (triple-quoted )?f-string literal", ["f-string: unterminated string"]),
    (r"'.' was never closed", ["Got unexpected nesting", "f-string: expecting '}'"]),
    (r"unmatched '.'$", ["Got unexpected nesting"]),
    (r"closing parenthesis", ["Got unexpected nesting", "f-string: MSG"]),
    (r"too many nested parentheses", ["Got unexpected nesting"]),
    (r"invalid decimal literal", ["Invalid decimal literal"]),
    (r"invalid (hexadecimal|octal|binary|imaginary) literal|invalid digit|leading zeros", ["MSG"]),
    (r"unindent does not match|inconsistent use of tabs|too many levels of indentation", ["MSG"]),
    (r"unexpected character after line continuation|unexpected EOF while parsing", ["MSG"]),
    (r"invalid character|invalid non-printable|null bytes|too many nested f-strings", ["MSG"]),
]


# Errors whose offset we place on the offending token rather than where CPython's cursor
# happens to be (the end of the line for a bad unindent, the line start for mixed tabs,
# the character before a too-deep field, the quote after an f-string's prefix).
SAME_LINE_ONLY = (r"unindent does not match|inconsistent use of tabs|too many levels of indentation"
                  r"|expressions nested too deeply|too many nested f-strings")


# Errors whose column CPython gives in bytes, not characters (and, inside a multi-line
# statement, from the start of an earlier line).
BYTE_COLUMN = (r"unexpected character after line continuation|unexpected EOF while parsing|was never closed"
               r"|leading zeros")


def expected_descriptions(msg):
    for pattern, outs in LEXICAL:
        if re.search(pattern, msg):
            # Inside an f-string our bracket message drops CPython's " on line N".
            return [o.replace("MSG", re.sub(r" on line \d+$", "", msg)) for o in outs]
    return None


class Source:
    def __init__(self, data):
        self.base = 3 if data.startswith(b"\xef\xbb\xbf") else 0
        self.text = data[self.base:].decode("utf-8")
        self.lines = io.StringIO(self.text, newline="").readlines()
        self.starts = [self.base]
        for line in self.lines:
            self.starts.append(self.starts[-1] + len(line.encode("utf-8")))

    def line_of(self, offset):
        return max(bisect.bisect_right(self.starts, offset), 1)

    def offset(self, row, col):
        if row - 1 >= len(self.lines):
            return self.starts[-1]
        line = self.lines[row - 1]
        return self.starts[row - 1] + len(line[:col].encode("utf-8"))


def tokenizer_rejects(src):
    try:
        for tok in tokenize._generate_tokens_from_c_tokenizer(
                io.StringIO(src.text, newline="").readline, extra_tokens=False):
            if tok.type == tokenize.OP and tok.string in ("$", "?", "`"):
                return True  # an error token the parser turns into "invalid syntax"
    except (tokenize.TokenError, SyntaxError):
        return True
    return False


def compile_error(src, data):
    """CPython's lexical error as `compile` reports it: (message, byte offset) or None."""
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            compile(data, "<mutant>", "exec", dont_inherit=True, flags=0x400)  # PyCF_ONLY_AST
    except SyntaxError as e:
        if e.msg == "source code cannot contain null bytes":
                return e.msg, None, None, None
        if expected_descriptions(e.msg) is None or e.lineno is None:
            return None
        col = max((e.offset or 1) - 1, 0)
        # For a continuation error inside a multi-line statement CPython counts the
        # column in bytes from the start of one of the statement's earlier lines.
        spread = (e.text or "").count("\n") + 1
        byte_offsets = {src.starts[min(max(e.lineno - k, 1), len(src.starts)) - 1] + col
                        for k in range(spread)}
        return e.msg, src.offset(e.lineno, col), e.lineno, byte_offsets
    except ValueError as e:
        if "null bytes" in str(e):
            return str(e), None, None, None
        return None  # e.g. a bad \N{...} escape, which the parser decodes
    return None


SUITES = ["test_fstring", "test_tokenize", "test_syntax", "test_grammar", "test_string_literals",
          "test_exceptions", "test_eof", "test_unicode_identifiers", "test_utf8source",
          "test_patma", "test_type_params", "test_compile", "test_ast", "test_unparse"]


def suite_snippets():
    """Every string constant of CPython's own syntax test modules: the snippets they hand
    to compile, eval and the tokenizer, among other strings."""
    import ast
    root = os.path.join(sysconfig.get_paths()["stdlib"], "test")
    out, seen = [], set()
    for name in SUITES:
        path = os.path.join(root, name + ".py")
        if not os.path.exists(path):
            path = os.path.join(root, name, "__init__.py")
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read())
        for node in ast.walk(tree):
            if isinstance(node, ast.Constant) and isinstance(node.value, (str, bytes)):
                value = node.value
                if isinstance(value, bytes):
                    try:
                        value = value.decode("utf-8")
                    except UnicodeDecodeError:
                        continue
                if value in seen or len(value) > 20000:
                    continue
                try:
                    data = value.encode("utf-8")
                except UnicodeEncodeError:
                    continue  # lone surrogates: not UTF-8 text
                seen.add(value)
                out.append(("%s:%d %r" % (name, node.lineno, value[:50]), data))
    return out


def mutants(count, seed):
    rng = random.Random(seed)
    root = sysconfig.get_paths()["stdlib"]
    files = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = sorted(d for d in dirnames if d not in ("site-packages", "__pycache__"))
        files.extend(os.path.join(dirpath, f) for f in sorted(filenames)
                     if f.endswith(".py") and os.path.getsize(os.path.join(dirpath, f)) < 12000)
    inserts = ["'", '"', "{", "}", "(", ")", "[", "]", "\\", "\t", " ", "\n", "\r", "#", "f'",
               'f"', "0", "_", "e", "j", "x", "\x0c", "$", "€", "\u00a0", ":", "!", "=", "'''",
               "    ", "\t\t"]
    out = []
    while len(out) < count:
        path = rng.choice(files)
        with open(path, "rb") as f:
            data = f.read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        if not text:
            continue
        # Aim at f-strings and numbers half of the time; elsewhere at random.
        spots = [m.start() for m in re.finditer(r"f['\"]|\{|\d", text)]
        i = rng.choice(spots) + rng.randint(0, 6) if spots and rng.random() < 0.5 else rng.randrange(len(text))
        i = min(i, len(text) - 1)
        op = rng.randrange(4)
        if op == 0:
            new = text[:i] + text[i + 1:]
        elif op == 1:
            new = text[:i] + text[i] + text[i:]
        elif op == 2 and i + 1 < len(text):
            new = text[:i] + text[i + 1] + text[i] + text[i + 2:]
        else:
            new = text[:i] + rng.choice(inserts) + text[i:]
        out.append(("%s@%d/%d" % (os.path.relpath(path, root), i, op), new.encode("utf-8")))
    return out


def random_texts(count, seed):
    """Short texts drawn from the pieces the lexical rules turn on, for the corners that
    neither real files nor their mutants reach."""
    rng = random.Random(seed)
    pieces = [" ", "  ", "\t", "\n", "\r", "\r\n", "\\", "\\\n", "#", "# c", "x", "1", "0", "(",
              ")", "[", "]", "{", "}", "'", '"', "'''", '"""', "f'", 'f"', "rf'", "b'", ":", "!",
              "=", "e", "j", "_", ".", "\x0c", "if x:\n", "\n  ", "\n\t", "0x", "0o", "0b", "9",
              "é", "€", "$", "{{", "}}", "\\N{", "r", "u", "==", "!=", ":=", "{x", "!r", ":>", "'}",
              '"}', "f'''", 'f"""', "\\'", "rb'", 'Rf"', "1e", "1_", "0_", "1.", "else", "or",
              "\u00a0", "\x01", "?", "`", "<>", "->", "**=", "..."]
    out = []
    for i in range(count):
        text = "".join(rng.choice(pieces) for _ in range(rng.randint(1, 14)))
        out.append(("random %d %r" % (i, text[:60]), text.encode("utf-8")))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lexer-dump", required=True)
    ap.add_argument("--mutants", type=int, default=1500)
    ap.add_argument("--random", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=2026)
    ap.add_argument("--show", type=int, default=20)
    args = ap.parse_args()

    cases = [("snippet %d %r" % (i, s[:60]), s.encode("utf-8")) for i, s in enumerate(SNIPPETS)]
    suites = suite_snippets()
    cases += suites
    cases += mutants(args.mutants, args.seed)
    randoms = random_texts(args.random, args.seed)
    cases += randoms
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, (_, data) in enumerate(cases):
            path = os.path.join(tmp, "%d.py" % i)
            with open(path, "wb") as f:
                f.write(data)
            paths.append(path)
        listing = os.path.join(tmp, "list.txt")
        with open(listing, "w") as f:
            f.write("\n".join(paths) + "\n")
        out = subprocess.run([args.lexer_dump, "--list", listing], check=True,
                             capture_output=True).stdout.decode("utf-8")
    ours = {}
    current = None
    for line in out.splitlines():
        if line.startswith("== "):
            current = int(os.path.basename(line[3:])[:-3])
            ours[current] = None
        elif line.startswith("error "):
            _, offset, desc = line.split(" ", 2)
            ours[current] = (desc, int(offset))

    accept_agree = checked = checked_agree = 0
    problems = []
    for i, (name, data) in enumerate(cases):
        src = Source(data)
        theirs = tokenizer_rejects(src)
        mine = ours[i]
        if theirs != (mine is not None):
            problems.append("%s: CPython %s, ours %s" % (name, "rejects" if theirs else "accepts", mine))
            continue
        accept_agree += 1
        if mine is None:
            continue
        if re.match(rb"([^\n]*\n)?[ \t\f]*#.*coding[:=]", data) and b"utf-8" not in data[:200].lower():
            continue  # CPython decodes by the cookie; we read UTF-8 only
        err = compile_error(src, data)
        if err is None:
            continue  # a grammar error comes first in CPython: nothing to compare
        msg, offset, lineno, byte_offsets = err
        if re.search(r"was never closed", msg) and mine[0] in (
                "unexpected character after line continuation character", "unexpected EOF while parsing"):
            # A grammar error came first; reading on, CPython met this lexical error with a
            # bracket open on an earlier line and named the bracket instead. The parser's
            # concern, not the tokenizer's.
            continue
        checked += 1
        want = expected_descriptions(msg) or [msg]
        if mine[0] in want and (offset is None or offset == mine[1] or
                                (re.search(BYTE_COLUMN, msg) and mine[1] in byte_offsets) or
                                (re.search(SAME_LINE_ONLY, msg) and src.line_of(mine[1]) == lineno)):
            checked_agree += 1
        else:
            problems.append("%s: CPython %r at %s, ours %r at %d" % (name, msg, offset, mine[0], mine[1]))

    print("cases: %d (%d snippets, %d strings of CPython's test suites, %d mutants, %d random)"
          % (len(cases), len(SNIPPETS), len(suites), len(cases) - len(SNIPPETS) - len(suites) - len(randoms),
             len(randoms)))
    print("acceptance agrees: %d/%d" % (accept_agree, len(cases)))
    print("lexical errors with the same description and offset: %d/%d" % (checked_agree, checked))
    for p in problems[: args.show]:
        print("  " + p)
    if len(problems) > args.show:
        print("  ... and %d more" % (len(problems) - args.show))
    return 0 if not problems else 1


if __name__ == "__main__":
    sys.exit(main())
