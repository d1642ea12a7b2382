def run(items):
    ratio = ["50%", "100%"]
    return format(ratio, items)
