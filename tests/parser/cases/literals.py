ints = [0, 00, 1_000, 0x_ff, 0o17, 0b1010, 18446744073709551615, 18446744073709551616, 0xffff_ffff_ffff_ffff_ffff]
floats = [1.5, 1e16, 1e-5, 0.1, 1_0.0_1e1_0, 1e400, 3.14j, 10J, 0e0, .5, 5.]
strs = ['\x41\u00e9\U0001F600\N{BULLET}\0\777\a\b\f\n\r\t\v\q', r'\n', b'\xff\\', "\ud800"]
consts = [None, True, False, ...]
cat = "a" 'b' """c""" '''d'''
