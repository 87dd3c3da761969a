#!/usr/bin/env python3
"""Draws the window's artwork as SVG files: the eight state pictures of both
sets (photos only, photos and videos) for the large picture and the small
icon, and the four state pictures of each skinned button.

Run from anywhere; writes beside this script. The SVGs are committed, so the
build needs no Python."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))

INK = "#2f3a46"
BLUE = "#3a7bd5"
GREEN = "#3c9a5f"
AMBER = "#e0a526"
RED = "#d0533f"
GREY = "#9aa3ad"
PAPER = "#fbfbf8"


def svg(width, height, body, title):
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n<title>{title}</title>\n{body}</svg>\n')


def photo(x, y, w, h, angle=0, faded=False):
    sky, hill = ("#d6dde4", "#aab4be") if faded else ("#9fd0ff", "#5f8f4e")
    sun = "#eef1f4" if faded else "#fff0b3"
    return (f'<g transform="rotate({angle} {x + w / 2} {y + h / 2})">'
            f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="2" fill="{PAPER}" stroke="#c9c9c0"/>'
            f'<rect x="{x + 3}" y="{y + 3}" width="{w - 6}" height="{h - 9}" fill="{sky}"/>'
            f'<circle cx="{x + w - 9}" cy="{y + 9}" r="3.5" fill="{sun}"/>'
            f'<path d="M{x + 3} {y + h - 6} L{x + w * 0.38} {y + h * 0.42} L{x + w * 0.6} {y + h * 0.66} '
            f'L{x + w * 0.72} {y + h * 0.55} L{x + w - 3} {y + h - 6} Z" fill="{hill}"/></g>')


def film(x, y, w, h, angle=0, faded=False):
    body = "#8c949c" if faded else "#39414b"
    frame = "#d6dde4" if faded else "#f4c66a"
    holes = "".join(f'<rect x="{x + 3 + i * (w - 6) / 5}" y="{y + 2}" width="3" height="3" fill="{PAPER}"/>'
                    f'<rect x="{x + 3 + i * (w - 6) / 5}" y="{y + h - 5}" width="3" height="3" fill="{PAPER}"/>'
                    for i in range(5))
    return (f'<g transform="rotate({angle} {x + w / 2} {y + h / 2})">'
            f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="2" fill="{body}"/>{holes}'
            f'<rect x="{x + 4}" y="{y + 7}" width="{w - 8}" height="{h - 14}" fill="{frame}"/>'
            f'<path d="M{x + w / 2 - 4} {y + h / 2 - 5} v10 l9 -5 z" fill="{body}"/></g>')


def player(x, y, w, h, faded=False, screen=None):
    body = "#b8c0c8" if faded else "#3b4550"
    glass = "#e4e8ec" if faded else "#0f1a24"
    s = (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{w * 0.16}" fill="{body}"/>'
         f'<rect x="{x + w * 0.1}" y="{y + h * 0.07}" width="{w * 0.8}" height="{h * 0.52}" rx="2" fill="{glass}"/>'
         f'<circle cx="{x + w / 2}" cy="{y + h * 0.79}" r="{w * 0.22}" fill="none" '
         f'stroke="{"#d6dde4" if faded else "#6b7682"}" stroke-width="{max(1.0, w * 0.05):.1f}"/>')
    if screen:
        s += screen(x + w * 0.1, y + h * 0.07, w * 0.8, h * 0.52)
    return s


def cable(x1, y1, x2, y2, connected):
    colour = INK if connected else GREY
    dash = "" if connected else ' stroke-dasharray="4 3"'
    return (f'<path d="M{x1} {y1} C{(x1 + x2) / 2} {y1}, {(x1 + x2) / 2} {y2}, {x2} {y2}" fill="none" '
            f'stroke="{colour}" stroke-width="2.5"{dash}/>')


def badge(cx, cy, r, colour, glyph):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>' + glyph(cx, cy, r)


def check(cx, cy, r):
    return (f'<path d="M{cx - r * 0.5} {cy} l{r * 0.35} {r * 0.38} l{r * 0.65} {-r * 0.75}" fill="none" '
            f'stroke="white" stroke-width="{r * 0.28:.1f}" stroke-linecap="round" stroke-linejoin="round"/>')


def bang(cx, cy, r):
    return (f'<rect x="{cx - r * 0.11}" y="{cy - r * 0.6}" width="{r * 0.22}" height="{r * 0.7}" fill="white"/>'
            f'<circle cx="{cx}" cy="{cy + r * 0.42}" r="{r * 0.13}" fill="white"/>')


def arrow(cx, cy, r):
    return (f'<path d="M{cx - r * 0.55} {cy - r * 0.12} h{r * 0.6} v{-r * 0.3} l{r * 0.5} {r * 0.42} '
            f'l{-r * 0.5} {r * 0.42} v{-r * 0.3} h{-r * 0.6} z" fill="white"/>')


def down(cx, cy, r):
    return (f'<path d="M{cx - r * 0.14} {cy - r * 0.6} h{r * 0.28} v{r * 0.55} h{r * 0.25} l{-r * 0.39} {r * 0.5} '
            f'l{-r * 0.39} {-r * 0.5} h{r * 0.25} z" fill="white"/>')


def moon(cx, cy, r):
    return (f'<path d="M{cx + r * 0.15} {cy - r * 0.6} a{r * 0.6} {r * 0.6} 0 1 0 {r * 0.45} {r * 0.95} '
            f'a{r * 0.48} {r * 0.48} 0 1 1 {-r * 0.45} {-r * 0.95} z" fill="white"/>')


def plug(cx, cy, r):
    return (f'<rect x="{cx - r * 0.35}" y="{cy - r * 0.2}" width="{r * 0.7}" height="{r * 0.5}" rx="1" fill="white"/>'
            f'<rect x="{cx - r * 0.25}" y="{cy - r * 0.55}" width="{r * 0.12}" height="{r * 0.35}" fill="white"/>'
            f'<rect x="{cx + r * 0.13}" y="{cy - r * 0.55}" width="{r * 0.12}" height="{r * 0.35}" fill="white"/>'
            f'<rect x="{cx - r * 0.08}" y="{cy + r * 0.3}" width="{r * 0.16}" height="{r * 0.3}" fill="white"/>')


def star(cx, cy, r):
    import math
    pts = []
    for i in range(10):
        rr = r * (0.62 if i % 2 == 0 else 0.27)
        a = math.pi / 2 + i * math.pi / 5
        pts.append(f"{cx + rr * math.cos(a):.2f},{cy - rr * math.sin(a):.2f}")
    return f'<polygon points="{" ".join(pts)}" fill="white"/>'


def dots(cx, cy, r):
    return "".join(f'<circle cx="{cx + dx * r * 0.4}" cy="{cy}" r="{r * 0.14}" fill="white"/>' for dx in (-1, 0, 1))


# State: (badge colour, glyph, player faded, cable connected, content moving, content faded)
STATES = [
    ("no player", GREY, plug, True, False, False, False),
    ("ready", BLUE, down, False, True, False, False),
    ("writing", GREEN, arrow, False, True, True, False),
    ("content accepted", GREEN, check, False, True, False, False),
    ("notice", AMBER, bang, False, True, False, False),
    ("browser not running", GREY, moon, False, True, False, True),
    ("done", BLUE, star, False, True, False, False),
    ("waiting", GREY, dots, False, True, False, False),
]


def large(index, videos):
    name, colour, glyph, faded, connected, moving, content_faded = STATES[index]
    w, h = 286, 127
    b = f'<rect width="{w}" height="{h}" rx="8" fill="#eef3f8"/>'
    # What is sent: photos, and a film strip when the player takes videos.
    if moving:
        b += photo(92, 30, 44, 34, -8) + photo(124, 58, 44, 34, 6)
        b += (f'<path d="M172 64 h22 v-8 l14 12 l-14 12 v-8 h-22 z" fill="{GREEN}" opacity="0.85"/>')
        if videos:
            b += film(40, 70, 46, 30, -4)
    else:
        b += photo(24, 22, 54, 42, -6, content_faded) + photo(52, 50, 54, 42, 5, content_faded)
        if videos:
            b += film(20, 82, 54, 34, -3, content_faded)
    b += cable(150 if not moving else 200, 112, 226, 104, connected)
    screen = None
    if not faded:
        def screen(x, y, sw, sh):
            return photo(x + 2, y + 3, sw - 4, sh - 6, 0)
    b += player(212, 12, 52, 98, faded, screen)
    b += badge(256, 24, 13, colour, glyph)
    return svg(w, h, b, f"{name}{' (photos and videos)' if videos else ''}")


def small(index, videos):
    name, colour, glyph, faded, connected, moving, content_faded = STATES[index]
    b = player(5, 1, 15, 25, faded)
    if videos:
        b += f'<rect x="0" y="18" width="8" height="7" rx="1" fill="{"#8c949c" if faded else "#39414b"}"/>'
    b += badge(20, 20, 6.5, colour, glyph)
    return svg(27, 27, b, f"{name} (small){' (photos and videos)' if videos else ''}")


# Buttons: glyph drawers on a w × h face; four states.
def glyph_normal(w, h, c):  # back to the normal size: a frame with an arrow out
    return (f'<rect x="{w * 0.22}" y="{h * 0.22}" width="{w * 0.56}" height="{h * 0.56}" fill="none" '
            f'stroke="{c}" stroke-width="1.4"/><rect x="{w * 0.22}" y="{h * 0.22}" width="{w * 0.56}" '
            f'height="{h * 0.14}" fill="{c}"/>')


def glyph_compact(w, h, c):  # to the compact size: a bar at the bottom
    return f'<rect x="{w * 0.22}" y="{h * 0.62}" width="{w * 0.56}" height="{h * 0.16}" fill="{c}"/>'


def glyph_menu(w, h, c):
    return "".join(f'<rect x="{w * 0.22}" y="{h * (0.28 + i * 0.19)}" width="{w * 0.56}" height="{h * 0.1}" '
                   f'fill="{c}"/>' for i in range(3))


def folder(w, h, c):
    return (f'<path d="M{w * 0.12} {h * 0.28} h{w * 0.28} l{w * 0.08} {h * 0.08} h{w * 0.4} v{h * 0.5} '
            f'h{-w * 0.76} z" fill="none" stroke="{c}" stroke-width="1.3" stroke-linejoin="round"/>')


def glyph_photos(w, h, c):
    return folder(w, h, c) + (f'<path d="M{w * 0.24} {h * 0.76} l{w * 0.16} {-h * 0.2} l{w * 0.1} {h * 0.1} '
                              f'l{w * 0.08} {-h * 0.08} l{w * 0.18} {h * 0.18} z" fill="{c}"/>'
                              f'<circle cx="{w * 0.68}" cy="{h * 0.5}" r="{w * 0.05}" fill="{c}"/>')


def glyph_videos(w, h, c):
    return folder(w, h, c) + (f'<path d="M{w * 0.42} {h * 0.46} v{h * 0.26} l{w * 0.2} {-h * 0.13} z" '
                              f'fill="{c}"/>')


BUTTONS = [
    ("button_normal", 14, 14, glyph_normal, "normal size"),
    ("button_compact", 14, 14, glyph_compact, "compact size"),
    ("button_menu", 14, 14, glyph_menu, "menu"),
    ("button_photo_folder", 20, 18, glyph_photos, "photo folder"),
    ("button_video_folder", 20, 18, glyph_videos, "video folder"),
]
BUTTON_STATES = [  # name, face, border, glyph colour, offset
    ("normal", "#e9eef3", "#b9c3cd", INK, 0),
    ("hot", "#d7e6f8", BLUE, "#1f4f96", 0),
    ("pressed", "#b9d2f2", "#1f4f96", "#163a70", 0.7),
    ("disabled", "#f1f3f5", "#d5dae0", "#b5bcc4", 0),
]


def button(w, h, draw, state, title):
    sname, face, border, colour, offset = state
    b = (f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" rx="2.5" fill="{face}" stroke="{border}"/>'
         f'<g transform="translate({offset} {offset})">{draw(w, h, colour)}</g>')
    return svg(w, h, b, f"{title}, {sname}")


def main():
    for folder_name, videos in (("photos", False), ("videos", True)):
        out = os.path.join(HERE, folder_name)
        os.makedirs(out, exist_ok=True)
        for i in range(8):
            with open(os.path.join(out, f"large_{i}.svg"), "w") as f:
                f.write(large(i, videos))
            with open(os.path.join(out, f"small_{i}.svg"), "w") as f:
                f.write(small(i, videos))
    out = os.path.join(HERE, "buttons")
    os.makedirs(out, exist_ok=True)
    for name, w, h, draw, title in BUTTONS:
        for state in BUTTON_STATES:
            with open(os.path.join(out, f"{name}_{state[0]}.svg"), "w") as f:
                f.write(button(w, h, draw, state, title))


if __name__ == "__main__":
    main()
