match command.split():
    case [action]:
        pass
    case [action, obj, *rest] if obj:
        pass
    case (), [], (a,), (*_, b):
        pass
    case -1 | 1.5 | -2 + 3j | 4 - 5j | "s" "t" | b"u" | None | True | False:
        pass
    case a.b | a.b.c | _:
        pass
    case {1: x, "k": y, a.b: z, None: w, -1: v, **rest}:
        pass
    case {}:
        pass
    case Point(0, y=0) | mod.Point(x, y,) | C():
        pass
    case (x | y) as z:
        pass
    case [x as y, (1 | 2) as z]:
        pass
    case f"{x}":
        pass
    case x, *_,:
        pass
    case _:
        pass

match *a, b:
    case 1: pass

match x,:
    case 1: pass

match (x):
    case 1: pass

match -x:
    case 1: pass

match(x)
match[x]: int = 1
match.y = match(x)
match = case
match match:
    case case: pass
