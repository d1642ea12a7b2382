@first
@second.attr(1, key=2)
@(lambda f: f)
@x[0] if y else z
def plain(a, /, b=1, *args, c, d=2, **kw) -> int:
    return a


@dataclass
class Point(Base, metaclass=Meta):
    @property
    async def value(self): ...

    @  spaced  # a comment between decorator and def
    def other(self): pass
