#!/usr/bin/env python3
"""Fits the odd polynomials behind the bell kernel's sine: sin(2 pi r) ~ r * P(r^2) for
|r| <= 1/4, P of the given degree in r^2, minimising the largest absolute error (Remez exchange,
standard library only). Prints the coefficients from the highest power down and the error bound.

    python3 src/synth/tools/fit-sine.py 4     # r * P(r^2), P of degree 4: an odd degree-9 sine
"""

import math
import sys


def solve(matrix, rhs):
    n = len(rhs)
    a = [row[:] + [value] for row, value in zip(matrix, rhs)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        for r in range(n):
            if r != col:
                f = a[r][col] / a[col][col]
                for c in range(col, n + 1):
                    a[r][c] -= f * a[col][c]
    return [a[r][n] / a[r][r] for r in range(n)]


def fit(degree, top=0.25, iterations=30, grid=20000):
    # In s = r^2 the error is sqrt(s) * (g(s) - P(s)) with g(s) = sin(2 pi sqrt(s)) / sqrt(s).
    def target(s):
        r = math.sqrt(s)
        return 2.0 * math.pi if r == 0.0 else math.sin(2.0 * math.pi * r) / r

    def weight(s):
        return math.sqrt(s)

    s_max = top * top
    n = degree + 1
    # Chebyshev-like start for the n + 1 reference points.
    points = [s_max * (1 - math.cos(math.pi * (i + 0.5) / (n + 1))) / 2 for i in range(n + 1)]
    coefficients = [0.0] * n
    for _ in range(iterations):
        rows = [[s ** j for j in range(n)] + [(-1) ** i / weight(s)] for i, s in enumerate(points)]
        solution = solve(rows, [target(s) for s in points])
        coefficients = solution[:n]

        def error(s):
            return weight(s) * (target(s) - sum(c * s ** j for j, c in enumerate(coefficients)))

        xs = [s_max * (k + 0.5) / grid for k in range(grid)]
        es = [error(s) for s in xs]
        # One extremum per sign run.
        extrema, run = [], [0]
        for k in range(1, grid):
            if (es[k] > 0) == (es[run[0]] > 0):
                run.append(k)
            else:
                extrema.append(max(run, key=lambda q: abs(es[q])))
                run = [k]
        extrema.append(max(run, key=lambda q: abs(es[q])))
        while len(extrema) > n + 1:
            smallest = min(range(len(extrema)), key=lambda q: abs(es[extrema[q]]))
            extrema.pop(0 if smallest == 0 else (len(extrema) - 1 if smallest == len(extrema) - 1 else smallest))
        if len(extrema) == n + 1:
            points = [xs[q] for q in extrema]
    worst = max(abs(error(s_max * k / grid)) for k in range(grid + 1))
    return coefficients, worst


if __name__ == "__main__":
    degree = int(sys.argv[1]) if len(sys.argv) > 1 else 4
    coefficients, worst = fit(degree)
    for c in reversed(coefficients):
        print(repr(c))
    print("largest absolute error", worst)
