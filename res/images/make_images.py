#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws Vexlor's tool-bar strip and icons and writes them as PNG files here.

Run it after changing a drawing; the PNG files are committed."""
import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent


class Image:
    """A picture drawn in units of `scale` pixels: scale 2 draws the same
    picture for a high-density screen, with finer lines and curves."""

    def __init__(self, w, h, fill=(0, 0, 0, 0), scale=1):
        self.scale = scale
        self.w, self.h = w * scale, h * scale
        self.px = [[fill for _ in range(self.w)] for _ in range(self.h)]

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def set(self, x, y, c):
        s = self.scale
        for dy in range(s):
            for dx in range(s):
                self.dot(x * s + dx, y * s + dy, c)

    def rect(self, x0, y0, x1, y1, fill=None, edge=None):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                on_edge = x in (x0, x1) or y in (y0, y1)
                if on_edge and edge:
                    self.set(x, y, edge)
                elif fill:
                    self.set(x, y, fill)

    def line(self, x0, y0, x1, y1, c):
        s = self.scale
        n = max(abs(x1 - x0), abs(y1 - y0), 1) * s
        for i in range(n + 1):
            x = round((x0 + (x1 - x0) * i / n) * s)
            y = round((y0 + (y1 - y0) * i / n) * s)
            for dy in range(s):
                for dx in range(s):
                    self.dot(x + dx, y + dy, c)

    def circle(self, cx, cy, r, c, fill=None):
        s = self.scale
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot((x + 0.5) / s - 0.5 - cx, (y + 0.5) / s - 0.5 - cy)
                if fill and d < r - 0.5:
                    self.dot(x, y, fill)
                elif abs(d - r) < 0.6:
                    self.dot(x, y, c)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                if other.px[y][x][3]:
                    self.dot(ox * self.scale + x, oy * self.scale + y, other.px[y][x])

    def save(self, path):
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)
        chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        path.write_bytes(png)


INK = (40, 40, 40, 255)
WHITE = (255, 255, 255, 255)
PAPER = (250, 250, 245, 255)
YELLOW = (240, 200, 60, 255)
BLUE = (40, 80, 190, 255)
GREY = (150, 150, 150, 255)
BROWN = (150, 100, 50, 255)
RED = (210, 40, 40, 255)
GREEN = (40, 160, 60, 255)


def page(img, x0, y0, x1, y1):
    img.rect(x0, y0, x1, y1, PAPER, INK)
    for y in range(y0 + 3, y1 - 1, 2):
        img.line(x0 + 2, y, x1 - 2, y, GREY)


def tool_bar_strip(scale, name):
    strip = Image(16 * 8, 15, scale=scale)
    icons = [Image(16, 15, scale=scale) for _ in range(8)]
    new, open_, save, cut, copy, paste, about, print_ = icons
    new.rect(3, 1, 12, 14, PAPER, INK)
    new.line(9, 1, 12, 4, INK)
    new.rect(10, 1, 12, 3, (0, 0, 0, 0))
    new.line(9, 1, 9, 4, INK)
    new.line(9, 4, 12, 4, INK)
    open_.rect(1, 4, 13, 13, YELLOW, INK)
    open_.rect(2, 2, 6, 4, YELLOW, INK)
    open_.line(3, 7, 15, 7, INK)
    open_.line(3, 7, 1, 13, INK)
    save.rect(1, 1, 14, 13, BLUE, INK)
    save.rect(4, 1, 11, 5, WHITE, INK)
    save.rect(4, 8, 11, 13, GREY, INK)
    cut.circle(4, 11, 2, INK)
    cut.circle(11, 11, 2, INK)
    cut.line(5, 9, 10, 1, INK)
    cut.line(10, 9, 5, 1, INK)
    page(copy, 1, 1, 9, 10)
    page(copy, 6, 4, 14, 14)
    paste.rect(2, 2, 12, 14, BROWN, INK)
    paste.rect(5, 1, 9, 3, GREY, INK)
    page(paste, 6, 6, 14, 14)
    about.circle(7.5, 7, 6.5, INK, BLUE)
    for x, y in [(6, 4), (7, 3), (8, 3), (9, 4), (9, 5), (8, 6), (7, 7), (7, 8), (7, 10)]:
        about.set(x, y, WHITE)
    print_.rect(3, 1, 12, 6, PAPER, INK)
    print_.rect(1, 6, 14, 11, GREY, INK)
    print_.rect(3, 10, 12, 14, PAPER, INK)
    print_.set(12, 8, GREEN)
    for i, icon in enumerate(icons):
        strip.paste(icon, 16 * i, 0)
    strip.save(HERE / name)


def app_icon(size):
    img = Image(size, size)
    s = size / 16.0
    r = lambda v: int(round(v * s))
    edge = r(1) or 1
    img.rect(0, 0, size - 1, size - 1, INK, INK)
    half = size // 2
    cells = [(0, 0, None), (half, 0, RED), (0, half, GREEN), (half, half, BLUE)]
    for x0, y0, colour in cells:
        x1, y1 = x0 + half - 1, y0 + half - 1
        if colour:
            img.rect(x0 + edge, y0 + edge, x1 - edge + 1 if x0 else x1, y1 - edge + 1 if y0 else y1, colour)
        else:
            sky, ground, sun = (120, 180, 240, 255), (90, 160, 80, 255), (250, 210, 70, 255)
            for y in range(y0 + edge, y1 + 1):
                for x in range(x0 + edge, x1 + 1):
                    img.set(x, y, sky if y < y0 + half * 0.6 else ground)
            img.circle(x0 + half * 0.65, y0 + half * 0.35, max(half * 0.15, 1), sun, sun)
    for i in range(edge):
        img.line(half - 1 + i, 0, half - 1 + i, size - 1, INK) if size >= 32 else None
        img.line(0, half - 1 + i, size - 1, half - 1 + i, INK) if size >= 32 else None
    img.save(HERE / f"vexlor_{size}.png")


if __name__ == "__main__":
    tool_bar_strip(1, "tool_bar.png")
    tool_bar_strip(2, "tool_bar@2x.png")
    for size in (16, 32, 48, 256):
        app_icon(size)
