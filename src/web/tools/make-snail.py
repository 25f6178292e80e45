#!/usr/bin/env python3
"""Draws the editor's decorative plate, snail.png (472 x 876, RGBA).

A natural-history style plate: one snail shell seen from above (the coiled spire) and the
same shell seen from below (umbilicus and aperture), on a cream card with a ruled border.
Everything outside the card is transparent. Only the standard library is used, so the
picture can be redrawn anywhere:

    python3 src/web/tools/make-snail.py src/web/snail.png
"""

import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 472, 876

CARD_INSET = 6.0
CARD_RADIUS = 26.0
CREAM = (243, 231, 207)
INK = (92, 64, 51)

SHELL_DARK = (74, 44, 24)
SHELL_MID = (150, 98, 56)
SHELL_LIGHT = (226, 196, 150)
BAND = (96, 56, 30)

TURNS = 4.6
GROWTH_PER_TURN = 1.85
K = math.log(GROWTH_PER_TURN) / (2.0 * math.pi)
THETA_MAX = 2.0 * math.pi * TURNS


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def smoothstep(edge0, edge1, x):
    t = min(1.0, max(0.0, (x - edge0) / (edge1 - edge0)))
    return t * t * (3.0 - 2.0 * t)


def paper_grain(x, y):
    """Deterministic fine grain so the card does not look flat."""
    h = (int(x) * 73856093) ^ (int(y) * 19349663)
    h = (h ^ (h >> 13)) * 1274126177
    return ((h >> 8) & 0xFF) / 255.0 - 0.5


def rounded_rect_distance(x, y):
    """Signed distance to the card outline (negative inside)."""
    cx, cy = WIDTH / 2.0, HEIGHT / 2.0
    hx = WIDTH / 2.0 - CARD_INSET - CARD_RADIUS
    hy = HEIGHT / 2.0 - CARD_INSET - CARD_RADIUS
    qx = abs(x - cx) - hx
    qy = abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - CARD_RADIUS


def card_colour(x, y):
    d = rounded_rect_distance(x, y)
    alpha = 1.0 - smoothstep(-1.0, 1.0, d)
    if alpha <= 0.0:
        return (0.0, 0.0, 0.0), 0.0

    # Aged edge: the card darkens a little towards its rim.
    age = smoothstep(-40.0, 0.0, d) * 0.18
    colour = mix(CREAM, (205, 180, 140), age)
    grain = paper_grain(x, y) * 6.0
    colour = tuple(c + grain for c in colour)

    # Ruled double border of a plate.
    for offset, width in ((-16.0, 1.6), (-21.0, 0.8)):
        line = 1.0 - smoothstep(width * 0.5, width * 0.5 + 0.8, abs(d - offset))
        colour = mix(colour, INK, line * 0.8)

    return colour, alpha


def spiral_position(dx, dy, radius, mirror):
    """Where a point lies on a logarithmic coil of the given outer radius.

    Returns (whorl_fraction, coil_angle, inside) where whorl_fraction runs from 0 at the
    inner suture to 1 at the outer one and coil_angle is the angle along the coil."""
    if mirror:
        dx = -dx
    r = math.hypot(dx, dy)
    a = radius / math.exp(K * THETA_MAX)
    if r < 1e-6:
        return 0.5, 0.0, True
    phi = math.atan2(dy, dx) % (2.0 * math.pi)
    t = math.log(r / a) / K
    turns = (t - phi) / (2.0 * math.pi)
    n = math.floor(turns)
    u = turns - n
    theta_inner = phi + 2.0 * math.pi * n
    inside = theta_inner + 2.0 * math.pi <= THETA_MAX
    return u, theta_inner + u * 2.0 * math.pi, inside


def shell_shade(u, theta, light_bias):
    """Colour of the shell surface at a point of a whorl."""
    roundness = math.sin(math.pi * u) ** 0.55
    highlight = math.exp(-((u - light_bias) ** 2) / 0.02) * 0.35
    colour = mix(SHELL_DARK, SHELL_MID, roundness)
    colour = mix(colour, SHELL_LIGHT, min(1.0, roundness * 0.45 + highlight))

    # Zig-zag flame markings that follow the growth of the shell.
    flame = math.sin(theta * 7.0 + math.sin(u * 9.0) * 1.6)
    if flame > 0.55:
        colour = mix(colour, BAND, 0.45 * smoothstep(0.55, 0.8, flame))

    # The spiral colour band.
    band = 1.0 - smoothstep(0.04, 0.08, abs(u - 0.62))
    colour = mix(colour, BAND, band * 0.65)

    # Fine growth lines across the whorl.
    growth = 0.93 + 0.07 * math.sin(theta * 70.0)
    colour = tuple(c * growth for c in colour)

    # Sutures drawn as ink lines.
    suture = 1.0 - smoothstep(0.0, 0.045, min(u, 1.0 - u))
    return mix(colour, SHELL_DARK, suture * 0.85)


