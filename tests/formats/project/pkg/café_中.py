# Findings of every rule, multi-byte text in the path and in messages, tabs.
msg = "café"


def étape(a, *, z, b):
	x = call(a,
	         b)

	return x


values = ["été", 1]
numbers = [3, 2]
words = ["中", "b", "a"]


class K:
    x = 1

    y = 2
