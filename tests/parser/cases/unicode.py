café = "naïve"
ﬁle = 1
𝔘nicode = café + ﬁle
s = "😀" + 'ü'[0]
class Ω: pass
