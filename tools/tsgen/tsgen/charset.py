"""Character sets as sorted tuples of inclusive (low, high) code point ranges."""

MAX_CHAR = 0x10FFFF


def normalize(ranges):
    rs = sorted(ranges)
    out = []
    for lo, hi in rs:
        if lo > hi:
            continue
        if out and lo <= out[-1][1] + 1:
            if hi > out[-1][1]:
                out[-1] = (out[-1][0], hi)
        else:
            out.append((lo, hi))
    return tuple(out)


def union(a, b):
    return normalize(a + b)


def negate(a):
    out = []
    prev = 0
    for lo, hi in a:
        if lo > prev:
            out.append((prev, lo - 1))
        prev = hi + 1
    if prev <= MAX_CHAR:
        out.append((prev, MAX_CHAR))
    return tuple(out)


def difference(a, b):
    return intersect(a, negate(b))


def intersect(a, b):
    out = []
    i = j = 0
    while i < len(a) and j < len(b):
        lo = max(a[i][0], b[j][0])
        hi = min(a[i][1], b[j][1])
        if lo <= hi:
            out.append((lo, hi))
        if a[i][1] < b[j][1]:
            i += 1
        else:
            j += 1
    return tuple(out)


def intersects(a, b):
    i = j = 0
    while i < len(a) and j < len(b):
        if max(a[i][0], b[j][0]) <= min(a[i][1], b[j][1]):
            return True
        if a[i][1] < b[j][1]:
            i += 1
        else:
            j += 1
    return False


def contains(a, c):
    for lo, hi in a:
        if lo <= c <= hi:
            return True
        if lo > c:
            return False
    return False


def chars(a):
    for lo, hi in a:
        for c in range(lo, hi + 1):
            yield c


def size(a):
    return sum(hi - lo + 1 for lo, hi in a)
