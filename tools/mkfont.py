#!/usr/bin/env python3
"""Renders the bitmap fonts and writes data/font.cfg.

Glyphs come from Debian's DejaVu fonts (fonts-dejavu-core), drawn one by one
with ImageMagick so every glyph keeps the font's own advance width, then packed
into one atlas per font. Run from the source tree: python3 tools/mkfont.py
"""
import os
import subprocess
import sys

CONVERT = "/usr/bin/convert"
FONTDIR = "/usr/share/fonts/truetype/dejavu"
ATLASW = 1024
PAD = 2


def labeltext(c):
    # label: reads a file after a leading "@" and expands "%" and "\"
    if c == "@":
        return "\\@"
    if c == "%":
        return "%%"
    if c == "\\":
        return "\\\\"
    return c


def labelargs(font, size, colour, text):
    return ["(", "-background", "none", "-fill", colour, "-font", font, "-pointsize", str(size), "label:" + text, ")"]


def measure(font, size, text):
    out = subprocess.run([CONVERT] + labelargs(font, size, "white", text) + ["-format", "%w %h", "info:"],
                         check=True, capture_output=True, text=True).stdout.split()
    return int(out[0]), int(out[1])


def makefont(name, fontfile, size, colour, chars, out, cfg, offset=None, space=False):
    font = os.path.join(FONTDIR, fontfile)
    glyphs = []
    lineh = 0
    for c in chars:
        w, h = measure(font, size, labeltext(c))
        glyphs.append((c, w, h))
        lineh = max(lineh, h)
    # the declared character width is what tab stops and the GUI's columns,
    # spacers and fields are sized by in characters: the glyphs' mean, so that
    # a column of n characters holds n of them
    charw = int(round(sum(w for c, w, h in glyphs) / float(len(glyphs))))
    if space:
        # a label of blanks is trimmed, so the space's advance is what it adds
        # between two glyphs; its record comes first and starts the font there
        spacew = measure(font, size, "x x")[0] - measure(font, size, "xx")[0]
        glyphs.insert(0, (" ", spacew, lineh))
        offset = " "

    x, y, placed = PAD, PAD, []
    for c, w, h in glyphs:
        if x + w + PAD > ATLASW:
            x, y = PAD, y + lineh + PAD
        placed.append((c, x, y, w))
        x += w + PAD
    atlash = 1
    while atlash < y + lineh + PAD:
        atlash *= 2

    cmd = [CONVERT, "-size", "%dx%d" % (ATLASW, atlash), "xc:none"]
    for c, gx, gy, w in placed:
        if c != " ":
            cmd += labelargs(font, size, colour, labeltext(c)) + ["-geometry", "+%d+%d" % (gx, gy), "-composite"]
    # every texel keeps the glyph colour and only its alpha varies, so that
    # mipmaps of the atlas do not darken the edges of small text
    cmd += ["-alpha", "extract", "-background", colour, "-alpha", "shape",
            "-strip", "-define", "png:exclude-chunks=date,time", "PNG32:" + out]
    subprocess.run(cmd, check=True)

    cfg.append('font "%s" "%s" %d %d 0 0 0 0' % (name, out, charw, lineh))
    if offset:
        cfg.append('fontoffset "%s"' % offset)
    for c, gx, gy, w in placed:
        cfg.append("fontchar %d %d %d %d // %s" % (gx, gy, w, lineh, c if c.isalnum() else "0x%02X" % ord(c)))
    cfg.append("")


def main():
    os.makedirs("data/fonts", exist_ok=True)
    cfg = ["// Bitmap fonts rendered from DejaVu by tools/mkfont.py; regenerate instead of editing.", ""]
    printable = [chr(i) for i in range(33, 127)]
    makefont("default", "DejaVuSans.ttf", 48, "white", printable, "data/fonts/default.png", cfg, space=True)
    digits = [str(i) for i in range(10)]
    for name, colour in (("digit_blue", "#60A0FF"), ("digit_grey", "#B0B0B0"), ("digit_red", "#FF4040")):
        makefont(name, "DejaVuSans-Bold.ttf", 64, colour, digits, "data/fonts/%s.png" % name, cfg, offset="0")
    with open("data/font.cfg", "w") as f:
        f.write("\n".join(cfg))
    return 0


if __name__ == "__main__":
    sys.exit(main())
