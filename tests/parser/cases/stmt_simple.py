x = y = z
a, *b = c = yield d
(p): int
q: int = *r, s
t.u: list[int] = []
v[0]: int
w += 1; w -= 1; w *= 1; w @= 1; w /= 1; w //= 1; w %= 1
w **= 1; w >>= 1; w <<= 1; w &= 1; w ^= 1; w |= yield
(w) += 1
del a, (b), [c, d], (e, f), g.h, i[j],
del (k)
import a.b.c as d, e
import f . g
from . import *
from ..h import (i as j, k,)
from ... import l
from .... m . n import o
global g1, g2
assert a, b
raise
raise E from F
pass; pass;
yield
yield from x
type T = int
type L[T: int, *Ts, **P] = list[T]
type = 1
match = case = _ = 1
x
