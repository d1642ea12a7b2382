name = "world"
a = f"hello {name}!"
b = f"{name!r:>{width}} and {name=}"
c = f'{"nested" + f"{name:{'x'}}"}'
d = f"{x:{y}.{z}f}" "plain" f"{w!s}"
e = f"""multi
{line
 + 1}
end"""
f = rb"raw\bytes" b"more"
g = f"{{literal}} {value:%Y-%m-%d}"
h = f"{a}{b}" u"tail"
i = f"{'é'}ü{x}"
j = f"{x = !r:^10}"
