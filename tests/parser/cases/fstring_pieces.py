# f-string pieces as CPython 3.12's `ast` keeps them: the text of self-documenting fields
# (comments cut, CR LF read as LF), empty text around nested fields of a format spec,
# and adjacent text pieces of a concatenation folded into one Constant.
a = f"{x:{y}}", f"{x:a{y}b{z}}", f"{x:{y}{z}}", f"{x:}", f"{x!r:}"
b = f"{x:{{}}}", f"{x:a{{}}}", f"{x:{y}{{}}}", f"{x:{ {}}}"
c = f"{x=}", f"{x = }", f"{x=!s}", f"{x=:>4}", f"{x = !a:{w}}"
d = f"""{x # comment
  = }""", f"""{"#" = }"""
e = f"a{x}b" "c" f"{y=}" "" f"", "" f"{z}" ""
f = u"u" f"{x}", f"{x}" u"u", f"", f"{{}}{x}}}", f"\{x}", rf"\{x}\n"
g = f"{f"{x!r}"}", f"{x:{f"{y}"}}", f"{a, b}", f"{*a,}", f"{yield}", f"{x:=1}"
h = f"""{x
=}"""
