t = (1, 2)
u = ((a), (b,), ())
v = (  # a comment inside
    x
)
w = 1, (2)
f((y for y in z))
g(y for y in z)
s[1:2, ::3, (4)]
s[*a, b]
(p), q = r
[(m) for (n) in o if (n)]
del (a), [b]
for (i, j) in k: pass
with (open(a) as b, open(c) as d): pass
with (x): pass