def top_view(x, y, cx, cy, radius):
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r > radius * 1.02:
        return None
    u, theta, inside = spiral_position(dx, dy, radius, mirror=False)
    if not inside:
        return None
    if r < radius * 0.035:
        return mix(SHELL_DARK, SHELL_MID, r / (radius * 0.035))
    return shell_shade(u, theta, 0.35)


def bottom_view(x, y, cx, cy, radius):
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    if r > radius * 1.02:
        return None

    # Aperture: the mouth of the shell, an oval with a pale lip and a dark throat.
    ax, ay = cx + radius * 0.45, cy + radius * 0.42
    ex, ey = (x - ax) / (radius * 0.42), (y - ay) / (radius * 0.34)
    rot = math.radians(-28.0)
    qx = ex * math.cos(rot) - ey * math.sin(rot)
    qy = ex * math.sin(rot) + ey * math.cos(rot)
    e = math.hypot(qx, qy)
    if e < 1.0:
        if e > 0.84:
            return mix((236, 214, 180), (200, 168, 128), (e - 0.84) / 0.16)
        depth = e / 0.84
        return mix((38, 22, 12), (112, 70, 40), depth ** 1.5)

    u, theta, inside = spiral_position(dx, dy, radius, mirror=True)
    if not inside:
        return None

    # Umbilicus: a funnel into the centre of the coil.
    if r < radius * 0.24:
        depth = r / (radius * 0.24)
        colour = mix((44, 26, 14), SHELL_MID, depth ** 1.8)
        ring = 1.0 - smoothstep(0.0, 0.05, abs(depth - 0.55))
        return mix(colour, SHELL_DARK, ring * 0.6)

    colour = shell_shade(u, theta, 0.6)
    # The base is paler and smoother than the spire.
    return mix(colour, SHELL_LIGHT, 0.18)


def shadow_alpha(x, y, cx, cy, radius):
    """Soft shadow cast down and to the right of a shell."""
    d = math.hypot((x - cx - 10.0) / (radius * 1.08), (y - cy - 14.0) / (radius * 1.02))
    return 0.28 * (1.0 - smoothstep(0.78, 1.0, d))


FIGURES = (
    (236.0, 250.0, 176.0, top_view),
    (236.0, 636.0, 168.0, bottom_view),
)


def sample(x, y):
    colour, alpha = card_colour(x, y)
    if alpha <= 0.0:
        return (0.0, 0.0, 0.0, 0.0)
    for cx, cy, radius, view in FIGURES:
        s = shadow_alpha(x, y, cx, cy, radius)
        if s > 0.0:
            colour = mix(colour, (120, 96, 70), s)
    for cx, cy, radius, view in FIGURES:
        shell = view(x, y, cx, cy, radius)
        if shell is not None:
            colour = shell
    return (colour[0], colour[1], colour[2], alpha)


def near_figure(x, y):
    return any(math.hypot(x - cx, y - cy) < radius * 1.1 for cx, cy, radius, _ in FIGURES)


def render():
    rows = []
    offsets = ((0.25, 0.25), (0.75, 0.25), (0.25, 0.75), (0.75, 0.75))
    for y in range(HEIGHT):
        row = bytearray([0])  # filter type: none
        for x in range(WIDTH):
            if near_figure(x + 0.5, y + 0.5):
                samples = [sample(x + ox, y + oy) for ox, oy in offsets]
            else:
                samples = [sample(x + 0.5, y + 0.5)]
            a = sum(s[3] for s in samples) / len(samples)
            if a > 0.0:
                rgb = [sum(s[i] * s[3] for s in samples) / (a * len(samples)) for i in range(3)]
            else:
                rgb = [0.0, 0.0, 0.0]
            row.extend(max(0, min(255, int(round(c)))) for c in rgb)
            row.append(max(0, min(255, int(round(a * 255.0)))))
        rows.append(bytes(row))
    return b"".join(rows)


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, pixels):
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(png_chunk(b"IHDR", header))
        f.write(png_chunk(b"IDAT", zlib.compress(pixels, 9)))
        f.write(png_chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "snail.png"
    write_png(out, render())


if __name__ == "__main__":
    main()
