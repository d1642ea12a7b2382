import a.b.c as d, e
from . import (x as y, z,)
from ...pkg.mod import *
global g
x: int
x.y: list[int] = []
(z): int = 1
a += 1; b @= c
assert a, "msg"
raise E from None
try:
    pass
except* (A, B) as e:
    pass
else:
    pass
finally:
    pass
while x:
    break
else:
    continue
async def f():
    async for i in j: await k
    async with l as m, n: yield
    return [i async for i in j if await i]
type Alias[T: (int, str), *Ts, **P] = dict[T, P]
match command.split():
    case [action, *rest] if rest:
        pass
    case {"k": 1, **kw} | Point(x=0, y=_) | -1 | 1 + 2j | None as c:
        pass
    case _:
        pass
lambda a, *, b=1, **c: (yield)
x = [*a, *b] if (n := 10) > 5 else {**c, 'd': not e}
