x = (1,
     2)
s = """a
b"""def f():
    return \
        x
y = 3