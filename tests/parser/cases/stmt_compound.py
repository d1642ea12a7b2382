if a: b;
elif c:
    d
elif e: pass
else:
    f

while x:
    pass
else: y


@dec
@dec.attr(1)
@(lambda f: f)
async def g[T](a, b=1, /, c=2, *args: *Ts, d, e=3, **kw: int) -> T:
    async for x, in y:
        break
    else:
        continue
    async with a as b, c:
        return
    return x, *y


def h(*, a, b=1): pass
def i(a, /): pass
def j(a, /, *b): nonlocal a
lambda: 0
lambda a, /, b=1, *c, d=2, e, **f: 0


@dec
class C(Base, *bases, metaclass=M, **kw):
    x: int = 1

    class D[T: (int, str)]: pass


for (i, j) in k: pass
for l, *m in n, o,:
    pass

with (a, b): pass
with (a, b) as c: pass
with (a as b, c as d,): pass
with (yield): pass
with (a): pass
with a as (b, c), d as e[0]: pass
with (a, b) as c, d: pass

try:
    pass
except E as e:
    pass
except (F, G):
    pass
except:
    pass
else:
    pass
finally:
    pass

try: pass
finally: pass

try:
    pass
except* E as e:
    pass
except *F:
    pass
