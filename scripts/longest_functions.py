#!/usr/bin/env python3
"""The longest functions of the C++ sources, by lines from the opening line to the closing brace.

A reading by braces, not a compiler's: a brace block counts as a function body when the
text before it, back to the last `;`, `{` or `}`, ends in a parameter list (with any
qualifiers, a trailing return type or a constructor's initialisers) and is not a control
statement, a lambda or a type. Lambdas and blocks inside a function count toward it.

Usage: scripts/longest_functions.py [--top N] [DIR...]     (default: src, N 20)
"""

import argparse
import pathlib
import re

CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype",
           "static_assert", "requires", "noexcept"}


def strip(text):
    """The text with comments, string and character literals blanked, lines kept."""
    out, i, n = [], 0, len(text)
    pattern = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(]*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
    last = 0
    for m in pattern.finditer(text):
        out.append(text[last:m.start()])
        out.append(re.sub(r"[^\n]", " ", m.group(0)))
        last = m.end()
    out.append(text[last:])
    return "".join(out)


def functions(path):
    text = strip(path.read_text(errors="replace"))
    stack = []  # (is_function, name, start_line)
    found = []
    head_start = 0
    line = 1
    for i, c in enumerate(text):
        if c == "\n":
            line += 1
        elif c in ";":
            head_start = i + 1
        elif c == "{":
            head = text[head_start:i]
            in_function = any(kind for kind, _, _ in stack)
            name = None
            if not in_function:
                flat = " ".join(head.split())
                flat = re.sub(r"\)(\s*(?:noexcept\s*)?)(?<!:):(?!:).*$", ")", flat)  # a constructor's initialisers
                m = re.search(r"([~\w:<>]+)\s*\((?:[^()]|\([^()]*\))*\)\s*(?:const|noexcept|override|final|&|&&|->[^{]*|\s)*$", flat)
                if m and m.group(1).split("::")[-1] not in CONTROL and not re.search(r"\b(class|struct|union|enum|namespace)\b[^()]*$", flat.split("(")[0]):
                    name = m.group(1)
            stack.append((name is not None, name, head_start_line(text, head_start, line)))
            head_start = i + 1
        elif c == "}":
            if stack:
                is_function, name, start = stack.pop()
                if is_function:
                    found.append((line - start + 1, name, f"{path}:{start}"))
            head_start = i + 1
    return found


def head_start_line(text, start, line_of_brace):
    # The first non-blank line of the head.
    while start < len(text) and text[start] in " \t\n":
        start += 1
    return text.count("\n", 0, start) + 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--top", type=int, default=20)
    parser.add_argument("dirs", nargs="*", default=["src"])
    args = parser.parse_args()
    found = []
    for d in args.dirs:
        for path in sorted(pathlib.Path(d).rglob("*")):
            if path.suffix in (".cpp", ".h") and not path.name.endswith("_test.cpp"):
                found += functions(path)
    found.sort(key=lambda f: -f[0])
    for length, name, where in found[: args.top]:
        print(f"{length:5d}  {name}  {where}")


if __name__ == "__main__":
    main()
