# Every expression field of every node kind holds `[lambda: g(1, 2)]`: a display, a
# lambda and a call with two arguments, which every walk acts at. No walk may pass over
# any of these fields as holding nothing for it.
import a.b as c
from .d import e, f as g


@[lambda: g(1, 2)]
def h[T: [lambda: g(1, 2)], *Ts, **P](
    i: [lambda: g(1, 2)] = [lambda: g(1, 2)],
    /,
    j: [lambda: g(1, 2)] = [lambda: g(1, 2)],
    *k: [lambda: g(1, 2)],
    l: [lambda: g(1, 2)] = [lambda: g(1, 2)],
    **m: [lambda: g(1, 2)],
) -> [lambda: g(1, 2)]:
    global n
    yield [lambda: g(1, 2)]
    yield from [lambda: g(1, 2)]
    return [lambda: g(1, 2)]


@[lambda: g(1, 2)]
class C[T: [lambda: g(1, 2)]]([lambda: g(1, 2)], *[lambda: g(1, 2)], k=[lambda: g(1, 2)], **[lambda: g(1, 2)]):
    [lambda: g(1, 2)]


@[lambda: g(1, 2)]
async def o(p=[lambda: g(1, 2)]):
    async for [lambda: g(1, 2)][0] in [lambda: g(1, 2)]:
        await [lambda: g(1, 2)]
    async with [lambda: g(1, 2)] as [lambda: g(1, 2)][0]:
        pass
    def q():
        nonlocal p


type A[T: [lambda: g(1, 2)]] = [lambda: g(1, 2)]
del [lambda: g(1, 2)][[lambda: g(1, 2)]]
[lambda: g(1, 2)][0] = [lambda: g(1, 2)][0] = [lambda: g(1, 2)]
[lambda: g(1, 2)][0] += [lambda: g(1, 2)]
[lambda: g(1, 2)][0]: [lambda: g(1, 2)] = [lambda: g(1, 2)]
for [lambda: g(1, 2)][0] in [lambda: g(1, 2)]:
    break
else:
    [lambda: g(1, 2)]
while [lambda: g(1, 2)]:
    continue
else:
    [lambda: g(1, 2)]
if [lambda: g(1, 2)]:
    [lambda: g(1, 2)]
elif [lambda: g(1, 2)]:
    [lambda: g(1, 2)]
else:
    [lambda: g(1, 2)]
with [lambda: g(1, 2)] as [lambda: g(1, 2)][0], [lambda: g(1, 2)]:
    [lambda: g(1, 2)]
match [lambda: g(1, 2)]:
    case [1, *r, {"k": None, **s}, t.u(1, v=True)] as w if [lambda: g(1, 2)]:
        [lambda: g(1, 2)]
    case 1 | 2:
        pass
try:
    [lambda: g(1, 2)]
except [lambda: g(1, 2)] as x:
    [lambda: g(1, 2)]
else:
    [lambda: g(1, 2)]
finally:
    [lambda: g(1, 2)]
try:
    [lambda: g(1, 2)]
except* [lambda: g(1, 2)]:
    [lambda: g(1, 2)]
raise [lambda: g(1, 2)] from [lambda: g(1, 2)]
assert [lambda: g(1, 2)], [lambda: g(1, 2)]

[lambda: g(1, 2)] and [lambda: g(1, 2)] or [lambda: g(1, 2)]
(y := [lambda: g(1, 2)])
[lambda: g(1, 2)] + [lambda: g(1, 2)]
-[lambda: g(1, 2)]
lambda z=[lambda: g(1, 2)], *, zz=[lambda: g(1, 2)]: [lambda: g(1, 2)]
[lambda: g(1, 2)] if [lambda: g(1, 2)] else [lambda: g(1, 2)]
{[lambda: g(1, 2)]: [lambda: g(1, 2)], **[lambda: g(1, 2)]}
{[lambda: g(1, 2)], [lambda: g(1, 2)]}
[[lambda: g(1, 2)] for [lambda: g(1, 2)][0] in [lambda: g(1, 2)] if [lambda: g(1, 2)]]
{[lambda: g(1, 2)] for [lambda: g(1, 2)][0] in [lambda: g(1, 2)] if [lambda: g(1, 2)]}
{[lambda: g(1, 2)]: [lambda: g(1, 2)] for [lambda: g(1, 2)][0] in [lambda: g(1, 2)]}
([lambda: g(1, 2)] for [lambda: g(1, 2)][0] in [lambda: g(1, 2)])
[lambda: g(1, 2)] < [lambda: g(1, 2)] in [lambda: g(1, 2)]
[lambda: g(1, 2)]([lambda: g(1, 2)], *[lambda: g(1, 2)], k=[lambda: g(1, 2)], **[lambda: g(1, 2)])
f"{[lambda: g(1, 2)]!r:>{[lambda: g(1, 2)]}}"
[lambda: g(1, 2)].attribute
[lambda: g(1, 2)][[lambda: g(1, 2)]:[lambda: g(1, 2)]:[lambda: g(1, 2)]]
([lambda: g(1, 2)], *[lambda: g(1, 2)])
