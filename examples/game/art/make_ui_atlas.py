#!/usr/bin/env python3
"""Draws the sample game's interface atlas (content/atlas/ui.png) and writes its rectangles (ui.json).

Run it again after changing a sprite here: python3 examples/game/art/make_ui_atlas.py
Shapes are drawn from signed distances, so their edges are smooth at any size; the output is the same on
every machine (no randomness, no fonts).
"""
import json
import math
import os
import struct
import zlib

W, H = 256, 256
pixels = [[(0, 0, 0, 0) for _ in range(W)] for _ in range(H)]  # rows from the top
sprites = []


def blend(x, y, color, alpha):
    if alpha <= 0 or not (0 <= x < W and 0 <= y < H):
        return
    r, g, b, a = color
    a = a / 255.0 * min(alpha, 1.0)
    dr, dg, db, da = pixels[y][x]
    da /= 255.0
    out_a = a + da * (1 - a)
    if out_a <= 0:
        return
    mix = lambda s, d: (s * a + d * da * (1 - a)) / out_a
    pixels[y][x] = (round(mix(r, dr)), round(mix(g, dg)), round(mix(b, db)), round(out_a * 255))


def rounded_box_distance(px, py, x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0), max(qy, 0))
    return outside + min(max(qx, qy), 0) - radius


def lerp(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(len(a)))


def fill_rounded(x0, y0, x1, y1, radius, color_at, inset=0.0):
    for y in range(int(y0), int(math.ceil(y1))):
        for x in range(int(x0), int(math.ceil(x1))):
            d = rounded_box_distance(x + 0.5, y + 0.5, x0 + inset, y0 + inset, x1 - inset, y1 - inset, radius - inset)
            cover = max(0.0, min(1.0, 0.5 - d))
            if cover > 0:
                blend(x, y, color_at(x, y), cover)


def add_sprite(name, x, y, w, h, border=None):
    entry = {"name": name, "x": x, "y": H - (y + h), "width": w, "height": h}
    if border:
        entry["border"] = [border] * 4
    sprites.append(entry)


def button(name, x, y, top, bottom, edge):
    size, radius = 64, 18
    # A darker base a few pixels below the face gives the button its depth.
    fill_rounded(x + 1, y + 5, x + size - 1, y + size - 1, radius, lambda px, py: edge)
    face = lambda px, py: lerp(top, bottom, (py - y - 1) / (size - 8))
    fill_rounded(x + 1, y + 1, x + size - 1, y + size - 5, radius, lambda px, py: edge)
    fill_rounded(x + 1, y + 1, x + size - 1, y + size - 5, radius, face, inset=2.5)
    # A soft highlight along the top.
    fill_rounded(x + 6, y + 4, x + size - 6, y + 12, 4, lambda px, py: (255, 255, 255, 60))
    add_sprite(name, x, y, size, size, 22)


button("button_green", 0, 0, (120, 214, 96, 255), (46, 146, 60, 255), (24, 84, 36, 255))
button("button_red", 64, 0, (240, 112, 104, 255), (184, 48, 56, 255), (110, 24, 32, 255))
button("button_blue", 128, 0, (110, 160, 250, 255), (46, 86, 200, 255), (24, 44, 120, 255))
button("button_orange", 192, 0, (255, 202, 90, 255), (232, 130, 30, 255), (140, 70, 16, 255))

# The panel windows sit on: deep blue glass with a light rim.
fill_rounded(0, 64, 64, 128, 20, lambda px, py: (120, 160, 240, 255))
fill_rounded(0, 64, 64, 128, 20, lambda px, py: lerp((34, 46, 92, 245), (18, 24, 52, 245), (py - 64) / 64), inset=3)
add_sprite("panel_blue", 0, 64, 64, 64, 24)

# A gold coin: rim, face, an embossed ring and a shine.
cx, cy = 96, 96
for y in range(64, 128):
    for x in range(64, 128):
        d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
        blend(x, y, (150, 92, 10, 255), max(0.0, min(1.0, 30.5 - d)))
        blend(x, y, lerp((255, 230, 120, 255), (230, 160, 30, 255), (y - 64) / 64), max(0.0, min(1.0, 27.0 - d)))
        ring = abs(d - 19.0)
        blend(x, y, (190, 120, 20, 255), max(0.0, min(1.0, 1.6 - ring)))
        shine = math.hypot(x + 0.5 - (cx - 9), y + 0.5 - (cy - 10))
        blend(x, y, (255, 255, 230, 140), max(0.0, min(1.0, 7.0 - shine)))
add_sprite("coin", 64, 64, 64, 64)

# The progress bar: a dark track and a warm fill.
fill_rounded(128, 64, 160, 96, 12, lambda px, py: (70, 80, 120, 255))
fill_rounded(128, 64, 160, 96, 12, lambda px, py: (12, 14, 30, 255), inset=2)
add_sprite("bar_track", 128, 64, 32, 32, 14)
fill_rounded(160, 64, 192, 96, 12, lambda px, py: lerp((255, 214, 90, 255), (240, 120, 30, 255), (py - 64) / 32))
fill_rounded(164, 67, 188, 73, 3, lambda px, py: (255, 255, 255, 90))
add_sprite("bar_fill", 160, 64, 32, 32, 14)

# The screens' background: a night-sky gradient with a soft glow high in the middle.
for y in range(128, 256):
    for x in range(192, 256):
        t = (y - 128) / 127
        base = lerp((52, 40, 110, 255), (10, 14, 36, 255), t)
        glow = max(0.0, 1.0 - math.hypot((x - 224) / 40, (y - 160) / 50))
        pixels[y][x] = lerp(base, (120, 90, 200, 255), glow * 0.35)
add_sprite("background", 192, 128, 64, 128)

# A star for titles.
cx, cy, outer, inner = 144, 112, 14.5, 6.2
points = []
for k in range(10):
    angle = -math.pi / 2 + k * math.pi / 5
    rad = outer if k % 2 == 0 else inner
    points.append((cx + rad * math.cos(angle), cy + rad * math.sin(angle)))


def inside_star(px, py):
    hit = False
    for i in range(len(points)):
        (ax, ay), (bx, by) = points[i], points[(i + 1) % len(points)]
        if (ay > py) != (by > py) and px < ax + (py - ay) * (bx - ax) / (by - ay):
            hit = not hit
    return hit


for y in range(96, 128):
    for x in range(128, 160):
        cover = sum(inside_star(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4)) / 16
        blend(x, y, (255, 214, 80, 255), cover)
add_sprite("star", 128, 96, 32, 32)


def write_png(path):
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


here = os.path.dirname(os.path.abspath(__file__))
atlas_dir = os.path.join(here, "..", "content", "atlas")
write_png(os.path.join(atlas_dir, "ui.png"))
with open(os.path.join(atlas_dir, "ui.json"), "w") as f:
    f.write('{\n  "texture": "Atlas/ui.png",\n  "pixelsPerUnit": 100,\n  "sprites": [\n')
    f.write(",\n".join("    " + json.dumps(s) for s in sprites))
    f.write("\n  ]\n}\n")
