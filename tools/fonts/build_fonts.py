#!/usr/bin/python3
"""Turns the pixel-font designs (*.glyphs) into the TrueType files the panel embeds.

Usage: build_fonts.py [OUT_DIR]      (default: resources/ of this checkout)

Needs Debian's FontForge Python module (package python3-fontforge), which installs for the
system interpreter /usr/bin/python3.

Each design pixel becomes a square outline on a 64-unit grid. The ascent equals the point
size the panel asks for and the descent is zero, so one design pixel is exactly one screen
pixel at that size whether a program scales by height or by point height, and text rendered
with its outlines snapped to whole pixels comes out crisp.
"""

import os
import re
import sys

# Fixed timestamps in the 'head' table, so rebuilding gives the same bytes.
os.environ.setdefault("SOURCE_DATE_EPOCH", "1767225600")

import fontforge  # noqa: E402  (needs the timestamp setting first)

UNITS_PER_PIXEL = 64
HERE = os.path.dirname(os.path.abspath(__file__))
DESIGNS = ("lcdfont.glyphs", "d808.glyphs", "font04.glyphs")


class DesignError(Exception):
    pass


def parse_design(path):
    header = {}
    glyphs = {}
    current = None
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.rstrip("\n")
            where = f"{os.path.basename(path)}:{number}"
            if line.startswith("//"):
                continue
            if not line.strip():
                current = None
                continue
            if line.startswith("char "):
                parts = line.split()
                code = int(parts[1], 16)
                if code in glyphs:
                    raise DesignError(f"{where}: character 0x{code:02X} defined twice")
                current = {"rows": [], "width": None}
                for extra in parts[2:]:
                    if extra.startswith("width="):
                        current["width"] = int(extra[len("width="):])
                glyphs[code] = current
                continue
            if current is not None and set(line) <= set("#."):
                current["rows"].append(line)
                continue
            match = re.match(r"([a-z]+):\s*(.*)$", line)
            if match and current is None:
                header[match.group(1)] = match.group(2).strip()
                continue
            raise DesignError(f"{where}: cannot read '{line}'")

    for key in ("name", "file", "size", "top", "capheight", "spacing", "style"):
        if key not in header:
            raise DesignError(f"{path}: missing '{key}:'")

    design = {
        "name": header["name"],
        "file": header["file"],
        "size": int(header["size"]),
        "top": int(header["top"]),
        "capheight": int(header["capheight"]),
        "spacing": int(header["spacing"]),
        "dots": header["style"] == "dots",
        "pitch": int(header.get("pitch", "1")),
        "dot": int(header.get("dot", "1")),
        "monowidth": int(header["monowidth"]) if "monowidth" in header else None,
        "glyphs": glyphs,
    }

    for code, glyph in glyphs.items():
        rows = glyph["rows"]
        widths = {len(row) for row in rows}
        if len(widths) > 1:
            raise DesignError(f"{path}: rows of 0x{code:02X} differ in width")
        if rows:
            glyph["width"] = widths.pop()
        if glyph["width"] is None:
            raise DesignError(f"{path}: 0x{code:02X} has neither rows nor width=")
        if design["monowidth"] is not None and glyph["width"] != design["monowidth"]:
            raise DesignError(f"{path}: 0x{code:02X} is not {design['monowidth']} wide")
        if len(rows) > design["capheight"] + 2:
            raise DesignError(f"{path}: 0x{code:02X} hangs more than two rows below the baseline")

    missing = [c for c in range(0x20, 0x7F) if c not in glyphs]
    if missing:
        raise DesignError(f"{path}: missing " + ", ".join(f"0x{c:02X}" for c in missing))
    return design


def pixel_rects(design, glyph):
    """Ink rectangles of one glyph in line-box pixels: (x, y, w, h), y downwards from the top."""
    rects = []
    for r, row in enumerate(glyph["rows"]):
        if design["dots"]:
            for c, cell in enumerate(row):
                if cell == "#":
                    rects.append((c * design["pitch"], design["top"] + r * design["pitch"],
                                  design["dot"], design["dot"]))
        else:
            for match in re.finditer(r"#+", row):
                rects.append((match.start(), design["top"] + r, match.end() - match.start(), 1))
    return rects


def advance_pixels(design, width):
    if design["dots"]:
        return width * design["pitch"] - (design["pitch"] - design["dot"]) + design["spacing"]
    return width + design["spacing"]


def build_font(design, out_dir):
    size = design["size"]
    ascent = size * UNITS_PER_PIXEL

    lowest = size
    for glyph in design["glyphs"].values():
        for (_, y, _, h) in pixel_rects(design, glyph):
            lowest = max(lowest, y + h)
    below = (lowest - size) * UNITS_PER_PIXEL

    font = fontforge.font()
    font.encoding = "UnicodeBmp"
    family = design["name"]
    font.familyname = family
    font.fullname = family
    font.fontname = family.replace(" ", "")
    font.weight = "Regular"
    font.version = "1.0"
    font.copyright = "Pixel design by Quorle for the TORVAL-16 chord synthesizer"

    font.em = ascent
    font.ascent = ascent
    font.descent = 0
    font.hhea_ascent_add = False
    font.hhea_descent_add = False
    font.hhea_ascent = ascent
    font.hhea_descent = 0
    font.hhea_linegap = 0
    font.os2_typoascent_add = False
    font.os2_typodescent_add = False
    font.os2_typoascent = ascent
    font.os2_typodescent = 0
    font.os2_typolinegap = 0
    font.os2_winascent_add = False
    font.os2_windescent_add = False
    font.os2_winascent = ascent
    font.os2_windescent = below

    for code in sorted(design["glyphs"]):
        glyph = design["glyphs"][code]
        char = font.createChar(code, fontforge.nameFromUnicode(code))
        pen = char.glyphPen()
        for (x, y, w, h) in pixel_rects(design, glyph):
            x0, x1 = x * UNITS_PER_PIXEL, (x + w) * UNITS_PER_PIXEL
            y1 = (size - y) * UNITS_PER_PIXEL          # top edge, upwards from the baseline
            y0 = (size - y - h) * UNITS_PER_PIXEL
            pen.moveTo((x0, y0))
            pen.lineTo((x0, y1))
            pen.lineTo((x1, y1))
            pen.lineTo((x1, y0))
            pen.closePath()
        pen = None
        char.removeOverlap()
        char.correctDirection()
        char.width = advance_pixels(design, glyph["width"]) * UNITS_PER_PIXEL

    target = os.path.join(out_dir, design["file"])
    font.generate(target, flags=("no-FFTM-table", "omit-instructions"))
    font.close()
    return target


def main(argv):
    out_dir = os.path.normpath(argv[1] if len(argv) > 1 else os.path.join(HERE, "..", "..", "resources"))
    for name in DESIGNS:
        design = parse_design(os.path.join(HERE, name))
        print(build_font(design, out_dir))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv))
    except DesignError as error:
        print(f"build_fonts: {error}", file=sys.stderr)
        sys.exit(1)
