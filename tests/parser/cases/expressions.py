# Operator precedence and the ranges CPython gives composite nodes: from the first token
# the rule consumed to the last, parentheses included where they are the node's own.
a = -2 ** -1 ** c
b = (x) + y * (z) - ~w @ v // u % t
c = p | q ^ r & s << 1 >> 2
d = not x == y < z <= w != v > u >= t is s is not r in q not in p
e = x or y and not z or (w and v)
f = x if y else z if w else (v)
g = lambda: 0, lambda x, /, y=1, *a, z, **k: (x, y)
h = (yield), (yield from it), await_ if x else y
i = (x := 1), [y := 2, 3], {z := 4}, f(w := 5), s[q := 6]
j = (), (1,), (1, 2,), [], [1, *a,], {1, *a}, {}, {1: 2, **m, 3: 4,}
k = 1, 2,
l = *a, *b
m = [x for x in y if p if q for z in x], {x for x, in y}, {k: v for (k, v) in m}
n = (x for x in y), f(x for x in y), f((x for x in y), z)
o = [x async for x in y], (await x async for x in y)
p = s[1:2, ::3, :, 4:], s[()], s[1,], s[*a], s[*a, 1:2], s[...]
q = f(a, *b, c=1, *d, **e, g=2)(h)[i].j.k
r = (a).b, (a)(b), (a)[b], (a)
s = "a" 'b' """c""", b"x" rb"y", u"u" "v", "" ""
t = x.y.z, (x).y, x[y][z]
del a, (b), [c, d], e.f, g[h],
del (a, b)
(a), [b, *c], (d, (e,)) = *f, = g
for (x, [y, *z]) in w: pass
for x, in y: pass
with a as (b, c), d as e.f: pass
x[y], z.w = v
print(*a or b, **c or d)
