#!/usr/bin/python3
"""Draws the installed pictures, sounds and the skin style sheet of the messaging client.

Run with /usr/bin/python3 (needs PIL) from anywhere:  /usr/bin/python3 scripts/make_resources.py
Given a folder (make_resources.py build/screenshots), it also writes emotions.png there: the
emoticons and the chat tool pictures on one sheet, to look at.
Everything lands under resources/bin/, which the build copies into the program folder. The
output is deterministic, so running it again changes nothing unless this script changed.

One palette for everything, taken from the colours the windows already use: the form text
blue (13, 93, 179), the tree text (129, 30, 7 as BGR -> #071E81), the selection fills.
"""

import hashlib
import math
import os
import struct
import sys
import wave
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

ROOT = Path(__file__).resolve().parent.parent / "resources" / "bin"

# Palette (RGB).
BLUE = (13, 93, 179)          # form text, message box text
BLUE_MID = (47, 123, 208)     # accents, buttons
BLUE_LIGHT = (164, 200, 238)  # borders
SKY = (226, 238, 250)         # panels
PAPER = (246, 250, 254)       # window background
WHITE = (255, 255, 255)
NAVY = (7, 30, 129)           # tree text
GREEN = (46, 170, 84)
AMBER = (240, 170, 30)
RED = (214, 62, 52)
GREY = (150, 158, 170)
GREY_DARK = (105, 112, 124)
BAR = (232, 241, 251)         # the left button bar behind the bitmaps
BAR_HOT = (205, 226, 248)

SS = 4  # supersampling factor for smooth edges

FONT_CJK = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def font(path, size):
    try:
        return ImageFont.truetype(path, size)
    except OSError:
        return ImageFont.load_default()


def out(rel):
    p = ROOT / rel
    p.parent.mkdir(parents=True, exist_ok=True)
    return p


def canvas(w, h, bg=(0, 0, 0, 0)):
    img = Image.new("RGBA", (w * SS, h * SS), bg)
    return img, ImageDraw.Draw(img)


def shrink(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def s(*v):
    """Scales coordinates to the supersampled canvas."""
    return [x * SS for x in v]


def flatten(img, bg):
    base = Image.new("RGBA", img.size, bg + (255,))
    base.alpha_composite(img)
    return base.convert("RGB")


def save_png(img, rel):
    img.save(out(rel), optimize=True)


def save_bmp(img, rel, colours=None):
    """BMP without alpha; 8-bit palette when colours is given (keeps the files small)."""
    rgb = img.convert("RGB")
    if colours:
        rgb = rgb.quantize(colors=colours, method=Image.MEDIANCUT, dither=Image.NONE)
    rgb.save(out(rel))


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def vgradient(w, h, top, bottom):
    img = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(img)
    for y in range(h):
        d.line([(0, y), (w, y)], fill=lerp(top, bottom, y / max(1, h - 1)))
    return img


# --- Glyphs shared by several pictures (drawn on a supersampled canvas of size n) ---

def person(d, cx, cy, r, colour, outline=None):
    """A head and shoulders silhouette centred at (cx, cy), r = head radius (all scaled)."""
    d.ellipse([cx - r, cy - 2.2 * r, cx + r, cy - 0.2 * r], fill=colour, outline=outline)
    d.pieslice([cx - 1.9 * r, cy, cx + 1.9 * r, cy + 3.6 * r], 180, 360, fill=colour, outline=outline)


def bubble(d, box, colour, tail_left=True):
    x0, y0, x1, y1 = box
    r = (y1 - y0) * 0.35
    d.rounded_rectangle(box, radius=r, fill=colour)
    if tail_left:
        tx = x0 + (x1 - x0) * 0.25
        d.polygon([(tx, y1 - 2), (tx - (x1 - x0) * 0.12, y1 + (y1 - y0) * 0.3), (tx + (x1 - x0) * 0.15, y1 - 2)],
                  fill=colour)


def envelope(d, box, body, flap):
    x0, y0, x1, y1 = box
    d.rounded_rectangle(box, radius=(y1 - y0) * 0.12, fill=body)
    w = (x1 - x0) * 0.06
    d.line([(x0 + w, y0 + w), ((x0 + x1) / 2, (y0 + y1) / 2 + w), (x1 - w, y0 + w)], fill=flap, width=int(w * 1.4))


# --- Tray icons (7 states, 32 x 32 with alpha) ---

def tray_base(colour, ring):
    n = 32
    img, d = canvas(n, n)
    d.ellipse(s(2, 2, 30, 30), fill=ring)
    d.ellipse(s(4, 4, 28, 28), fill=WHITE)
    person(d, 16 * SS, 15 * SS, 4.6 * SS, colour)
    return img, d


def badge(d, colour, glyph):
    d.ellipse(s(18, 18, 31, 31), fill=WHITE)
    d.ellipse(s(19.5, 19.5, 29.5, 29.5), fill=colour)
    if glyph == "moon":  # away: a small clock hand
        d.line(s(24.5, 21.5, 24.5, 24.8), fill=WHITE, width=int(1.5 * SS))
        d.line(s(24.5, 24.8, 27, 26.2), fill=WHITE, width=int(1.5 * SS))
    elif glyph == "dash":  # hidden
        d.rounded_rectangle(s(21.5, 23.6, 27.5, 25.6), radius=SS, fill=WHITE)
    elif glyph == "x":  # offline
        d.line(s(22, 22, 27, 27), fill=WHITE, width=int(1.6 * SS))
        d.line(s(27, 22, 22, 27), fill=WHITE, width=int(1.6 * SS))


def make_tray():
    names = {}
    img, d = tray_base(BLUE_MID, BLUE)
    badge(d, GREEN, None)
    names["online"] = img
    img, d = tray_base(BLUE_MID, BLUE)
    badge(d, AMBER, "moon")
    names["away"] = img
    img, d = tray_base((120, 160, 205), (120, 160, 205))
    badge(d, GREY_DARK, "dash")
    names["hidden"] = img
    img, d = tray_base(GREY, GREY_DARK)
    badge(d, GREY_DARK, "x")
    names["offline"] = img
    # A system message: a bell on amber.
    img, d = canvas(32, 32)
    d.ellipse(s(2, 2, 30, 30), fill=AMBER)
    d.pieslice(s(9, 7, 23, 25), 180, 360, fill=WHITE)
    d.rectangle(s(9, 15.8, 23, 21), fill=WHITE)
    d.polygon(s(7, 22, 25, 22, 23, 19, 9, 19), fill=WHITE)
    d.ellipse(s(14, 21.5, 18, 25.5), fill=WHITE)
    names["sysmsg"] = img
    # A friend's message: an envelope on blue.
    img, d = canvas(32, 32)
    d.ellipse(s(2, 2, 30, 30), fill=BLUE_MID)
    envelope(d, s(7.5, 10, 24.5, 22), WHITE, BLUE_MID)
    names["friendmsg"] = img
    # The off phase of the blinking: nothing to see.
    names["blank"] = canvas(32, 32)[0]
    order = ["online", "away", "hidden", "offline", "sysmsg", "friendmsg", "blank"]
    for i, key in enumerate(order):
        save_png(shrink(names[key], 32, 32), f"Picture/Tray/{i}.png")
    return order


# --- State icons (16 x 16) and the head marks of ImageMask ---

def state_icon(fill, glyph):
    img, d = canvas(16, 16)
    d.ellipse(s(1, 1, 15, 15), fill=WHITE)
    d.ellipse(s(2, 2, 14, 14), fill=fill)
    if glyph == "clock":
        d.line(s(8, 4.5, 8, 8.3), fill=WHITE, width=int(1.6 * SS))
        d.line(s(8, 8.3, 10.8, 10), fill=WHITE, width=int(1.6 * SS))
    elif glyph == "dash":
        d.rounded_rectangle(s(4.5, 7, 11.5, 9), radius=SS, fill=WHITE)
    elif glyph == "x":
        d.line(s(5.5, 5.5, 10.5, 10.5), fill=WHITE, width=int(1.6 * SS))
        d.line(s(10.5, 5.5, 5.5, 10.5), fill=WHITE, width=int(1.6 * SS))
    elif glyph == "check":
        d.line(s(4.8, 8.2, 7.2, 10.5, 11.2, 5.6), fill=WHITE, width=int(1.7 * SS), joint="curve")
    return shrink(img, 16, 16)


def make_states():
    save_png(state_icon(GREEN, "check"), "Picture/State/online.png")
    save_png(state_icon(AMBER, "clock"), "Picture/State/away.png")
    save_png(state_icon((120, 160, 205), "dash"), "Picture/State/hidden.png")
    save_png(state_icon(GREY, "x"), "Picture/State/offline.png")
    # ImageMask: image 0 the away mark, image 1 the hidden mark, 12 x 12, laid over a head.
    for i, (fill, glyph) in enumerate([(AMBER, "clock"), ((120, 160, 205), "dash")]):
        save_png(state_icon(fill, glyph).resize((12, 12), Image.LANCZOS), f"Picture/State/mask{i}.png")


# --- Head pictures (HeadList40: 50 pictures of 40 x 40) ---

HEAD_BG = [
    (120, 176, 230), (246, 170, 120), (132, 200, 150), (200, 150, 220), (250, 206, 110),
    (110, 196, 200), (238, 140, 160), (160, 170, 230), (180, 210, 120), (220, 180, 140),
]
SKIN = [(250, 224, 200), (238, 200, 166), (214, 170, 130), (178, 130, 96)]
HAIR = [(60, 45, 40), (120, 80, 50), (30, 30, 35), (190, 140, 70), (150, 60, 40)]
SHIRT = [(40, 90, 160), (200, 70, 70), (60, 140, 90), (110, 80, 160), (230, 150, 40), (70, 70, 80)]


def head(i):
    n = 40
    bg = HEAD_BG[i % 10]
    style = i // 10  # 0..4
    skin = SKIN[(i * 3 + style) % len(SKIN)]
    hair = HAIR[(i * 7 + 1) % len(HAIR)]
    shirt = SHIRT[(i * 5 + 2) % len(SHIRT)]
    img, d = canvas(n, n, bg + (255,))
    # Soft light from the top.
    for k in range(10):
        d.ellipse(s(-10 + k, -22 + k, 50 - k, 16 - k), fill=lerp(bg, WHITE, 0.04 * (k + 1)) + (255,))
    # Shoulders.
    d.rounded_rectangle(s(6, 30, 34, 48), radius=9 * SS, fill=shirt)
    d.polygon(s(16, 30, 24, 30, 20, 35), fill=skin)
    # Neck and face.
    d.rectangle(s(17, 24, 23, 31), fill=lerp(skin, (0, 0, 0), 0.08))
    d.ellipse(s(11, 8, 29, 28), fill=skin)
    # Hair by style.
    if style == 0:  # short
        d.chord(s(10.5, 6, 29.5, 22), 180, 360, fill=hair)
    elif style == 1:  # long
        d.chord(s(10, 5.5, 30, 24), 180, 360, fill=hair)
        d.rectangle(s(10, 14, 13, 30), fill=hair)
        d.rectangle(s(27, 14, 30, 30), fill=hair)
    elif style == 2:  # cap
        d.chord(s(10, 5, 30, 21), 180, 360, fill=shirt)
        d.rounded_rectangle(s(18, 11.5, 33, 14), radius=SS, fill=lerp(shirt, (0, 0, 0), 0.25))
    elif style == 3:  # bun
        d.ellipse(s(16, 1.5, 24, 9), fill=hair)
        d.chord(s(10.5, 6, 29.5, 22), 180, 360, fill=hair)
    else:  # side parting
        d.chord(s(10.5, 6, 29.5, 22), 180, 360, fill=hair)
        d.polygon(s(12, 14, 22, 9, 16, 17), fill=hair)
    # Eyes and smile.
    d.ellipse(s(15.3, 17, 17.3, 19.2), fill=(50, 40, 40))
    d.ellipse(s(22.7, 17, 24.7, 19.2), fill=(50, 40, 40))
    d.arc(s(16.5, 19, 23.5, 24.5), 20, 160, fill=(170, 80, 70), width=int(1.1 * SS))
    if style == 4:  # glasses
        d.ellipse(s(13.8, 15.8, 18.8, 20.4), outline=(60, 60, 70), width=int(0.8 * SS))
        d.ellipse(s(21.2, 15.8, 26.2, 20.4), outline=(60, 60, 70), width=int(0.8 * SS))
        d.line(s(18.8, 17.8, 21.2, 17.8), fill=(60, 60, 70), width=int(0.8 * SS))
    img = shrink(img, n, n)
    # A thin inner frame keeps neighbours apart in the picker and on white trees.
    d2 = ImageDraw.Draw(img)
    d2.rectangle([0, 0, n - 1, n - 1], outline=lerp(bg, (0, 0, 0), 0.18))
    return img.convert("RGB")


HEAD_COUNT = 50


def make_heads():
    for i in range(HEAD_COUNT):
        save_png(head(i), f"Picture/Head/{i}.png")


# --- Tree icons ---

def make_tree():
    # CROWD_ICO: three people, 20 x 20.
    img, d = canvas(20, 20)
    person(d, 6 * SS, 11 * SS, 2.6 * SS, (120, 170, 225))
    person(d, 14 * SS, 11 * SS, 2.6 * SS, (120, 170, 225))
    person(d, 10 * SS, 12.5 * SS, 3.2 * SS, BLUE_MID, outline=WHITE)
    save_png(shrink(img, 20, 20), "Picture/Tree/crowd.png")
    # Room picker image 0 (a category: a folder) and image 1 (a room: a chat bubble), 16 x 16.
    img, d = canvas(16, 16)
    d.rounded_rectangle(s(1, 3, 8, 6), radius=SS, fill=(230, 170, 60))
    d.rounded_rectangle(s(1, 4.5, 15, 14), radius=1.5 * SS, fill=(250, 200, 90))
    d.line(s(1.5, 7, 14.5, 7), fill=(255, 228, 150), width=SS)
    save_png(shrink(img, 16, 16), "Picture/Tree/category.png")
    img, d = canvas(16, 16)
    bubble(d, s(1, 2, 15, 11.5), BLUE_MID)
    for x in (5, 8, 11):
        d.ellipse(s(x - 1, 6, x + 1, 8), fill=WHITE)
    save_png(shrink(img, 16, 16), "Picture/Tree/room.png")
    # Expand buttons of the group nodes, 12 x 12.
    img, d = canvas(12, 12)
    d.polygon(s(4, 2.5, 9, 6, 4, 9.5), fill=BLUE_MID)
    save_png(shrink(img, 12, 12), "Picture/Tree/expand.png")
    img, d = canvas(12, 12)
    d.polygon(s(2.5, 4, 9.5, 4, 6, 9), fill=BLUE_MID)
    save_png(shrink(img, 12, 12), "Picture/Tree/collapse.png")
    # DiamondList: three wealth levels, 16 x 16.
    for i, (top, side) in enumerate([((120, 200, 250), (40, 130, 210)),
                                      ((220, 150, 250), (140, 70, 200)),
                                      ((255, 220, 110), (220, 150, 20))]):
        img, d = canvas(16, 16)
        d.polygon(s(3, 6, 5.5, 2.5, 10.5, 2.5, 13, 6, 8, 14), fill=side)
        d.polygon(s(3, 6, 5.5, 2.5, 10.5, 2.5, 13, 6), fill=top)
        d.polygon(s(5.5, 6, 8, 2.5, 10.5, 6, 8, 13), fill=lerp(top, WHITE, 0.35))
        save_png(shrink(img, 16, 16), f"Picture/Diamond/{i}.png")


# --- Login panel pictures ---

def make_crowd_marks():
    """CROWD_OWNER (a gold crown) and CROWD_ADM (a blue shield with a star), 16 x 16: the marks
    before the owner and the administrators in the crowd window and the crowd settings."""
    gold, gold_dark = (246, 190, 40), (176, 118, 10)
    img, d = canvas(16, 16)
    d.polygon(s(1.5, 5, 4.8, 8.5, 8, 2.5, 11.2, 8.5, 14.5, 5, 13.2, 12.5, 2.8, 12.5),
              fill=gold, outline=gold_dark)
    d.rectangle(s(2.8, 12.2, 13.2, 14.2), fill=gold_dark)
    for x, y in ((1.5, 5), (8, 2.5), (14.5, 5)):
        d.ellipse(s(x - 1.3, y - 1.3, x + 1.3, y + 1.3), fill=RED)
    save_png(shrink(img, 16, 16), "Picture/Crowd/owner.png")
    img, d = canvas(16, 16)
    d.polygon(s(8, 1, 14.5, 3.5, 13.5, 10, 8, 15, 2.5, 10, 1.5, 3.5),
              fill=BLUE_MID, outline=BLUE)
    d.polygon(star_points(8 * SS, 7.8 * SS, 4.2 * SS, 1.8 * SS), fill=WHITE)
    save_png(shrink(img, 16, 16), "Picture/Crowd/adm.png")


def make_login():
    # welcom.bmp: the banner above the login boxes (Image1), 280 x 110.
    w, h = 280, 110
    bg = vgradient(w, h, (70, 140, 215), (190, 222, 250)).convert("RGBA")
    img, d = canvas(w, h)
    for k, (cx, cy, r, a) in enumerate([(40, 96, 70, 40), (250, 20, 60, 35), (210, 110, 50, 30)]):
        d.ellipse(s(cx - r, cy - r, cx + r, cy + r), fill=(255, 255, 255, a))
    bubble(d, s(24, 30, 78, 66), (255, 255, 255, 235))
    bubble(d, s(52, 48, 100, 78), (255, 255, 255, 160), tail_left=False)
    for x in (38, 51, 64):
        d.ellipse(s(x - 3, 45, x + 3, 51), fill=BLUE_MID + (255,))
    img = shrink(img, w, h)
    bg.alpha_composite(img)
    d = ImageDraw.Draw(bg)
    d.text((114, 26), "88vox", font=font(FONT_BOLD, 30), fill=WHITE)
    d.text((116, 66), "欢迎使用 · 随时保持联系", font=font(FONT_CJK, 13), fill=(20, 70, 140))
    save_bmp(bg, "Picture/welcom.bmp", colours=128)

    # login.gif: the "logging in" animation (Image3), 12 dots turning, 48 x 48 on white.
    frames = []
    n = 48
    for f in range(12):
        img, d = canvas(n, n, WHITE + (255,))
        for k in range(12):
            a = 2 * math.pi * k / 12
            age = (f - k) % 12
            col = lerp(BLUE_MID, (225, 235, 248), min(1.0, age / 9))
            r = 3.2 if age == 0 else 2.6
            cx, cy = 24 + 15 * math.sin(a), 24 - 15 * math.cos(a)
            d.ellipse(s(cx - r, cy - r, cx + r, cy + r), fill=col)
        frames.append(shrink(img, n, n).convert("RGB").quantize(colors=32, method=Image.MEDIANCUT))
    frames[0].save(out("Picture/login.gif"), save_all=True, append_images=frames[1:], duration=80,
                   loop=0, optimize=False, disposal=1)

    # imgGuangao.gif: the advertisement picture, 280 x 48 ("进入主页" opens the site).
    w, h = 280, 48
    bg = vgradient(w, h, (255, 246, 226), (255, 226, 178))
    d = ImageDraw.Draw(bg)
    d.rectangle([0, 0, w - 1, h - 1], outline=(238, 180, 100))
    d.text((14, 6), "交友社区", font=font(FONT_CJK, 18), fill=(196, 96, 20))
    d.text((16, 29), "认识新朋友，分享每一天", font=font(FONT_CJK, 12), fill=(150, 100, 60))
    d.rounded_rectangle([196, 12, 268, 36], radius=11, fill=(240, 130, 40))
    d.text((207, 14), "进入主页", font=font(FONT_CJK, 13), fill=WHITE)
    bg.quantize(colors=64, method=Image.MEDIANCUT).save(out("Picture/pic/imgGuangao.gif"))


# --- Left bar buttons (normal and hover), 32 x 32 on the bar colour ---

def bar_icon(kind, hot):
    n = 32
    back = BAR_HOT if hot else BAR
    img, d = canvas(n, n, back + (255,))
    if hot:
        d.rounded_rectangle(s(0.5, 0.5, 31.5, 31.5), radius=5 * SS, outline=BLUE_LIGHT, width=SS)
    main = BLUE_MID if hot else BLUE
    if kind == "vo":  # the friend list
        person(d, 12 * SS, 16 * SS, 4 * SS, (120, 170, 225))
        person(d, 19 * SS, 18 * SS, 4.6 * SS, main, outline=back)
    elif kind == "chat":  # the chat room
        bubble(d, s(4, 6, 22, 19), (120, 170, 225))
        bubble(d, s(11, 12, 28, 25), main, tail_left=False)
        for x in (15.5, 19.5, 23.5):
            d.ellipse(s(x - 1.2, 17.3, x + 1.2, 19.7), fill=WHITE)
    elif kind == "lookup":  # find friends: a magnifier
        d.ellipse(s(5, 5, 21, 21), outline=main, width=int(3 * SS))
        d.ellipse(s(8, 8, 18, 18), fill=(230, 242, 252))
        d.line(s(19, 19, 27, 27), fill=main, width=int(4 * SS))
    elif kind == "game":  # the game lobby: a pad
        d.rounded_rectangle(s(3, 10, 29, 24), radius=7 * SS, fill=main)
        d.rectangle(s(8, 15.8, 14, 18.2), fill=WHITE)
        d.rectangle(s(9.8, 14, 12.2, 20), fill=WHITE)
        d.ellipse(s(19, 13.5, 22, 16.5), fill=(250, 200, 90))
        d.ellipse(s(22.5, 17, 25.5, 20), fill=(130, 220, 150))
    return shrink(img, n, n)


def make_left_bar():
    for kind in ("vo", "chat", "lookup", "game"):
        save_bmp(bar_icon(kind, False), f"Picture/pic/left/{kind}.bmp")
        save_bmp(bar_icon(kind, True), f"Picture/pic/left/{kind}_m.bmp")
    # The search window's two pictures.
    img, d = canvas(48, 48, PAPER + (255,))
    d.ellipse(s(6, 6, 32, 32), outline=BLUE_MID, width=int(4 * SS))
    d.ellipse(s(10, 10, 28, 28), fill=(230, 242, 252))
    d.line(s(29, 29, 42, 42), fill=BLUE, width=int(6 * SS))
    save_bmp(shrink(img, 48, 48), "Picture/pic/lookup.bmp", colours=64)
    img, d = canvas(48, 48, PAPER + (255,))
    person(d, 18 * SS, 24 * SS, 6 * SS, (120, 170, 225))
    person(d, 29 * SS, 27 * SS, 7 * SS, BLUE_MID, outline=PAPER)
    save_bmp(shrink(img, 48, 48), "Picture/pic/lookup2.bmp", colours=64)


# --- Sounds: short tones, 22050 Hz, 16-bit mono ---

RATE = 22050


def tone(notes, volume=0.45):
    """notes: (frequency Hz, seconds) pairs, each with a soft attack and an exponential fade."""
    samples = []
    for freq, secs in notes:
        count = int(RATE * secs)
        for i in range(count):
            t = i / RATE
            env = min(1.0, i / (RATE * 0.005)) * math.exp(-5.0 * t / secs)
            v = math.sin(2 * math.pi * freq * t) + 0.25 * math.sin(4 * math.pi * freq * t)
            samples.append(int(max(-1.0, min(1.0, volume * env * v / 1.25)) * 32767))
    samples += [0] * int(RATE * 0.02)
    return samples


def save_wav(rel, samples):
    with wave.open(str(out(rel)), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))


def make_sounds():
    save_wav("Music/消息.wav", tone([(880.0, 0.12), (1318.5, 0.22)]))  # a friend's message: rising
    save_wav("Music/按键.wav", tone([(1046.5, 0.09), (1046.5, 0.09), (784.0, 0.16)]))  # system
    save_wav("Music/folder.wav", tone([(1568.0, 0.06)], volume=0.3))  # a page turns: a tick


# --- The skin: Skin/vo2008.qss ---

QSS = """/* vo2008: the messaging client's calm blue and white look. */
QWidget {
    font-family: "SimSun", "WenQuanYi Micro Hei", sans-serif;
    font-size: 9pt;
    color: #1b2f4a;
}
QWidget#TfrmChatIM, QDialog, QMainWindow,
QWidget#TfrmShowMessage, QWidget#TfrmUserInfo, QWidget#TfrmRegisterNotify,
QWidget#TfrmSelectRoom, QWidget#TfrmResponseToRoom, QWidget#TfrmUserRegister,
QWidget#TfrmShowWeb, QWidget#TfrmMsgPopup, QWidget#TfrmSelectHead {
    background-color: #f6fafe;
}
QWidget#TfrmSelectHead { border: 1px solid #7fa8d8; }
QWidget#TfrmMsgPopup { border: 1px solid #7fa8d8; }

QLabel { background: transparent; }
QLabel#lblMessage { color: #0d5db3; }
QLabel#lbMsg { color: #d63e34; }
QLabel#lblCongrats { color: #0d5db3; font-size: 11pt; font-weight: bold; }

QPushButton {
    background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #dceafa);
    border: 1px solid #8fb4e0;
    border-radius: 3px;
    padding: 3px 14px;
    min-height: 18px;
    color: #0d4f98;
}
QPushButton:hover { background-color: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #c6ddf7); border-color: #5d95d6; }
QPushButton:pressed { background-color: #bcd6f3; }
QPushButton:default { border-color: #2f7bd0; }
QPushButton:disabled { color: #9aa8b8; border-color: #c8d6e6; background-color: #eef3f9; }
QPushButton:focus { outline: none; }

QLineEdit, QTextEdit, QPlainTextEdit, QTextBrowser, QComboBox, QSpinBox {
    background-color: #ffffff;
    border: 1px solid #a4c8ee;
    border-radius: 2px;
    padding: 2px 3px;
    selection-background-color: #2f7bd0;
    selection-color: #ffffff;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border-color: #2f7bd0; }
QLineEdit:read-only { background-color: #f8fbfe; color: #2a3f5c; }
QComboBox::drop-down { border: none; width: 16px; }
QCheckBox, QRadioButton { spacing: 5px; }

QTabWidget::pane { border: 1px solid #a4c8ee; background-color: #ffffff; top: -1px; }
QTabBar::tab {
    background-color: #e2eefa;
    border: 1px solid #a4c8ee;
    border-bottom: none;
    padding: 4px 12px;
    margin-right: 2px;
    border-top-left-radius: 3px;
    border-top-right-radius: 3px;
    color: #2a4f7c;
}
QTabBar::tab:selected { background-color: #ffffff; color: #0d5db3; font-weight: bold; }
QTabBar::tab:hover:!selected { background-color: #eef5fd; }

QTreeView, QTreeWidget, QListView, QListWidget {
    background-color: #ffffff;
    border: 1px solid #a4c8ee;
    color: #071e81;
    show-decoration-selected: 1;
    outline: none;
}
QTreeView::item { padding: 1px 0; }
QTreeView::item:hover { background-color: #ecfbfb; }
QTreeView::item:selected { background-color: #d4f1fb; color: #071e81; border: 1px solid #67a5bb; }

QMenu { background-color: #ffffff; border: 1px solid #8fb4e0; padding: 2px; }
QMenu::item { padding: 4px 22px 4px 22px; }
QMenu::item:selected { background-color: #d4e7fa; color: #0d4f98; }
QMenu::separator { height: 1px; background: #d0e0f2; margin: 3px 6px; }

QScrollBar:vertical { background: #eef4fb; width: 12px; margin: 0; }
QScrollBar::handle:vertical { background: #b9d2ee; border-radius: 4px; min-height: 24px; margin: 2px; }
QScrollBar::handle:vertical:hover { background: #8fb4e0; }
QScrollBar:horizontal { background: #eef4fb; height: 12px; margin: 0; }
QScrollBar::handle:horizontal { background: #b9d2ee; border-radius: 4px; min-width: 24px; margin: 2px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QToolTip { background-color: #fffbe8; color: #3a3a3a; border: 1px solid #d8c88a; }
QGroupBox { border: 1px solid #c2d8f0; border-radius: 3px; margin-top: 8px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; color: #0d5db3; }
"""


def room_style_css():
    # Picture/Style.css: the room chat panes' line classes. Each line is a div whose class names
    # its kind, with spans part1..part8 (picture, name, "对"/"给" + picture, name, verb, text,
    # time, play link). Names are links; the chat text brings its own font tag.
    css = """/* The room's message lines: one div a line, its parts as spans part1..part8. */
body { margin: 4px 6px; font: 9pt "宋体", "WenQuanYi Micro Hei", sans-serif; line-height: 1.6;
       word-wrap: break-word; }
div { margin: 1px 0; }
img { vertical-align: middle; border: 0; }
a { color: #0d5db3; text-decoration: none; }
a:hover { text-decoration: underline; }
span { margin-right: 3px; }
.part1 img { width: 16px; height: 16px; }
.part3 img { width: 16px; height: 16px; }
.part5 img { width: auto; height: auto; }
.part7 { color: #969ea8; font-size: 8pt; }
.PublicMsg .part2 a, .WhisperMsg .part2 a { font-weight: bold; }
.PublicMsg .part3, .PublicMsg .part5 { color: #69707c; }
.WhisperMsg { background: #fff6e5; border-left: 3px solid #f0aa1e; padding-left: 4px; }
.WhisperMsg .part5 { color: #b86e00; }
.LabaMsg { color: #8b4513; }
.LabaMsg .part1 { font-weight: bold; }
.GiveMsg { color: #b0306a; }
.GiveMsg .part1 { color: #d2691e; font-weight: bold; }
.GiveMsg .part5 img { margin: 0 1px; }
.GiveMsg .part8 a { color: #e65100; font-weight: bold; }
.AllGiftMsg { color: #c0392b; font-weight: bold; }
.InRoomMsg { color: #2e7d32; }
.OutRoomMsg { color: #969ea8; }
.AtRoomMsg { color: #4a5563; }
.AtRoomMsg .part1 { color: #d63e34; }
.InterestMsg { color: #8e24aa; }
.InterestMsg .part6 { font-weight: bold; }
.sysRoomNotice { color: #c62828; background: #fff5f5; border: 1px dashed #e57373;
                 padding: 3px 5px; margin: 3px 0; }
.sysRoomNotice .part1 { font-weight: bold; }
.SystemMsg0, .SystemMsg1, .SystemMsg2, .SystemMsg3, .SystemMsg4, .SystemMsg6 { color: #d63e34; }
.SystemMsg0 .part1, .SystemMsg1 .part1, .SystemMsg2 .part1, .SystemMsg3 .part1 { font-weight: bold; }
.SystemMsg4 { color: #0d5db3; }
"""
    out("Picture/Style.css").write_text(css, encoding="utf-8")


def make_skin():
    out("Skin/vo2008.qss").write_text(QSS, encoding="utf-8")


# --- Emoticons: Picture/Emotion/<id as four digits>.gif (24 x 24 faces) and
#     Picture/Emotion3D/<id>.gif (40 x 40 shaded pictures). The ids and names here are the
#     catalogue (10132) and the price list (10137) that the scripted server hands out. ---

EMOTIONS = [  # id, name, eyes, mouth, brows, tint, extras
    (1, "微笑", "dot", "smile", None, None, ()),
    (2, "大笑", "happy", "laugh", None, None, ()),
    (3, "呲牙", "dot", "teeth", None, None, ()),
    (4, "偷笑", "happy", "small", None, None, ("hand",)),
    (5, "害羞", "closed", "small", None, None, ("blush",)),
    (6, "调皮", "wink", "tongue", None, None, ()),
    (7, "眨眼", "wink", "smile", None, None, ()),
    (8, "得意", "half", "smirk", "raised", None, ()),
    (9, "酷", "shades", "smirk", None, None, ()),
    (10, "色", "heart", "laugh", None, None, ()),
    (11, "亲亲", "closed", "kiss", None, None, ("kissheart", "blush")),
    (12, "惊讶", "wide", "o", "raised", None, ()),
    (13, "疑问", "dot", "flat", "quizzical", None, ("question",)),
    (14, "发呆", "blank", "flat", None, None, ()),
    (15, "尴尬", "dot", "wavy", "worried", None, ("sweat",)),
    (16, "难过", "dot", "frown", "worried", None, ()),
    (17, "大哭", "closed", "wail", "worried", None, ("streams",)),
    (18, "流泪", "dot", "frown", "worried", None, ("tear",)),
    (19, "发怒", "dot", "frown", "angry", "red", ("vein",)),
    (20, "抓狂", "x", "wail", "angry", "red", ("steam",)),
    (21, "委屈", "teary", "pout", "worried", None, ()),
    (22, "困", "line", "yawn", None, None, ()),
    (23, "睡觉", "closed", "small_o", None, None, ("zzz",)),
    (24, "晕", "spiral", "wavy", None, None, ("stars",)),
    (25, "汗", "line", "flat", "worried", None, ("bigsweat",)),
    (26, "衰", "line", "frown", "worried", "grey", ("gloom",)),
    (27, "再见", "happy", "smile", None, None, ("wave",)),
    (28, "鄙视", "side", "pout_side", "flat", None, ()),
    (29, "撇嘴", "dot", "pout_side", "worried", None, ()),
    (30, "闭嘴", "dot", "zip", None, None, ()),
    (31, "嘘", "dot", "small_o", "raised", None, ("finger",)),
    (32, "可爱", "sparkle", "cat", None, None, ("blush",)),
    (33, "奋斗", "dot", "grit", "angry", None, ("headband",)),
    (34, "惊恐", "wide", "scream", "worried", "fear", ()),
    (35, "冷汗", "dot", "wavy", "worried", "fear", ("sweat",)),
    (36, "无语", "line", "flat", None, None, ("dots",)),
    (37, "傲慢", "closed_up", "smirk", "raised", None, ()),
    (38, "饥饿", "dot", "drool", None, None, ()),
    (39, "坏笑", "half", "evil", "angry", None, ()),
    (40, "阴险", "squint", "evil", None, None, ()),
    (41, "生病", "line", "flat", "worried", "green", ("thermometer",)),
    (42, "天使", "closed", "smile", None, None, ("halo",)),
    (43, "恶魔", "dot", "evil", "angry", "purple", ("horns",)),
    (44, "吐", "x", "vomit", None, "green", ()),
    (45, "敲打", "x", "frown", None, None, ("bandage",)),
    (46, "惊喜", "star", "laugh", None, None, ()),
    (47, "憨笑", "happy", "teeth", None, None, ("blush",)),
    (48, "鬼脸", "wink", "grimace", None, None, ()),
]

EMOTIONS_3D = [  # id, name, price in coins, drawing
    (1, "玫瑰", 1, "rose"),
    (2, "爱心", 1, "heart"),
    (3, "蛋糕", 5, "cake"),
    (4, "礼物", 5, "gift"),
    (5, "星星", 2, "star"),
    (6, "红唇", 2, "lips"),
    (7, "啤酒", 3, "beer"),
    (8, "咖啡", 2, "coffee"),
    (9, "奖杯", 10, "trophy"),
    (10, "炸弹", 3, "bomb"),
    (11, "钻石", 20, "diamond"),
    (12, "太阳", 2, "sun"),
    (13, "月亮", 2, "moon"),
    (14, "气球", 1, "balloon"),
    (15, "金币", 5, "coin"),
    (16, "四叶草", 5, "clover"),
    (17, "开心", 1, "happy"),
    (18, "生气", 1, "angry"),
]

INK = (92, 52, 18)          # eyes, mouths and brows of the faces
MOUTH = (158, 44, 40)       # the inside of an open mouth
TONGUE = (240, 112, 124)
TEAR = (84, 170, 240)
FACE = {  # tint: (light, base, rim)
    None: ((255, 244, 170), (255, 214, 64), (222, 150, 28)),
    "red": ((255, 196, 150), (248, 120, 72), (196, 60, 40)),
    "grey": ((236, 236, 214), (206, 204, 168), (150, 146, 110)),
    "green": ((226, 246, 170), (180, 218, 96), (120, 160, 50)),
    "purple": ((226, 184, 250), (170, 110, 220), (112, 60, 164)),
    "fear": ((255, 244, 170), (255, 214, 64), (222, 150, 28)),  # yellow, paled at the top
}


class Pad:
    """A supersampled RGBA drawing addressed in the final pixels (k sub-pixels each)."""

    def __init__(self, n, k=8, scale=1.0, dx=0.0, dy=0.0):
        self.n, self.k = n, k
        self.scale, self.dx, self.dy = scale, dx, dy
        self.img = Image.new("RGBA", (n * k, n * k), (0, 0, 0, 0))

    def p(self, *v):
        """Pad coordinates of points given as x, y, x, y..."""
        return [((x * self.scale) + (self.dy if i % 2 else self.dx)) * self.k for i, x in enumerate(v)]

    def w(self, width):
        return max(1, int(round(width * self.scale * self.k)))

    def size(self, v):
        return v * self.scale * self.k

    def draw(self):
        return ImageDraw.Draw(self.img)

    def mask(self):
        m = Image.new("L", self.img.size, 0)
        return m, ImageDraw.Draw(m)

    def paint(self, colour, mask, opacity=1.0):
        """Lays colour (RGB or an RGBA layer) over the pad through mask."""
        layer = colour if isinstance(colour, Image.Image) else Image.new("RGBA", self.img.size, colour + (255,))
        alpha = mask if opacity >= 1.0 else mask.point(lambda v: int(v * opacity))
        if isinstance(colour, Image.Image):
            alpha = ImageChops.multiply(alpha, colour.getchannel("A"))
        layer = layer.copy()
        layer.putalpha(alpha)
        self.img.alpha_composite(layer)

    def shape(self, colour, fn, opacity=1.0, blur=0.0):
        """Draws fn(draw) into a mask and lays the colour through it (blended, unlike ImageDraw)."""
        m, d = self.mask()
        fn(d)
        if blur:
            m = m.filter(ImageFilter.GaussianBlur(blur * self.k))
        self.paint(colour, m, opacity)
        return m

    def result(self):
        return self.img.resize((self.n, self.n), Image.LANCZOS)


def radial_layer(size, box, inner, outer, focus=(0.36, 0.3), steps=40, spread=1.0, middle=None):
    """A ball of light: concentric ellipses shrinking from box towards the focus point."""
    middle = middle or lerp(outer, inner, 0.5)
    layer = Image.new("RGBA", size, outer + (255,))
    d = ImageDraw.Draw(layer)
    x0, y0, x1, y1 = box
    fx, fy = x0 + (x1 - x0) * focus[0], y0 + (y1 - y0) * focus[1]
    for i in range(steps):
        t = min(1.0, (i / steps) * spread)
        col = lerp(outer, middle, t / 0.45) if t < 0.45 else lerp(middle, inner, (t - 0.45) / 0.55)
        d.ellipse([x0 + (fx - x0) * t, y0 + (fy - y0) * t, x1 - (x1 - fx) * t, y1 - (y1 - fy) * t], fill=col)
    return layer


def darken(c, t):
    return lerp(c, (0, 0, 0), t)


def lighten(c, t):
    return lerp(c, (255, 255, 255), t)


def save_gif(img, rel, threshold=100):
    """A GIF with one transparent colour: edges are blended on white (the transcript and the
    pickers are white), what is almost clear becomes clear."""
    alpha = img.getchannel("A")
    rgb = flatten(img, WHITE)
    pal = rgb.quantize(colors=63, method=Image.MEDIANCUT, dither=Image.NONE)
    palette = pal.getpalette()[: 63 * 3]
    palette += [255, 255, 255] * (64 - len(palette) // 3)
    pal.putpalette(palette)
    clear = alpha.point(lambda v: 255 if v < threshold else 0)
    pal.paste(63, mask=clear)
    pal.save(out(rel), transparency=63, optimize=False)


# ---- the faces ----

def face_base(pad, tint):
    light, base, rim = FACE[tint]
    box = pad.p(1.2, 1.2, 22.8, 22.8)
    m, d = pad.mask()
    d.ellipse(box, fill=255)
    pad.paint(radial_layer(pad.img.size, box, light, base, focus=(0.4, 0.28), spread=1.6, middle=base), m)
    ring, d = pad.mask()
    d.ellipse(box, outline=255, width=pad.w(1.0))
    pad.paint(rim, ring)
    if tint == "fear":  # the blood leaves the top of the face
        fade = Image.linear_gradient("L").resize(pad.img.size).point(lambda v: min(255, max(0, 150 - v) * 3))
        pad.paint((110, 160, 236), ImageChops.multiply(fade, m), opacity=0.8)


EYE_X = (8.4, 15.6)
EYE_Y = 10.2


def eye_dot(pad, d, x, y, big=1.0):
    d.ellipse(pad.p(x - 1.15 * big, y - 1.6 * big, x + 1.15 * big, y + 1.6 * big), fill=INK)
    d.ellipse(pad.p(x - 0.55 * big, y - 1.05 * big, x - 0.05 * big, y - 0.45 * big), fill=WHITE)


def eyes(pad, kind):
    d = pad.draw()
    lw = pad.w(1.2)
    for i, x in enumerate(EYE_X):
        y = EYE_Y
        k = kind
        if kind == "wink":
            k = "dot" if i == 0 else "happy"
        if k == "dot":
            eye_dot(pad, d, x, y)
        elif k == "happy":  # ^
            d.arc(pad.p(x - 2, y - 0.6, x + 2, y + 3.2), 200, 340, fill=INK, width=lw)
        elif k == "closed":  # a lid curved down
            d.arc(pad.p(x - 2, y - 2.6, x + 2, y + 1.2), 20, 160, fill=INK, width=lw)
        elif k == "closed_up":  # looking down the nose
            d.arc(pad.p(x - 2, y - 2.2, x + 2, y + 1.0), 20, 160, fill=INK, width=lw)
            d.line(pad.p(x - 2.3, y - 1.6, x + 1.8, y - 2.2), fill=INK, width=pad.w(0.8))
        elif k == "line":
            d.line(pad.p(x - 1.8, y + 0.4, x + 1.8, y + 0.4), fill=INK, width=lw)
        elif k == "half":  # a heavy lid over the pupil
            d.chord(pad.p(x - 1.4, y - 1.2, x + 1.4, y + 2.2), 0, 180, fill=INK)
            d.line(pad.p(x - 2.0, y + 0.3, x + 2.0, y + 0.1), fill=INK, width=lw)
        elif k == "wide":
            d.ellipse(pad.p(x - 2.2, y - 2.4, x + 2.2, y + 2.4), fill=WHITE, outline=INK, width=pad.w(0.8))
            d.ellipse(pad.p(x - 0.8, y - 0.8, x + 0.8, y + 0.8), fill=INK)
        elif k == "blank":  # small dots far apart
            d.ellipse(pad.p(x - 0.8, y - 0.8, x + 0.8, y + 0.8), fill=INK)
        elif k == "side":  # white eyes glancing aside
            d.ellipse(pad.p(x - 2.0, y - 1.3, x + 2.0, y + 1.6), fill=WHITE, outline=INK, width=pad.w(0.7))
            d.ellipse(pad.p(x + 0.2, y - 0.9, x + 1.8, y + 1.2), fill=INK)
            d.line(pad.p(x - 2.2, y - 1.2, x + 2.2, y - 1.2), fill=INK, width=pad.w(0.9))
        elif k == "x":
            d.line(pad.p(x - 1.5, y - 1.5, x + 1.5, y + 1.5), fill=INK, width=lw)
            d.line(pad.p(x + 1.5, y - 1.5, x - 1.5, y + 1.5), fill=INK, width=lw)
        elif k == "spiral":
            for r, a0 in ((2.2, 0), (1.4, 180), (0.6, 0)):
                d.arc(pad.p(x - r, y - r, x + r, y + r), a0, a0 + 300, fill=INK, width=pad.w(0.7))
        elif k == "heart":
            heart(d, pad, x, y + 0.2, 2.6, (230, 40, 60))
        elif k == "star":
            star(d, pad, x, y, 2.7, 1.2, (255, 150, 0))
            star(d, pad, x, y, 1.3, 0.55, (255, 236, 120))
        elif k == "sparkle":
            d.ellipse(pad.p(x - 1.9, y - 2.2, x + 1.9, y + 2.2), fill=INK)
            d.ellipse(pad.p(x - 1.2, y - 1.6, x - 0.1, y - 0.5), fill=WHITE)
            d.ellipse(pad.p(x + 0.4, y + 0.5, x + 1.1, y + 1.2), fill=WHITE)
        elif k == "squint":  # > <
            s_ = 1 if i == 0 else -1
            d.line(pad.p(x - 1.6 * s_, y - 1.4, x + 1.4 * s_, y + 0.2, x - 1.6 * s_, y + 1.6),
                   fill=INK, width=lw, joint="curve")
        elif k == "teary":
            eye_dot(pad, d, x, y, 1.15)
            d.chord(pad.p(x - 2.0, y - 0.2, x + 2.0, y + 2.6), 0, 180, fill=TEAR)
    if kind == "shades":  # one pair of glasses over both eyes
        d.rounded_rectangle(pad.p(4.2, 7.8, 11.6, 12.6), radius=pad.size(2), fill=(40, 40, 48))
        d.rounded_rectangle(pad.p(12.4, 7.8, 19.8, 12.6), radius=pad.size(2), fill=(40, 40, 48))
        d.line(pad.p(3, 8.6, 21, 8.6), fill=(40, 40, 48), width=pad.w(1.0))
        d.line(pad.p(5.6, 9.0, 7.6, 9.0), fill=(140, 150, 170), width=pad.w(0.7))
        d.line(pad.p(13.8, 9.0, 15.8, 9.0), fill=(140, 150, 170), width=pad.w(0.7))


def brows(pad, kind):
    if not kind:
        return
    d = pad.draw()
    lw = pad.w(0.95)
    for i, x in enumerate(EYE_X):
        s_ = -1 if i == 0 else 1  # outward direction
        y = EYE_Y - 3.4
        if kind == "angry":  # low at the nose
            d.line(pad.p(x - 1.9 * s_, y + 1.3, x + 1.9 * s_, y - 0.3), fill=INK, width=lw)
        elif kind == "worried":  # high at the nose
            d.line(pad.p(x - 1.9 * s_, y - 0.6, x + 1.9 * s_, y + 0.8), fill=INK, width=lw)
        elif kind == "raised":
            d.arc(pad.p(x - 2, y - 1.4, x + 2, y + 1.6), 200, 340, fill=INK, width=lw)
        elif kind == "flat":
            d.line(pad.p(x - 1.9, y + 0.6, x + 1.9, y + 0.6), fill=INK, width=lw)
        elif kind == "quizzical":
            if i == 0:
                d.line(pad.p(x - 1.9, y + 0.6, x + 1.9, y + 0.6), fill=INK, width=lw)
            else:
                d.arc(pad.p(x - 2, y - 1.8, x + 2, y + 1.6), 200, 340, fill=INK, width=lw)


def mouth(pad, kind):
    d = pad.draw()
    lw = pad.w(1.2)
    if kind == "smile":
        d.arc(pad.p(7, 10.5, 17, 18.6), 25, 155, fill=INK, width=lw)
    elif kind == "small":
        d.arc(pad.p(9, 13, 15, 17.6), 25, 155, fill=INK, width=lw)
    elif kind in ("laugh", "teeth", "evil", "cat"):
        if kind == "cat":  # w
            d.arc(pad.p(8.4, 13.6, 12.2, 17.4), 10, 170, fill=INK, width=lw)
            d.arc(pad.p(11.8, 13.6, 15.6, 17.4), 10, 170, fill=INK, width=lw)
            return
        box = pad.p(6.2, 11.2, 17.8, 20.2)
        d.chord(box, 0, 180, fill=MOUTH)
        if kind == "laugh":
            d.chord(pad.p(8.6, 16.0, 15.4, 20.4), 200, 340, fill=TONGUE)
            d.chord(box, 0, 180, outline=INK, width=pad.w(0.9))
            d.line(pad.p(6.4, 15.7, 17.6, 15.7), fill=INK, width=pad.w(0.9))
        else:
            d.rectangle(pad.p(6.4, 15.7, 17.6, 17.1), fill=WHITE)
            if kind == "evil":
                for x in (9.2, 11.9, 14.6):
                    d.polygon(pad.p(x - 1.0, 17.0, x + 1.0, 17.0, x, 18.4), fill=WHITE)
            d.chord(box, 0, 180, outline=INK, width=pad.w(0.9))
            d.line(pad.p(6.4, 15.7, 17.6, 15.7), fill=INK, width=pad.w(0.9))
    elif kind == "frown":
        d.arc(pad.p(8, 16.2, 16, 21.5), 205, 335, fill=INK, width=lw)
    elif kind == "o":
        d.ellipse(pad.p(10.2, 15.0, 13.8, 19.6), fill=MOUTH, outline=INK, width=pad.w(0.8))
    elif kind == "small_o":
        d.ellipse(pad.p(11.0, 16.0, 13.2, 18.4), fill=MOUTH, outline=INK, width=pad.w(0.7))
    elif kind == "flat":
        d.line(pad.p(9, 17.2, 15, 17.2), fill=INK, width=lw)
    elif kind == "wavy":
        d.line(pad.p(8, 17.4, 9.7, 16.4, 11.3, 17.6, 12.9, 16.4, 14.5, 17.6, 16.0, 16.6),
               fill=INK, width=pad.w(1.0), joint="curve")
    elif kind == "tongue":
        d.arc(pad.p(7, 10.5, 17, 18.6), 25, 155, fill=INK, width=lw)
        d.chord(pad.p(11.6, 14.8, 16.2, 21.0), 0, 180, fill=TONGUE, outline=darken(TONGUE, 0.3), width=pad.w(0.6))
        d.line(pad.p(13.9, 18.2, 13.9, 19.6), fill=darken(TONGUE, 0.3), width=pad.w(0.5))
    elif kind == "kiss":  # puckered lips, a little to the side
        d.arc(pad.p(12.0, 14.2, 14.6, 16.6), 270, 90, fill=INK, width=pad.w(1.0))
        d.arc(pad.p(12.0, 16.4, 14.6, 18.8), 270, 90, fill=INK, width=pad.w(1.0))
    elif kind == "wail":
        d.chord(pad.p(7.4, 14.4, 16.6, 22.0), 180, 360, fill=MOUTH, outline=INK, width=pad.w(0.9))
        d.chord(pad.p(9.4, 17.2, 14.6, 19.8), 180, 360, fill=TONGUE)
    elif kind == "smirk":
        d.arc(pad.p(9.6, 12.2, 17.2, 17.6), 20, 110, fill=INK, width=lw)
    elif kind in ("pout", "pout_side"):
        x = 13.4 if kind == "pout_side" else 12
        d.arc(pad.p(x - 3, 16.4, x + 3, 20.2), 205, 335, fill=INK, width=lw)
    elif kind == "zip":
        d.line(pad.p(7.6, 17.0, 16.4, 17.0), fill=INK, width=pad.w(1.0))
        for x in (8.8, 10.6, 12.4, 14.2):
            d.line(pad.p(x, 16.0, x, 18.0), fill=INK, width=pad.w(0.6))
        d.rectangle(pad.p(15.6, 15.8, 17.2, 18.6), fill=(180, 180, 190), outline=INK, width=pad.w(0.4))
    elif kind == "yawn":
        d.ellipse(pad.p(9.6, 14.2, 14.4, 21.0), fill=MOUTH, outline=INK, width=pad.w(0.8))
    elif kind == "grit":
        d.rounded_rectangle(pad.p(8.0, 15.4, 16.0, 19.0), radius=pad.size(1), fill=WHITE, outline=INK, width=pad.w(0.8))
        d.line(pad.p(8.2, 17.2, 15.8, 17.2), fill=INK, width=pad.w(0.5))
        for x in (10.6, 13.4):
            d.line(pad.p(x, 15.6, x, 18.8), fill=INK, width=pad.w(0.5))
    elif kind == "scream":
        d.ellipse(pad.p(9.2, 14.0, 14.8, 21.6), fill=MOUTH, outline=INK, width=pad.w(0.8))
    elif kind == "drool":
        d.arc(pad.p(7.4, 11.0, 16.6, 18.4), 25, 155, fill=INK, width=lw)
        d.chord(pad.p(13.6, 16.0, 16.0, 21.6), 0, 360, fill=TEAR)
    elif kind == "vomit":
        d.ellipse(pad.p(9.4, 14.6, 14.6, 20.0), fill=MOUTH, outline=INK, width=pad.w(0.8))
        d.pieslice(pad.p(8.6, 17.4, 15.4, 24.6), 0, 180, fill=(140, 200, 60))
    elif kind == "grimace":
        d.rounded_rectangle(pad.p(7.0, 14.6, 17.0, 19.4), radius=pad.size(2), fill=WHITE, outline=INK, width=pad.w(0.8))
        d.line(pad.p(7.2, 17.0, 16.8, 17.0), fill=INK, width=pad.w(0.5))
        d.chord(pad.p(11.6, 15.6, 16.6, 23.6), 0, 180, fill=TONGUE, outline=darken(TONGUE, 0.3), width=pad.w(0.6))
        d.line(pad.p(14.1, 19.4, 14.1, 21.8), fill=darken(TONGUE, 0.3), width=pad.w(0.5))


def heart(d, pad, cx, cy, r, colour):
    """A heart of half-width r centred at (cx, cy), drawn with d on pad coordinates."""
    d.ellipse(pad.p(cx - r, cy - r * 0.75, cx, cy + r * 0.2), fill=colour)
    d.ellipse(pad.p(cx, cy - r * 0.75, cx + r, cy + r * 0.2), fill=colour)
    d.polygon(pad.p(cx - r * 0.97, cy - 0.28 * r, cx + r * 0.97, cy - 0.28 * r, cx, cy + r * 1.05), fill=colour)


def star_points(cx, cy, r, inner, n=5, turn=-90):
    pts = []
    for i in range(2 * n):
        a = math.radians(turn + i * 180 / n)
        rr = r if i % 2 == 0 else inner
        pts += [cx + rr * math.cos(a), cy + rr * math.sin(a)]
    return pts


def star(d, pad, cx, cy, r, inner, colour):
    d.polygon(pad.p(*star_points(cx, cy, r, inner)), fill=colour)


def extras(pad, names, tint):
    d = pad.draw()
    for e in names:
        if e == "blush":
            for x in (6.0, 18.0):
                pad.shape((255, 120, 110), lambda dd, x=x: dd.ellipse(pad.p(x - 2.2, 12.8, x + 2.2, 15.2)),
                          opacity=0.55, blur=0.35)
        elif e == "tear":
            drop(d, pad, 17.2, 13.4, 1.2, TEAR)
        elif e == "streams":
            for x in (7.4, 14.6):
                d.rounded_rectangle(pad.p(x, 10.6, x + 2.0, 21.0), radius=pad.size(1), fill=TEAR)
        elif e == "sweat":
            drop(d, pad, 19.4, 4.6, 1.5, TEAR)
        elif e == "bigsweat":
            drop(d, pad, 19.0, 3.8, 2.4, TEAR)
        elif e == "zzz":
            f = font(FONT_BOLD, int(pad.size(6)))
            d.text(pad.p(15.6, -0.6), "Z", font=f, fill=BLUE_MID)
            f = font(FONT_BOLD, int(pad.size(4)))
            d.text(pad.p(20.0, 1.6), "z", font=f, fill=BLUE_MID)
        elif e == "question":
            f = font(FONT_BOLD, int(pad.size(9)))
            d.text(pad.p(16.8, -1.6), "?", font=f, fill=BLUE_MID, stroke_width=pad.w(0.6), stroke_fill=WHITE)
        elif e == "dots":
            for x in (7.8, 12.0, 16.2):
                d.ellipse(pad.p(x - 1.0, -2.6, x + 1.0, -0.6), fill=INK)
        elif e == "hand":
            d.rounded_rectangle(pad.p(9.0, 15.0, 18.4, 21.6), radius=pad.size(3), fill=(255, 226, 120),
                                outline=(222, 150, 28), width=pad.w(0.7))
            for y in (17.2, 19.2):
                d.line(pad.p(11.0, y, 16.4, y), fill=(222, 150, 28), width=pad.w(0.5))
        elif e == "wave":
            d.rounded_rectangle(pad.p(17.4, 13.2, 23.4, 20.4), radius=pad.size(2), fill=(255, 226, 120),
                                outline=(222, 150, 28), width=pad.w(0.7))
            for x in (18.8, 20.4, 22.0):
                d.rounded_rectangle(pad.p(x - 0.7, 10.4, x + 0.7, 15.0), radius=pad.size(0.6), fill=(255, 226, 120),
                                    outline=(222, 150, 28), width=pad.w(0.5))
            d.arc(pad.p(19.0, 7.0, 24.2, 12.0), 270, 360, fill=BLUE_MID, width=pad.w(0.7))
        elif e == "finger":
            d.rounded_rectangle(pad.p(11.2, 12.8, 13.0, 21.2), radius=pad.size(0.8), fill=(255, 226, 120),
                                outline=(222, 150, 28), width=pad.w(0.6))
        elif e == "kissheart":
            heart(d, pad, 19.6, 16.4, 2.0, (236, 48, 72))
        elif e == "vein":
            for a in (0, 90, 180, 270):
                d.arc(pad.p(16.0, 1.6, 21.6, 7.2), a + 15, a + 75, fill=(210, 30, 30), width=pad.w(1.0))
        elif e == "steam":
            for x in (3.4, 20.6):
                d.arc(pad.p(x - 1.4, 0.2, x + 1.4, 3.6), 90, 270, fill=(150, 150, 160), width=pad.w(0.8))
                d.arc(pad.p(x - 1.4, 3.0, x + 1.4, 6.4), 270, 90, fill=(150, 150, 160), width=pad.w(0.8))
        elif e == "stars":
            star(d, pad, 5.0, 3.6, 2.2, 0.9, (255, 170, 0))
            star(d, pad, 19.4, 2.6, 1.7, 0.7, (255, 170, 0))
        elif e == "gloom":
            for x in (6.0, 9.0, 12.0, 15.0, 18.0):
                d.line(pad.p(x, 2.2, x, 6.4), fill=(110, 120, 170), width=pad.w(0.7))
        elif e == "headband":
            d.rectangle(pad.p(2.2, 4.2, 21.8, 6.6), fill=(220, 40, 40))
            d.polygon(pad.p(20.6, 5.0, 23.8, 3.0, 23.4, 6.8), fill=(220, 40, 40))
            d.ellipse(pad.p(10.6, 4.4, 13.4, 6.4), fill=WHITE)
        elif e == "thermometer":
            d.line(pad.p(15.0, 17.0, 21.0, 22.6), fill=(240, 240, 246), width=pad.w(1.8))
            d.line(pad.p(15.0, 17.0, 21.0, 22.6), fill=(210, 40, 40), width=pad.w(0.6))
            d.ellipse(pad.p(19.8, 21.4, 22.4, 24.0), fill=(210, 40, 40))
        elif e == "halo":
            d.ellipse(pad.p(5.0, -3.0, 19.0, 1.0), outline=(255, 196, 40), width=pad.w(1.4))
        elif e == "horns":
            for x, s_ in ((4.6, -1), (19.4, 1)):
                d.polygon(pad.p(x - 2.4 * s_, 4.6, x + 1.0 * s_, 3.2, x + 1.4 * s_, -2.4), fill=(112, 40, 150))
        elif e == "bandage":
            d.rounded_rectangle(pad.p(12.4, 1.8, 21.0, 5.4), radius=pad.size(1), fill=(250, 236, 206),
                                outline=(200, 170, 130), width=pad.w(0.5))
            d.line(pad.p(15.6, 2.2, 15.6, 5.0), fill=(200, 170, 130), width=pad.w(0.4))
            d.line(pad.p(17.8, 2.2, 17.8, 5.0), fill=(200, 170, 130), width=pad.w(0.4))


def drop(d, pad, cx, cy, r, colour):
    d.ellipse(pad.p(cx - r, cy, cx + r, cy + 2 * r), fill=colour)
    d.polygon(pad.p(cx - r * 0.9, cy + r * 0.75, cx + r * 0.9, cy + r * 0.75, cx, cy - r * 1.4), fill=colour)
    d.ellipse(pad.p(cx - r * 0.45, cy + r * 0.5, cx - r * 0.05, cy + r * 1.1), fill=lighten(colour, 0.7))


def emotion_face(eyes_kind, mouth_kind, brows_kind, tint, extra):
    # The face takes 86% of the picture, at the bottom: what rises above it (a halo, horns,
    # sleep) has room at the top.
    pad = Pad(24, scale=0.86, dx=1.68, dy=3.1)
    face_base(pad, tint)
    brows(pad, brows_kind)
    eyes(pad, eyes_kind)
    mouth(pad, mouth_kind)
    extras(pad, extra, tint)
    return pad.result()


# ---- the 3D pictures: shaded, lit from the top left, with a soft shadow ----

def shadow(pad, cx, y, half_width):
    pad.shape((0, 0, 0), lambda d: d.ellipse(pad.p(cx - half_width, y - 1.3, cx + half_width, y + 1.3)),
              opacity=0.28, blur=0.9)


def gloss(pad, draw_mask, base, light=0.6, dark=0.3, focus=(0.34, 0.26), shine=True, rim=True):
    """Fills the shape drawn by draw_mask with a lit ball of the base colour, a rim and a shine."""
    m, d = pad.mask()
    draw_mask(d)
    x0, y0, x1, y1 = m.getbbox()
    w, h = x1 - x0, y1 - y0
    box = [x0 - w * 0.2, y0 - h * 0.2, x1 + w * 0.2, y1 + h * 0.2]
    pad.paint(radial_layer(pad.img.size, box, lighten(base, light), darken(base, dark), focus=focus, spread=1.15,
                           middle=base), m)
    if rim:
        inner = m.filter(ImageFilter.MinFilter(2 * (pad.k // 2) + 1))
        pad.paint(darken(base, 0.45), ImageChops.subtract(m, inner), opacity=0.7)
    if shine:
        glint, gd = pad.mask()
        gd.ellipse([x0 + w * 0.16, y0 + h * 0.08, x0 + w * 0.5, y0 + h * 0.3], fill=255)
        glint = glint.filter(ImageFilter.GaussianBlur(pad.k * 0.7))
        pad.paint(WHITE, ImageChops.multiply(glint, m), opacity=0.75)
    return m


def ellipse_fn(pad, *box):
    return lambda d: d.ellipse(pad.p(*box), fill=255)


def poly_fn(pad, *pts):
    return lambda d: d.polygon(pad.p(*pts), fill=255)


def heart_fn(pad, cx, cy, r):
    return lambda d: heart(d, pad, cx, cy, r, 255)


def draw_3d(kind):
    pad = Pad(40)
    d = pad.draw
    if kind == "rose":
        shadow(pad, 20, 37.6, 7)
        d().line(pad.p(20, 22, 19, 37), fill=(40, 130, 50), width=pad.w(2.2))
        gloss(pad, ellipse_fn(pad, 20, 26, 31, 32), (70, 170, 70), shine=False)  # leaf
        gloss(pad, ellipse_fn(pad, 8, 4, 32, 26), (214, 24, 52))
        for box, a0, a1 in (((12, 7, 28, 22), 200, 520), ((15, 9, 26, 19), 30, 330), ((17, 11, 23, 17), 180, 480)):
            d().arc(pad.p(*box), a0, a1, fill=(120, 0, 24), width=pad.w(1.1))
    elif kind == "heart":
        shadow(pad, 20, 37.4, 11)
        gloss(pad, heart_fn(pad, 20, 17, 16), (232, 30, 60))
    elif kind == "cake":
        shadow(pad, 20, 37.6, 16)
        gloss(pad, lambda dd: (dd.rectangle(pad.p(5, 22, 35, 33), fill=255), dd.ellipse(pad.p(5, 29, 35, 37), fill=255)),
              (240, 140, 170), shine=False)
        gloss(pad, ellipse_fn(pad, 5, 18, 35, 26), (255, 236, 240), light=0.5, dark=0.12, shine=False)
        for x in (9, 15, 21, 27, 31):
            d().ellipse(pad.p(x - 1.6, 20.6, x + 1.6, 23.4), fill=(220, 30, 60))
        d().rectangle(pad.p(18.6, 8, 21.4, 21), fill=(90, 150, 240))
        d().line(pad.p(18.8, 11, 21.2, 9.6), fill=WHITE, width=pad.w(0.8))
        d().line(pad.p(18.8, 15, 21.2, 13.6), fill=WHITE, width=pad.w(0.8))
        gloss(pad, lambda dd: dd.polygon(pad.p(20, 1.2, 22.4, 5.6, 20, 8, 17.6, 5.6), fill=255), (255, 170, 30), rim=False)
    elif kind == "gift":
        shadow(pad, 20, 37.4, 15)
        gloss(pad, poly_fn(pad, 5, 15, 35, 15, 35, 36, 5, 36), (206, 30, 48), shine=False)
        gloss(pad, poly_fn(pad, 3, 10, 37, 10, 37, 17, 3, 17), (236, 60, 72))
        d().rectangle(pad.p(17.5, 10, 22.5, 36), fill=(255, 200, 40))
        d().line(pad.p(17.6, 10, 17.6, 36), fill=(200, 140, 20), width=pad.w(0.6))
        gloss(pad, ellipse_fn(pad, 8, 2, 20, 11), (255, 200, 40), rim=True)
        gloss(pad, ellipse_fn(pad, 20, 2, 32, 11), (255, 200, 40), rim=True)
        gloss(pad, ellipse_fn(pad, 17, 6, 23, 12), (240, 170, 20), shine=False)
    elif kind == "star":
        shadow(pad, 20, 37.6, 12)
        gloss(pad, lambda dd: dd.polygon(pad.p(*star_points(20, 19.5, 18, 8)), fill=255), (255, 190, 20), light=0.7)
    elif kind == "lips":
        shadow(pad, 20, 33, 14)
        gloss(pad, lambda dd: (dd.ellipse(pad.p(3, 12, 21, 22), fill=255), dd.ellipse(pad.p(19, 12, 37, 22), fill=255),
                               dd.ellipse(pad.p(5, 16, 35, 31), fill=255)), (220, 20, 50))
        d().line(pad.p(6, 20.6, 13, 21.6, 20, 20.4, 27, 21.6, 34, 20.6), fill=(120, 0, 20), width=pad.w(1.2), joint="curve")
    elif kind == "beer":
        shadow(pad, 18, 37.6, 13)
        d().rounded_rectangle(pad.p(27, 15, 36, 29), radius=pad.size(4), outline=(230, 200, 120), width=pad.w(2.6))
        gloss(pad, lambda dd: dd.rounded_rectangle(pad.p(6, 10, 30, 37), radius=pad.size(3), fill=255), (236, 160, 20), light=0.5)
        for x in (11, 17, 23):
            d().line(pad.p(x, 17, x, 33), fill=(255, 214, 120), width=pad.w(1.2))
        gloss(pad, lambda dd: (dd.ellipse(pad.p(4, 4, 16, 14), fill=255), dd.ellipse(pad.p(12, 2, 24, 13), fill=255),
                               dd.ellipse(pad.p(20, 4, 32, 14), fill=255), dd.rectangle(pad.p(5, 9, 31, 14), fill=255)),
              (255, 255, 250), light=0.3, dark=0.12, rim=False)
    elif kind == "coffee":
        shadow(pad, 19, 37.6, 16)
        gloss(pad, ellipse_fn(pad, 3, 30, 35, 38), (236, 236, 240), light=0.4, dark=0.2, shine=False)
        d().ellipse(pad.p(26, 17, 36, 27), outline=(230, 230, 236), width=pad.w(2.6))
        gloss(pad, lambda dd: (dd.rectangle(pad.p(7, 14, 29, 22), fill=255), dd.chord(pad.p(7, 8, 29, 36), 0, 180, fill=255)),
              (250, 250, 252), light=0.3, dark=0.2)
        gloss(pad, ellipse_fn(pad, 8, 11.5, 28, 17.5), (130, 70, 30), light=0.3, shine=False, rim=False)
        for x in (14, 21):
            d().arc(pad.p(x - 2, 1, x + 2, 6), 90, 270, fill=(170, 170, 180), width=pad.w(0.9))
            d().arc(pad.p(x - 2, 5, x + 2, 10), 270, 90, fill=(170, 170, 180), width=pad.w(0.9))
    elif kind == "trophy":
        shadow(pad, 20, 37.6, 11)
        for x0 in (2, 28):
            d().ellipse(pad.p(x0, 6, x0 + 10, 18), outline=(230, 170, 20), width=pad.w(2.2))
        gloss(pad, poly_fn(pad, 11, 32, 29, 32, 31, 37, 9, 37), (150, 80, 40), shine=False)
        gloss(pad, poly_fn(pad, 17.5, 22, 22.5, 22, 23.5, 32, 16.5, 32), (240, 180, 20), shine=False)
        gloss(pad, lambda dd: (dd.rectangle(pad.p(8, 3, 32, 10), fill=255), dd.chord(pad.p(8, -8, 32, 25), 0, 180, fill=255)),
              (255, 196, 24), light=0.65)
        star(d(), pad, 20, 12, 4, 1.7, (255, 244, 190))
    elif kind == "bomb":
        shadow(pad, 18, 37.6, 13)
        gloss(pad, ellipse_fn(pad, 4, 9.5, 32, 37), (60, 64, 80), light=0.55)
        gloss(pad, poly_fn(pad, 21, 8, 27, 11, 25, 16, 19, 13), (110, 110, 120), shine=False)
        d().arc(pad.p(24, 2, 34, 14), 180, 290, fill=(150, 110, 60), width=pad.w(1.4))
        star(d(), pad, 33, 4, 5, 1.6, (255, 150, 0))
        star(d(), pad, 33, 4, 2.6, 1.0, (255, 240, 140))
    elif kind == "diamond":
        shadow(pad, 20, 37.6, 12)
        top = (6, 6, 34, 6, 39, 15, 1, 15)
        gloss(pad, poly_fn(pad, 1, 15, 39, 15, 20, 37), (40, 140, 230), shine=False)
        gloss(pad, poly_fn(pad, *top), (120, 200, 250), light=0.5, dark=0.2)
        for pts, col in (((1, 15, 13, 15, 20, 37), (90, 180, 245)), ((27, 15, 39, 15, 20, 37), (20, 100, 190))):
            d().polygon(pad.p(*pts), fill=col)
        for pts in ((13, 6, 10, 15), (27, 6, 30, 15), (13, 15, 20, 37), (27, 15, 20, 37), (20, 6, 13, 15), (20, 6, 27, 15)):
            d().line(pad.p(*pts), fill=(220, 240, 255), width=pad.w(0.6))
        d().line(pad.p(1, 15, 39, 15), fill=(220, 240, 255), width=pad.w(0.6))
        star(d(), pad, 11, 10, 3.2, 0.8, WHITE)
    elif kind == "sun":
        for i in range(12):
            a = math.radians(i * 30)
            cx, cy = 20 + 15.5 * math.cos(a), 19 + 15.5 * math.sin(a)
            d().polygon(pad.p(cx + 3 * math.cos(a), cy + 3 * math.sin(a), cx + 2.6 * math.cos(a + 1.6),
                              cy + 2.6 * math.sin(a + 1.6), cx + 2.6 * math.cos(a - 1.6), cy + 2.6 * math.sin(a - 1.6)),
                        fill=(255, 150, 20))
        gloss(pad, ellipse_fn(pad, 7, 6, 33, 32), (255, 170, 20), light=0.65)
    elif kind == "moon":
        shadow(pad, 20, 37.6, 9)
        m, md = pad.mask()
        md.ellipse(pad.p(5, 3, 35, 35), fill=255)
        md.ellipse(pad.p(14, -1, 42, 28), fill=0)
        gloss(pad, lambda dd: dd.bitmap((0, 0), m, fill=255), (255, 214, 60), light=0.6, focus=(0.3, 0.5))
        star(d(), pad, 29, 9, 3.4, 1.4, (255, 200, 40))
        star(d(), pad, 35.5, 19, 2.4, 1.0, (255, 200, 40))
    elif kind == "balloon":
        d().line(pad.p(20, 29, 18, 33, 22, 36, 20, 40), fill=(140, 140, 150), width=pad.w(0.8), joint="curve")
        gloss(pad, poly_fn(pad, 17.6, 31, 22.4, 31, 20, 27), (200, 30, 50), shine=False)
        gloss(pad, ellipse_fn(pad, 7, 1, 33, 29), (236, 40, 64), light=0.65)
    elif kind == "coin":
        shadow(pad, 20, 37.4, 14)
        gloss(pad, ellipse_fn(pad, 3, 3, 37, 37), (236, 170, 20), light=0.5)
        gloss(pad, ellipse_fn(pad, 8, 8, 32, 32), (255, 200, 40), light=0.55, focus=(0.6, 0.7), shine=False)
        f = font(FONT_BOLD, int(pad.size(17)))
        d().text(pad.p(20, 20.5), "¥", font=f, fill=(200, 120, 10), anchor="mm")
    elif kind == "clover":
        d().line(pad.p(20, 20, 24, 31, 23, 38), fill=(40, 130, 50), width=pad.w(2.0), joint="curve")
        for a in (0, 90, 180, 270):
            def leaf(dd, a=a):
                m2, d2 = pad.mask()
                heart(d2, pad, 20, 11, 8.4, 255)  # its tip at the middle
                dd.bitmap((0, 0), m2.rotate(a, center=(20 * pad.k, 20 * pad.k), resample=Image.BICUBIC), fill=255)
            gloss(pad, leaf, (60, 180, 70), light=0.55)
    elif kind in ("happy", "angry"):
        shadow(pad, 20, 37.6, 13)
        base = (255, 200, 40) if kind == "happy" else (240, 80, 50)
        gloss(pad, ellipse_fn(pad, 3, 2, 37, 36), base, light=0.7)
        dd = d()
        if kind == "happy":
            for x in (13, 27):
                dd.arc(pad.p(x - 3.5, 11, x + 3.5, 18), 200, 340, fill=INK, width=pad.w(1.8))
            dd.chord(pad.p(9, 14, 31, 30), 0, 180, fill=MOUTH, outline=INK, width=pad.w(1.2))
            dd.chord(pad.p(14, 23, 26, 30.4), 200, 340, fill=TONGUE)
            for x in (8, 32):
                pad.shape((255, 110, 100), lambda q, x=x: q.ellipse(pad.p(x - 3.4, 20, x + 3.4, 24)), opacity=0.5, blur=0.6)
        else:
            for x, sgn in ((13, -1), (27, 1)):
                dd.ellipse(pad.p(x - 2.2, 14, x + 2.2, 19.6), fill=INK)
                dd.line(pad.p(x - 4.2 * sgn, 9.4, x + 3.8 * sgn, 13.2), fill=INK, width=pad.w(1.8))
            dd.arc(pad.p(12, 23, 28, 33), 205, 335, fill=INK, width=pad.w(1.8))
            for a in (0, 90, 180, 270):
                dd.arc(pad.p(27.5, 2, 35.5, 10), a + 15, a + 75, fill=(200, 0, 0), width=pad.w(1.6))
    return pad.result()


def make_emotions():
    for eid, _name, eyes_kind, mouth_kind, brows_kind, tint, extra in EMOTIONS:
        save_gif(emotion_face(eyes_kind, mouth_kind, brows_kind, tint, extra), f"Picture/Emotion/{eid:04d}.gif")
    for eid, _name, _price, kind in EMOTIONS_3D:
        save_gif(draw_3d(kind), f"Picture/Emotion3D/{eid:04d}.gif")


# --- Tool buttons of the chat input panel (16 x 16): font, emoticons, 3D emoticons, magic
#     emotions, screen copy; the image indices 0 to 4 of its tool bar ---

def make_chat_tools():
    pics = []
    img, d = canvas(16, 16)
    f = font(FONT_BOLD, 13 * SS)
    d.text((8 * SS, 7 * SS), "A", font=f, fill=BLUE, anchor="mm")
    d.rectangle(s(2, 13, 14, 15), fill=RED)
    pics.append(shrink(img, 16, 16))
    pics.append(emotion_face("dot", "smile", None, None, ()).resize((16, 16), Image.LANCZOS))
    pics.append(draw_3d("happy").resize((16, 16), Image.LANCZOS))
    img, d = canvas(16, 16)  # a magic wand
    d.line(s(2.5, 13.5, 10, 6), fill=(60, 60, 70), width=int(2 * SS))
    d.line(s(8.6, 7.4, 10, 6), fill=WHITE, width=int(2 * SS))
    d.polygon([v * SS for v in star_points(11.5, 4.5, 4.2, 1.8)], fill=AMBER)
    pics.append(shrink(img, 16, 16))
    img, d = canvas(16, 16)  # a frame around part of the screen, with its crop corners
    d.rectangle(s(3, 3, 13, 13), fill=(226, 238, 250), outline=BLUE_MID, width=SS)
    for x, y, sx, sy in ((1, 1, 1, 1), (15, 1, -1, 1), (1, 15, 1, -1), (15, 15, -1, -1)):
        d.line(s(x, y, x + 4 * sx, y), fill=BLUE, width=int(1.4 * SS))
        d.line(s(x, y, x, y + 4 * sy), fill=BLUE, width=int(1.4 * SS))
    pics.append(shrink(img, 16, 16))
    for i, pic in enumerate(pics):
        save_png(pic, f"Picture/pic/chat/tool{i}.png")
    return pics


# ---- audio/video invitation blocks and the panel fold ----

def camera(d):
    d.rounded_rectangle(s(1, 4.5, 11, 12.5), radius=1.6 * SS, fill=BLUE_MID)
    d.polygon(s(11, 8.5, 15, 5.5, 15, 11.5), fill=BLUE_MID)
    d.ellipse(s(3.4, 6.6, 6.6, 9.8), fill=WHITE)


def microphone(d):
    d.rounded_rectangle(s(5.5, 1.5, 10.5, 10), radius=2.5 * SS, fill=BLUE_MID)
    d.arc(s(3.5, 5, 12.5, 12.5), 0, 180, fill=BLUE, width=int(1.3 * SS))
    d.line(s(8, 12.5, 8, 14.5), fill=BLUE, width=int(1.3 * SS))
    d.line(s(5.5, 14.8, 10.5, 14.8), fill=BLUE, width=int(1.3 * SS))


def document(d):
    d.polygon(s(3, 1.5, 10, 1.5, 13, 4.5, 13, 14.5, 3, 14.5), fill=WHITE, outline=BLUE_MID)
    d.polygon(s(10, 1.5, 10, 4.5, 13, 4.5), fill=BLUE_LIGHT, outline=BLUE_MID)
    for y in (6.5, 8.8, 11.1):
        d.line(s(5, y, 11, y), fill=BLUE_MID, width=int(1.0 * SS))


def closed(img):
    """The same picture greyed, with a red cross at its lower right: the call is over."""
    grey = img.convert("LA").convert("RGBA")
    grey.putalpha(img.getchannel("A").point(lambda v: v * 2 // 3))
    d = ImageDraw.Draw(grey)
    d.ellipse(s(7.5, 7.5, 15.8, 15.8), fill=RED, outline=WHITE, width=SS)
    d.line(s(9.8, 9.8, 13.5, 13.5), fill=WHITE, width=int(1.6 * SS))
    d.line(s(13.5, 9.8, 9.8, 13.5), fill=WHITE, width=int(1.6 * SS))
    return grey


def spack(pointing_left):
    """The 8 x 48 strip that folds the right-hand panel: an arrow to where the panel goes."""
    img = vgradient(8, 48, BAR, BAR_HOT).convert("RGBA").resize((8 * SS, 48 * SS))
    d = ImageDraw.Draw(img)
    if pointing_left:
        d.polygon(s(5.8, 19.5, 2.2, 24, 5.8, 28.5), fill=BLUE)
    else:
        d.polygon(s(2.2, 19.5, 5.8, 24, 2.2, 28.5), fill=BLUE)
    return shrink(img, 8, 48)


def make_invite_pictures():
    for name, glyph in (("Video", camera), ("Audio", microphone), ("File", document)):
        img, d = canvas(16, 16)
        glyph(d)
        save_gif(shrink(img, 16, 16), f"Images/{name}.gif")
        save_gif(shrink(closed(img), 16, 16), f"Images/{name}Close.gif")
    # Shown while the panel is open (the arrow folds it away to the right), and while it is
    # folded (the arrow brings it back).
    save_bmp(spack(False), "Picture/Resource/SPACK_0.bmp", colours=32)
    save_bmp(spack(True), "Picture/Resource/SPACK_1.bmp", colours=32)
    # Stands in a picture card until the picture has arrived.
    img, d = canvas(32, 32)
    d.rounded_rectangle(s(2, 12, 30, 20), radius=3 * SS, outline=BLUE_MID, width=int(1.2 * SS))
    d.rounded_rectangle(s(3.5, 13.5, 17, 18.5), radius=2 * SS, fill=BLUE_MID)
    save_gif(shrink(img, 32, 32), "Images/progress.gif")


def write_emotion_sheets(folder):
    """Contact sheets of the emoticons as they are installed, for a person to look at."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    faces = [Image.open(out(f"Picture/Emotion/{e[0]:04d}.gif")).convert("RGBA") for e in EMOTIONS]
    shapes = [Image.open(out(f"Picture/Emotion3D/{e[0]:04d}.gif")).convert("RGBA") for e in EMOTIONS_3D]
    tools = [Image.open(out(f"Picture/pic/chat/tool{i}.png")).convert("RGBA") for i in range(5)]
    rows = [(faces, 30, 12), (shapes, 44, 9), (tools, 22, 5)]
    height = sum(((len(p) + c - 1) // c) * cell for p, cell, c in rows) + 8 * len(rows)
    sheet = Image.new("RGB", (max(cell * c for _p, cell, c in rows), height), WHITE)
    y = 0
    for pics, cell, columns in rows:
        for i, pic in enumerate(pics):
            x0, y0 = (i % columns) * cell, y + (i // columns) * cell
            sheet.paste(pic, (x0 + (cell - pic.width) // 2, y0 + (cell - pic.height) // 2), pic)
        y += ((len(pics) + columns - 1) // columns) * cell + 8
    sheet.resize((sheet.width * 2, sheet.height * 2), Image.NEAREST).save(folder / "emotions.png")


# --- The chat room's login and registration pictures ---

def make_room_login():
    # HallLogin.bmp: the banner above the chat room's login boxes (Image1), 320 x 96.
    w, h = 320, 96
    bg = vgradient(w, h, (120, 40, 60), (236, 150, 96)).convert("RGBA")
    img, d = canvas(w, h)
    for cx, cy, r, a in [(30, 90, 60, 40), (300, 10, 56, 36), (250, 100, 40, 28)]:
        d.ellipse(s(cx - r, cy - r, cx + r, cy + r), fill=(255, 255, 255, a))
    # A microphone on its stand: the chat room's sign.
    d.rounded_rectangle(s(36, 18, 52, 50), radius=8 * SS, fill=(255, 255, 255, 235))
    d.arc(s(30, 30, 58, 60), 0, 180, fill=(255, 255, 255, 235), width=int(2.5 * SS))
    d.rectangle(s(43, 60, 45, 72), fill=(255, 255, 255, 235))
    d.rounded_rectangle(s(34, 72, 54, 76), radius=2 * SS, fill=(255, 255, 255, 235))
    img = shrink(img, w, h)
    bg.alpha_composite(img)
    d = ImageDraw.Draw(bg)
    d.text((84, 18), "88vox 聊天室", font=font(FONT_CJK, 26), fill=WHITE)
    d.text((86, 58), "视频聊天 · 语音麦序 · 好友同乐", font=font(FONT_CJK, 13), fill=(255, 236, 214))
    save_bmp(bg, "Picture/Resource/HallLogin.bmp", colours=128)

    # ImgsHead16.bmp: the 16 head pictures a new user picks from, 32 x 32 side by side.
    strip = Image.new("RGB", (16 * 32, 32))
    for i in range(16):
        strip.paste(head(i * 3).resize((32, 32), Image.LANCZOS), (i * 32, 0))
    save_bmp(strip, "Picture/ImgsHead16.bmp")

# --- The room's member trees, the welcome line's level badges and the language table ---

# Level names as the room servers send them (UserLevel.ini holds their welcome templates) with
# the badge colour and star count of each; 默认 is drawn for any level without a picture.
ROOM_LEVELS = [
    ("普通会员", (96, 140, 196), 1),
    ("银卡会员", (150, 158, 172), 2),
    ("金卡会员", (222, 164, 22), 3),
    ("巡管", (200, 70, 48), 0),
    ("游客", (176, 182, 190), 0),
]
ROOM_ROLES = [("房主", (214, 62, 52)), ("副房主", (232, 120, 40)), ("管理员", (47, 123, 208)),
              ("临时管理", (46, 150, 120))]
TREE_KEY = (255, 0, 255)  # the trees take the top-left pixel's colour as transparent


def keyed(img):
    """An RGBA picture on the trees' key colour, edges blended on white (the rows are light)."""
    base = Image.new("RGBA", img.size, WHITE + (255,))
    base.alpha_composite(img)
    out_img = Image.new("RGB", img.size, TREE_KEY)
    out_img.paste(base.convert("RGB"), mask=img.getchannel("A").point(lambda v: 255 if v > 90 else 0))
    return out_img


def level_badge(colour, stars):
    class Pad:
        def p(self, *v):
            return [x * SS for x in v]
    img, d = canvas(16, 16)
    d.rounded_rectangle(s(1, 1, 15, 15), radius=3.5 * SS, fill=colour + (255,),
                        outline=lerp(colour, (0, 0, 0), 0.35) + (255,), width=SS)
    if stars:
        star(d, Pad(), 8, 8.4, 5.4, 2.3, (255, 255, 255, 255))
    else:
        d.rounded_rectangle(s(5, 5, 11, 11), radius=1.5 * SS, fill=(255, 255, 255, 255))
    return shrink(img, 16, 16)


def role_badge(name, colour):
    img = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 1, 15, 15], radius=3, fill=colour + (255,))
    d.text((8, 8), name[0], font=font(FONT_CJK, 12), fill=WHITE, anchor="mm")
    return img


def mic_type_icon(kind, colour):
    img, d = canvas(16, 16)
    if kind == "member":
        person(d, 8 * SS, 9 * SS, 2.8 * SS, colour)
    else:
        d.rounded_rectangle(s(5.5, 1.5, 10.5, 10), radius=2.5 * SS, fill=colour)
        d.arc(s(3.5, 5, 12.5, 12.5), 0, 180, fill=colour, width=int(1.4 * SS))
        d.line(s(8, 12.5, 8, 14.5), fill=colour, width=int(1.4 * SS))
        d.line(s(5.5, 14.8, 10.5, 14.8), fill=colour, width=int(1.4 * SS))
        if kind == "queue":
            d.ellipse(s(9.5, 8.5, 15.5, 14.5), fill=WHITE + (255,), outline=colour, width=SS)
            d.line(s(12.5, 10, 12.5, 11.8, 14, 11.8), fill=colour, width=SS)
    return shrink(img, 16, 16)


def make_room_members():
    # ImgsMicType.bmp: the trees' microphone and status pictures, 16 x 16 side by side. A member
    # on no microphone shows his status picture (0 present, 1 away); one on a microphone shows
    # picture (microphone type + 1): 2 public, 3 to 6 the private kinds, 7 in the queue.
    icons = [mic_type_icon("member", BLUE_MID), mic_type_icon("member", GREY),
             mic_type_icon("mic", RED), mic_type_icon("mic", (46, 150, 84)),
             mic_type_icon("mic", (232, 120, 40)), mic_type_icon("mic", (150, 90, 200)),
             mic_type_icon("mic", (30, 150, 170)), mic_type_icon("queue", GREY_DARK)]
    strip = Image.new("RGB", (16 * len(icons), 16))
    for i, icon in enumerate(icons):
        strip.paste(keyed(icon), (i * 16, 0))
    save_bmp(strip, "Picture/Resource/ImgsMicType.bmp")

    # The level picture left of each row (Picture/Resource/<level name>.bmp), the role picture
    # at its right end, and the small mark over a muted member's level picture.
    for name, colour, stars in ROOM_LEVELS:
        save_bmp(keyed(level_badge(colour, stars)), f"Picture/Resource/{name}.bmp")
    save_bmp(keyed(level_badge(BLUE_MID, 0)), "Picture/Resource/默认.bmp")
    for name, colour in ROOM_ROLES:
        save_bmp(keyed(role_badge(name, colour)), f"Picture/Resource/{name}.bmp")
    img, d = canvas(6, 6)
    d.ellipse(s(0, 0, 6, 6), fill=RED + (255,))
    d.line(s(1.3, 3, 4.7, 3), fill=WHITE + (255,), width=int(1.2 * SS))
    save_bmp(keyed(shrink(img, 6, 6)), "Picture/Resource/ForbidChat.bmp")

    # Picture/Rate/<level name>.gif: the badge in front of another member's welcome line, the
    # level's stars on a ribbon of its colour.
    class Pad:
        def p(self, *v):
            return [x * SS for x in v]
    for name, colour, stars in ROOM_LEVELS:
        img, d = canvas(40, 16)
        d.rounded_rectangle(s(0.5, 1.5, 39.5, 14.5), radius=6.5 * SS, fill=colour + (255,))
        if stars:
            for i in range(stars):
                cx = 20 + (i - (stars - 1) / 2) * 11
                star(d, Pad(), cx, 8.3, 5, 2.1, (255, 255, 255, 255))
        else:
            d.rounded_rectangle(s(14, 5, 26, 11), radius=2 * SS, fill=(255, 255, 255, 255))
        save_gif(shrink(img, 40, 16), f"Picture/Rate/{name}.gif")

    # LanguageRes.ini: the language table (GetStr, GetInterestingStrs, GetTag). [Str] holds the
    # texts of the fun words below 4001 (the managers' phrases 3001-3012 and the flowers),
    # [Interesting] the two texts of the fun-word lines 4001-4024 (text before the target,
    # text after him), [Tag] the fun-word number of each flower code of the tool bar.
    phrases = ["欢迎为大家表演一个节目！", "大家一起关注精彩表演！", "请不要打扰表演，有话悄悄说。",
               "请打开你的视频，让大家认识你！", "请换一个文明的马甲。", "喜欢就为表演者献上鲜花吧！",
               "声音有些卡，请检查你的网络。", "请不要刷屏，谢谢合作！", "请管理员不要随意踢人。",
               "请使用文明用语。", "请大家维持房间次序。", "管理员为您服务，有事请说。"]
    flowers = [(1100, 2001, "献上一束美丽的鲜花！"), (1200, 2002, "送上热烈的掌声！"),
               (2100, 2003, "送上一盒香甜的巧克力！"), (2200, 2004, "献上一颗闪亮的钻石！")]
    fun = [("拍拍", "的肩膀说：以后请多多关照！"), ("抬头仰望", "，景仰之情如滔滔江水。"),
           ("悄悄地告诉", "：我好喜欢你哦！"), ("踮起脚尖张望", "，怎么还不说话呢？"),
           ("亲热地叫了一声", "：大姐好！"), ("亲热地叫了一声", "：大哥好！"),
           ("眨着天真的大眼睛看着", "。"), ("对", "说：美眉，交个朋友吧！"),
           ("扑在", "怀里放声大哭。"), ("望着", "，眼里闪着泪花。"),
           ("对着", "泪流满面。"), ("看了", "一眼，当场昏倒。"),
           ("乖乖地对", "说：我一定听话！"), ("揪着", "的耳朵说：听见没有？"),
           ("对", "说：你真是个傻冒！"), ("对", "眨了眨明亮的眼眸。"),
           ("被", "的目光电到，浑身发麻。"), ("掏出手枪对准", "：不许动！"),
           ("往", "的嘴上贴了一块膏药。"), ("对", "施了魔法，变！"),
           ("用迷人的眼神诱惑", "。"), ("对", "抛了一个妩媚的眼神。"),
           ("送给", "一朵娇艳的玫瑰。"), ("为", "雕了一座冰雕。")]
    lines = ["; The room's language table: the texts of the fun words and the flower codes.", "[Str]"]
    lines += [f"{3001 + i}={t}" for i, t in enumerate(phrases)]
    lines += [f"{number}={t}" for _code, number, t in flowers]
    lines += ["[Interesting]"]
    lines += [f"{4001 + i}={a}|{b}" for i, (a, b) in enumerate(fun)]
    lines += ["[Tag]"] + [f"{code}={number}" for code, number, _t in flowers]
    out("LanguageRes.ini").write_text("\n".join(lines) + "\n", encoding="utf-8")


# --- The chat room's gift catalogue, its pictures and the level welcome templates ---

def make_gifts():
    """Gift.dat with its kalGive/ (38 x 38) and Gift30/ pictures, and UserLevel.ini."""
    # (id, name, category, price, asks for a dedication word, picture kind). The catalogue is ours;
    # gift 101 is what a paid private view pays with, "支票" marks the cheque (it never asks for a
    # word, even flagged) and the one "Flash" gift is shown as its still picture.
    gifts = [
        (101, "玫瑰", "鲜花", 1, 0, "rose"),
        (102, "康乃馨", "鲜花", 2, 0, "carnation"),
        (103, "百合", "鲜花", 5, 0, "lily"),
        (201, "棒棒糖", "趣味", 1, 0, "lollipop"),
        (202, "啤酒", "趣味", 3, 0, "beer"),
        (203, "生日蛋糕", "趣味", 20, 1, "cake"),
        (301, "钻戒", "豪华", 500, 1, "ring"),
        (302, "跑车", "豪华", 1000, 0, "car"),
        (303, "游艇", "豪华", 5000, 0, "yacht"),
        (304, "支票", "豪华", 10000, 1, "cheque"),
        (401, "烟花", "Flash", 100, 0, "fireworks"),
    ]

    record_size = 83

    def short_string(text, capacity):
        raw = text.encode("gbk")
        assert len(raw) <= capacity, text
        return bytes([len(raw)]) + raw + bytes(capacity - len(raw))

    def gift_record(gid, name, category, price, dedication, give_picture, picture):
        rec = struct.pack("<i", gid) + short_string(name, 10) + short_string(category, 10)
        rec += struct.pack("<i", price) + bytes(10) + bytes([dedication])
        rec += short_string(give_picture, 20) + short_string(picture, 20)
        assert len(rec) == record_size
        return rec

    def draw_gift(kind):
        """One gift on a 38 x 38 supersampled canvas, transparent around it."""
        img, d = canvas(38, 38)
        if kind in ("rose", "carnation"):
            d.line(s(19, 20, 19, 36), fill=(46, 130, 60), width=2 * SS)
            d.ellipse(s(10, 24, 19, 29), fill=(70, 160, 80))
            d.ellipse(s(19, 27, 28, 32), fill=(70, 160, 80))
            outer, inner = ((200, 24, 48), (150, 10, 30)) if kind == "rose" else ((246, 120, 170), (214, 70, 130))
            if kind == "rose":
                d.ellipse(s(9, 3, 29, 23), fill=outer)
                d.arc(s(12, 6, 26, 20), 200, 520, fill=inner, width=2 * SS)
                d.arc(s(15, 9, 23, 17), 0, 300, fill=inner, width=2 * SS)
            else:
                for a in range(0, 360, 30):
                    x, y = 19 + 7 * math.cos(math.radians(a)), 12 + 7 * math.sin(math.radians(a))
                    d.ellipse(s(x - 5, y - 5, x + 5, y + 5), fill=outer, outline=inner, width=SS)
                d.ellipse(s(14, 7, 24, 17), fill=inner)
        elif kind == "lily":
            d.line(s(19, 20, 19, 36), fill=(46, 130, 60), width=2 * SS)
            for a in range(-90, 270, 60):
                pts = [(19, 14)]
                for da, r in ((-16, 6), (0, 13), (16, 6)):
                    t = math.radians(a + da)
                    pts.append((19 + r * math.cos(t), 14 + r * math.sin(t)))
                d.polygon(s(*[c for p in pts for c in p]), fill=(255, 232, 240), outline=(214, 110, 150))
            d.ellipse(s(16, 11, 22, 17), fill=AMBER)
        elif kind == "lollipop":
            d.line(s(19, 20, 19, 36), fill=(236, 226, 208), width=2 * SS)
            d.ellipse(s(7, 2, 31, 26), fill=(255, 214, 60))
            for r, colour in ((10, RED), (7, (255, 140, 40)), (4, (246, 90, 160))):
                d.arc(s(19 - r, 14 - r, 19 + r, 14 + r), 0, 300, fill=colour, width=2 * SS)
        elif kind == "beer":
            d.rounded_rectangle(s(8, 10, 26, 35), radius=2 * SS, fill=AMBER, outline=(170, 110, 10), width=SS)
            d.arc(s(22, 15, 33, 28), 270, 90, fill=(170, 110, 10), width=3 * SS)
            for x in (10, 15, 20):
                d.ellipse(s(x - 1, 4, x + 7, 12), fill=WHITE, outline=(220, 220, 220))
            for x in (13, 18, 23):
                d.line(s(x - 1, 16, x - 1, 31), fill=(255, 206, 90), width=SS)
        elif kind == "cake":
            d.rounded_rectangle(s(4, 22, 34, 35), radius=2 * SS, fill=(244, 186, 206))
            d.rounded_rectangle(s(9, 13, 29, 23), radius=2 * SS, fill=(255, 236, 240))
            d.line(s(4, 26, 34, 26), fill=WHITE, width=2 * SS)
            d.rectangle(s(18, 5, 20, 13), fill=BLUE_MID)
            d.ellipse(s(16.5, 0.5, 21.5, 6), fill=AMBER)
            for x in (8, 15, 22, 29):
                d.ellipse(s(x, 29, x + 2, 31), fill=RED)
        elif kind == "ring":
            d.ellipse(s(7, 12, 31, 36), outline=(212, 170, 40), width=4 * SS)
            d.polygon(s(13, 10, 19, 2, 25, 10, 19, 16), fill=(170, 220, 250), outline=(90, 150, 210))
            d.line(s(13, 10, 25, 10), fill=(90, 150, 210), width=SS)
        elif kind == "car":
            d.polygon(s(2, 26, 4, 19, 11, 18, 15, 11, 26, 11, 30, 18, 36, 20, 36, 27), fill=RED)
            d.polygon(s(16, 13, 25, 13, 28, 18, 13, 18), fill=(200, 230, 250))
            for x in (10, 28):
                d.ellipse(s(x - 5, 22, x + 5, 32), fill=(40, 40, 48))
                d.ellipse(s(x - 2, 25, x + 2, 29), fill=GREY)
        elif kind == "yacht":
            d.polygon(s(19, 2, 19, 24, 33, 24), fill=WHITE, outline=BLUE_LIGHT)
            d.polygon(s(17, 6, 17, 24, 7, 24), fill=(240, 246, 255), outline=BLUE_LIGHT)
            d.line(s(18, 1, 18, 26), fill=GREY_DARK, width=SS)
            d.polygon(s(3, 25, 35, 25, 30, 31, 8, 31), fill=NAVY)
            d.arc(s(2, 31, 12, 37), 200, 340, fill=BLUE_MID, width=SS)
            d.arc(s(14, 31, 24, 37), 200, 340, fill=BLUE_MID, width=SS)
            d.arc(s(26, 31, 36, 37), 200, 340, fill=BLUE_MID, width=SS)
        elif kind == "cheque":
            d.rounded_rectangle(s(1, 8, 37, 30), radius=2 * SS, fill=(222, 244, 222), outline=GREEN, width=SS)
            d.text(s(4, 9), "¥", font=font(FONT_BOLD, 15 * SS), fill=(30, 120, 60))
            for y in (15, 20, 25):
                d.line(s(16, y, 34, y), fill=(120, 180, 130), width=SS)
        elif kind == "fireworks":
            for cx, cy, r, colour in ((13, 13, 10, RED), (26, 21, 10, AMBER), (14, 28, 7, BLUE_MID)):
                for a in range(0, 360, 30):
                    t = math.radians(a)
                    d.line(s(cx + 0.3 * r * math.cos(t), cy + 0.3 * r * math.sin(t),
                             cx + r * math.cos(t), cy + r * math.sin(t)), fill=colour, width=SS)
                d.ellipse(s(cx - 1.5, cy - 1.5, cx + 1.5, cy + 1.5), fill=colour)
        return shrink(img, 38, 38), img

    records = b""
    for gid, name, category, price, dedication, kind in gifts:
        icon, big = draw_gift(kind)
        give = f"{kind}.bmp"
        save_bmp(flatten(icon, WHITE), f"Picture/kalGive/{give}")
        still = shrink(big, 30, 30)
        save_gif(still, f"Picture/Gift30/{kind}.gif")
        # A Flash gift names its animation; the panes show the .gif of the same name.
        picture = f"{kind}.swf" if category == "Flash" else f"{kind}.gif"
        records += gift_record(gid, name, category, price, dedication, give, picture)
    out("Gift.dat").write_bytes(records)

    # The welcome line of a member entering, by his level. A template with one %s gets the
    # room's whole line; the older four-placeholder shape (picture, welcome text, member link,
    # id) is kept for one level so that both are installed.
    out("UserLevel.ini").write_text(
        "; What the room shows when a member enters, by the member's level, and the background colours\n"
        "; of the chat panes (RRGGBB). A template with one %s gets the room's welcome line; one with\n"
        "; %s, %s, %s and %d gets the level picture, the welcome text, the member and his id.\n"
        "[UserInRoom]\n"
        "普通会员=<FONT STYLE=\"font: 10pt 宋体; color:#7a2a12\">%s</FONT>\n"
        "银卡会员=<FONT STYLE=\"font: 10pt 黑体; color:#6f6f6f\"><b>%s</b></FONT>\n"
        "金卡会员=<FONT STYLE=\"font: 10pt 黑体; color:#c08a00\"><b>【系统】: %s欢迎金卡会员 %s %s(%d) 光临房间</b></FONT>\n"
        "巡管=<FONT STYLE=\"font: 10pt 黑体; color:#b5442a\"><b>%s</b></FONT>\n"
        "[BGCOLOR]\n"
        "Gift=FFF8EE\n"
        "PubChat=FFFFFF\n"
        "PriChat=FBF3E6\n",
        encoding="utf-8")


# --- The chat room's chat area: the faces of Picture/Face/ with Face.xml, the tool bar's
#     ImgsChatMng.bmp strip, the dice of the dice line ---

MAGENTA = (255, 0, 255)


def keyed_on(img, bg, key=MAGENTA, threshold=100):
    """An RGB picture for a keyed bitmap: what is nearly clear becomes the key colour, edges are
    blended on the background the picture will stand on."""
    rgb = flatten(img, bg)
    clear = img.getchannel("A").point(lambda v: 255 if v < threshold else 0)
    rgb.paste(Image.new("RGB", img.size, key), mask=clear)
    return rgb


def crown(img):
    """A small gold crown over a 24 x 24 face: the VIP group's mark."""
    layer, d = canvas(24, 24)
    d.polygon(s(6, 6.5, 6, 2, 9, 4.3, 12, 0.8, 15, 4.3, 18, 2, 18, 6.5), fill=(246, 196, 40),
              outline=(176, 120, 10))
    for x in (6, 12, 18):
        d.ellipse(s(x - 1, 0.2 + (x == 12) * 0, x + 1, 2.2), fill=(255, 236, 150))
    result = img.copy()
    result.alpha_composite(shrink(layer, 24, 24))
    return result


def save_animated_gif(frames, rel, duration=160):
    """An animated GIF, one transparent colour, edges blended on white (the panes are light)."""
    coded = []
    for frame in frames:
        rgb = flatten(frame, WHITE)
        pal = rgb.quantize(colors=63, method=Image.MEDIANCUT, dither=Image.NONE)
        palette = pal.getpalette()[: 63 * 3]
        palette += [255, 255, 255] * (64 - len(palette) // 3)
        pal.putpalette(palette)
        pal.paste(63, mask=frame.getchannel("A").point(lambda v: 255 if v < 100 else 0))
        pal.info["transparency"] = 63
        coded.append(pal)
    coded[0].save(out(rel), save_all=True, append_images=coded[1:], duration=duration, loop=0,
                  transparency=63, disposal=2, optimize=False)


def bounce_frames(face):
    """The face, raised by a pixel, squeezed, and back: a small lively loop."""
    up = Image.new("RGBA", face.size, (0, 0, 0, 0))
    up.alpha_composite(face, (0, -1))
    wide = Image.new("RGBA", face.size, (0, 0, 0, 0))
    wide.alpha_composite(face.resize((24, 23), Image.LANCZOS), (0, 1))
    return [face, up, face, wide]


def room_face_id(group, number):
    return hashlib.md5(f"kal room face {group} {number}".encode()).hexdigest().upper()


def tool_strip_pictures():
    """The 18 x 18 pictures of the room tool bar, in the strip's order (0 to 13)."""
    pics = []

    def new():
        return canvas(18, 18)

    pics.append(emotion_face("dot", "smile", None, None, ()).resize((18, 18), Image.LANCZOS))  # 0 faces
    img, d = new()  # 1 font
    d.text((9 * SS, 8 * SS), "A", font=font(FONT_BOLD, 14 * SS), fill=BLUE, anchor="mm")
    d.rectangle(s(3, 15, 15, 17), fill=RED)
    pics.append(img)
    img, d = new()  # 2 flowers
    d.line(s(9, 9, 9, 17), fill=(46, 130, 60), width=2 * SS)
    d.ellipse(s(3, 12, 9, 15), fill=(70, 160, 80))
    for a in range(0, 360, 72):
        x, y = 9 + 3.6 * math.cos(math.radians(a)), 6 + 3.6 * math.sin(math.radians(a))
        d.ellipse(s(x - 3, y - 3, x + 3, y + 3), fill=(228, 60, 90))
    d.ellipse(s(7, 4, 11, 8), fill=AMBER)
    pics.append(img)
    img, d = new()  # 3 automatic reply: a bubble and a turning arrow
    bubble(d, s(1, 1.5, 17, 12), BLUE_MID)
    d.arc(s(5, 3.5, 13, 10.5), 30, 320, fill=WHITE, width=int(1.5 * SS))
    d.polygon(s(11.5, 2.5, 14.5, 5.5, 11, 6.5), fill=WHITE)
    pics.append(img)
    img, d = new()  # 4 fun words: a bubble with a smile
    bubble(d, s(1, 1.5, 17, 12), (246, 150, 40))
    d.ellipse(s(5.5, 4, 7.5, 6), fill=WHITE)
    d.ellipse(s(10.5, 4, 12.5, 6), fill=WHITE)
    d.arc(s(5.5, 4, 12.5, 10), 20, 160, fill=WHITE, width=int(1.4 * SS))
    pics.append(img)
    img, d = new()  # 5 managers' phrases: a bubble with a shield
    bubble(d, s(1, 1.5, 17, 12), GREEN)
    d.polygon(s(9, 3, 13, 4.5, 12.5, 8, 9, 10.5, 5.5, 8, 5, 4.5), fill=WHITE)
    pics.append(img)
    img, d = new()  # 6 (not used by a button): a dot
    d.ellipse(s(6, 6, 12, 12), fill=GREY)
    pics.append(img)
    img, d = new()  # 7 gifts: a box with a ribbon
    d.rectangle(s(2, 7, 16, 17), fill=RED)
    d.rectangle(s(1, 5, 17, 8), fill=(236, 80, 70))
    d.rectangle(s(8, 5, 10, 17), fill=AMBER)
    d.ellipse(s(4, 1, 9, 6), outline=AMBER, width=int(1.4 * SS))
    d.ellipse(s(9, 1, 14, 6), outline=AMBER, width=int(1.4 * SS))
    pics.append(img)
    img, d = new()  # 8 skins: a palette
    d.ellipse(s(1, 2, 17, 16), fill=(236, 214, 170), outline=(170, 130, 70), width=SS)
    for (x, y), colour in zip(((5, 6), (9, 4.5), (13, 6.5), (5, 11)), (RED, BLUE_MID, GREEN, AMBER)):
        d.ellipse(s(x - 1.6, y - 1.6, x + 1.6, y + 1.6), fill=colour)
    d.ellipse(s(10, 10, 14, 14), fill=(250, 250, 250))
    pics.append(img)
    img, d = new()  # 9 exchange: two turning arrows
    d.arc(s(2, 2, 16, 16), 200, 340, fill=BLUE_MID, width=2 * SS)
    d.arc(s(2, 2, 16, 16), 20, 160, fill=GREEN, width=2 * SS)
    d.polygon(s(14, 3, 17, 8, 12, 8), fill=BLUE_MID)
    d.polygon(s(4, 15, 1, 10, 6, 10), fill=GREEN)
    pics.append(img)
    img, d = new()  # 10 clear the screen: an eraser
    d.polygon(s(2, 12, 10, 3, 16, 8, 8, 17), fill=(246, 160, 170), outline=(190, 90, 100))
    d.line(s(5, 9, 11, 15), fill=(190, 90, 100), width=SS)
    pics.append(img)
    img, d = new()  # 11 (not used by a button): a dot
    d.ellipse(s(6, 6, 12, 12), fill=GREY)
    pics.append(img)
    img, d = new()  # 12 gift details: a list
    d.rounded_rectangle(s(3, 1, 15, 17), radius=SS, fill=WHITE, outline=BLUE_MID, width=SS)
    for y in (5, 9, 13):
        d.line(s(5.5, y, 12.5, y), fill=GREY_DARK, width=SS)
    pics.append(img)
    img, d = new()  # 13 dice: a die showing five
    d.rounded_rectangle(s(1.5, 1.5, 16.5, 16.5), radius=3 * SS, fill=WHITE, outline=(200, 40, 40), width=SS)
    for x, y in ((5.5, 5.5), (12.5, 5.5), (9, 9), (5.5, 12.5), (12.5, 12.5)):
        d.ellipse(s(x - 1.5, y - 1.5, x + 1.5, y + 1.5), fill=(200, 40, 40))
    pics.append(img)
    return [p if p.size == (18, 18) else shrink(p, 18, 18) for p in pics]


DICE_PIPS = {1: ((0.5, 0.5),), 2: ((0.27, 0.27), (0.73, 0.73)),
             3: ((0.27, 0.27), (0.5, 0.5), (0.73, 0.73)),
             4: ((0.27, 0.27), (0.73, 0.27), (0.27, 0.73), (0.73, 0.73)),
             5: ((0.27, 0.27), (0.73, 0.27), (0.5, 0.5), (0.27, 0.73), (0.73, 0.73)),
             6: ((0.27, 0.25), (0.73, 0.25), (0.27, 0.5), (0.73, 0.5), (0.27, 0.75), (0.73, 0.75))}


def die(value, size=32):
    img, d = canvas(size, size)
    d.rounded_rectangle(s(1, 1, size - 1, size - 1), radius=6 * SS, fill=WHITE, outline=(170, 176, 186),
                        width=int(1.2 * SS))
    colour = RED if value in (1, 4) else (30, 34, 44)
    r = 4.2 if value == 1 else 2.8
    for fx, fy in DICE_PIPS[value]:
        x, y = 1 + fx * (size - 2), 1 + fy * (size - 2)
        d.ellipse(s(x - r, y - r, x + r, y + r), fill=colour)
    return shrink(img, size, size)


def room_chat_resources():
    """Picture/Face/ (Face.xml: three groups, the third the VIP group; stills and animated
    pictures), Picture/ImgsChatMng.bmp (the tool bar's strip) and Picture/Dice/1-6.gif."""
    faces = {row[0]: row for row in EMOTIONS}
    groups = [("默认", list(range(1, 25)), False), ("更多", list(range(25, 49)), False),
              ("VIP", [2, 6, 9, 10, 11, 24, 32, 37, 39, 42, 46, 47], True)]
    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<!-- The room's faces: the group name is the"
             " picker's tab; a face's id is the base name of its animated picture. -->", "<FACESETTING>"]
    for g, (name, numbers, vip) in enumerate(groups):
        lines.append(f'  <CUSTOMFACEGROUP name="{name}">')
        for n in numbers:
            _eid, tip, eyes_kind, mouth_kind, brows_kind, tint, extra = faces[n]
            face = emotion_face(eyes_kind, mouth_kind, brows_kind, tint, extra)
            if vip:
                face = crown(face)
                tip = "VIP" + tip
            fid = room_face_id(g, n)
            save_animated_gif(bounce_frames(face), f"Picture/Face/{fid}.gif")
            still = keyed_on(shrink(face, 20, 20), WHITE)
            still.save(out(f"Picture/Face/Fixed/{fid}.bmp"))
            lines.append(f'    <FACE id="{fid}" tip="{tip}"><FILEORG>{fid}.gif</FILEORG>'
                         f"<FILEFIXED>Fixed/{fid}.bmp</FILEFIXED></FACE>")
        lines.append("  </CUSTOMFACEGROUP>")
    lines.append("</FACESETTING>")
    out("Picture/Face/Face.xml").write_text("\n".join(lines) + "\n", encoding="utf-8")

    strip = Image.new("RGB", (18 * 14, 18), MAGENTA)
    for i, pic in enumerate(tool_strip_pictures()):
        strip.paste(keyed_on(pic, BAR), (18 * i, 0))
    strip.save(out("Picture/ImgsChatMng.bmp"))

    for value in range(1, 7):
        save_gif(die(value), f"Picture/Dice/{value}.gif")

# --- The received-video panel: its 13 button icons (18 x 18) and the video area's background ---

def video_recv_icon(kind):
    """One icon of the panel's image list, drawn on a soft rounded tile."""
    img, d = canvas(18, 18)
    d.rounded_rectangle(s(1, 1, 16, 16), radius=3 * SS, fill=SKY + (255,), outline=BLUE_LIGHT + (255,), width=SS)
    ink = BLUE + (255,)
    off = GREY_DARK + (255,)
    w = int(1.6 * SS)

    def corners(inward):
        # Four corner brackets: at the tile's corners (enlarge) or turned round at its middle
        # (shrink).
        for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
            reach = 2 if inward else 5
            cx, cy = 9 + sx * reach, 9 + sy * reach
            arm = 3 if inward else -3
            d.line(s(cx, cy, cx + sx * arm, cy), fill=ink, width=w)
            d.line(s(cx, cy, cx, cy + sy * arm), fill=ink, width=w)

    def camera(colour):
        d.rounded_rectangle(s(3, 6, 11, 12), radius=SS, fill=colour)
        d.polygon(s(11, 9, 15, 6, 15, 12), fill=colour)

    def speaker(colour):
        d.rectangle(s(3, 7, 6, 11), fill=colour)
        d.polygon(s(6, 7, 10, 4, 10, 14, 6, 11), fill=colour)

    def slash():
        d.line(s(3, 15, 15, 3), fill=RED + (255,), width=2 * SS)

    if kind == 0:  # shrink
        corners(True)
    elif kind == 1:  # enlarge
        corners(False)
    elif kind == 2:  # close the video
        d.line(s(5, 5, 13, 13), fill=RED + (255,), width=2 * SS)
        d.line(s(13, 5, 5, 13), fill=RED + (255,), width=2 * SS)
    elif kind == 3:  # back to its place
        d.arc(s(4, 4, 14, 14), 200, 90, fill=ink, width=w)
        d.polygon(s(2, 8, 7, 8, 4, 4), fill=ink)
    elif kind in (4, 5):  # video forbidden / allowed
        camera(ink if kind == 5 else off)
        if kind == 4:
            slash()
    elif kind in (6, 7):  # audio forbidden / allowed
        speaker(ink if kind == 7 else off)
        if kind == 7:
            d.arc(s(8, 5, 14, 13), 300, 60, fill=ink, width=w)
        else:
            slash()
    elif kind == 8:  # microphone
        d.rounded_rectangle(s(7, 3, 11, 11), radius=2 * SS, fill=ink)
        d.arc(s(5, 6, 13, 13), 0, 180, fill=ink, width=w)
        d.line(s(9, 13, 9, 15), fill=ink, width=w)
    elif kind == 9:  # snapshot
        d.rounded_rectangle(s(3, 6, 15, 14), radius=SS, fill=ink)
        d.rectangle(s(6, 4, 10, 6), fill=ink)
        d.ellipse(s(7, 7, 12, 12), fill=WHITE + (255,))
        d.ellipse(s(8, 8, 11, 11), fill=ink)
    elif kind in (10, 11):  # record: idle / recording
        d.ellipse(s(5, 5, 13, 13), fill=(RED if kind == 11 else GREY) + (255,))
        if kind == 11:
            d.ellipse(s(3, 3, 15, 15), outline=RED + (255,), width=SS)
    else:  # 12: the level mark
        for i, h in enumerate((3, 6, 9)):
            d.rectangle(s(4 + i * 4, 14 - h, 6 + i * 4, 14), fill=GREEN + (255,))
    return shrink(img, 18, 18)


def make_video_recv():
    for n in range(13):
        video_recv_icon(n).save(out(f"Picture/Resource/VideoRecv/{n}.ico"), format="ICO", sizes=[(18, 18)])
    w, h = 136, 112
    back = vgradient(w, h, (24, 42, 70), (8, 14, 26)).convert("RGBA")
    img, d = canvas(w, h)
    # A faint camera in the middle, for the moments before the first picture.
    d.rounded_rectangle(s(48, 42, 80, 68), radius=4 * SS, fill=(255, 255, 255, 34))
    d.polygon(s(80, 55, 92, 45, 92, 65), fill=(255, 255, 255, 34))
    back.alpha_composite(shrink(img, w, h))
    save_bmp(back, "Picture/Resource/VideoBack.bmp")


def room_video_recv_icon(kind):
    """One button icon of the chat room's microphone panel (its own numbers, so its own folder):
    0 record, 1 recording, 2 snapshot, 3 snapshot taken, 4 enlarge, 5 shrink."""
    img, d = canvas(18, 18)
    d.rounded_rectangle(s(1, 1, 16, 16), radius=3 * SS, fill=SKY + (255,), outline=BLUE_LIGHT + (255,), width=SS)
    ink = BLUE + (255,)
    w = int(1.6 * SS)
    if kind in (0, 1):  # a record dot: grey while idle, red and ringed while recording
        d.ellipse(s(5, 5, 13, 13), fill=(RED if kind == 1 else GREY) + (255,))
        if kind == 1:
            d.ellipse(s(3, 3, 15, 15), outline=RED + (255,), width=SS)
    elif kind in (2, 3):  # a camera body with its lens; the taken one flashes
        d.rounded_rectangle(s(3, 6, 15, 14), radius=SS, fill=ink)
        d.rectangle(s(6, 4, 10, 6), fill=ink)
        d.ellipse(s(7, 7, 12, 12), fill=WHITE + (255,))
        d.ellipse(s(8, 8, 11, 11), fill=(AMBER if kind == 3 else BLUE) + (255,))
        if kind == 3:
            d.polygon(s(13, 2, 16, 2, 14, 5), fill=AMBER + (255,))
    else:  # four corner brackets: out at the corners (enlarge) or turned in (shrink)
        inward = kind == 5
        for sx, sy in ((-1, -1), (1, -1), (-1, 1), (1, 1)):
            reach = 2 if inward else 5
            cx, cy = 9 + sx * reach, 9 + sy * reach
            arm = 3 if inward else -3
            d.line(s(cx, cy, cx + sx * arm, cy), fill=ink, width=w)
            d.line(s(cx, cy, cx, cy + sy * arm), fill=ink, width=w)
    return shrink(img, 18, 18)


def make_room_video_recv():
    """The chat room's microphone panel reads its icons 0..5 from Resource/RoomVideoRecv/: the
    messenger's panel gives the same numbers other meanings in Resource/VideoRecv/. Its picture
    background is the shared Resource/VideoBack.bmp of make_video_recv."""
    for n in range(6):
        room_video_recv_icon(n).save(out(f"Picture/Resource/RoomVideoRecv/{n}.ico"), format="ICO", sizes=[(18, 18)])


def make_loudspeaker():
    """The loudspeaker's pictures: the line icons Laba/laba_0.gif (small), laba_1.gif (big) and
    laba_2.gif, the big-gift line's Resource/laba.gif, and the six background animations
    Laba/LabaBk_1..6.gif that a big loudspeaker shows behind its line (light, so the sender's
    colours stay readable)."""

    def horn(body, rim, size=16):
        img, d = canvas(size, size)
        k = size / 16
        d.polygon(s(2 * k, 6 * k, 6 * k, 6 * k, 12 * k, 2 * k, 12 * k, 14 * k, 6 * k, 10 * k,
                    2 * k, 10 * k), fill=body, outline=rim)
        d.rectangle(s(4 * k, 10 * k, 6 * k, 14 * k), fill=rim)
        for r in (2, 4):
            d.arc(s(12 * k - r * k, 8 * k - r * k * 1.5, 12 * k + r * k, 8 * k + r * k * 1.5),
                  -50, 50, fill=rim, width=SS)
        return shrink(img, size, size)

    save_gif(horn(AMBER, (170, 110, 10)), "Picture/Laba/laba_0.gif")
    save_gif(horn(RED, (140, 30, 24)), "Picture/Laba/laba_1.gif")
    save_gif(horn(BLUE_MID, NAVY), "Picture/Laba/laba_2.gif")

    img, d = canvas(16, 16)
    d.rectangle(s(2, 7, 14, 15), fill=RED)
    d.rectangle(s(1, 4, 15, 7), fill=(236, 90, 80))
    d.rectangle(s(7, 4, 9, 15), fill=AMBER)
    d.ellipse(s(3, 0, 8, 5), outline=AMBER, width=SS)
    d.ellipse(s(8, 0, 13, 5), outline=AMBER, width=SS)
    save_gif(shrink(img, 16, 16), "Picture/Resource/laba.gif")

    width, height, frames = 420, 64, 6
    motifs = [
        ("stars", (255, 248, 214), AMBER),
        ("hearts", (255, 234, 240), (236, 120, 160)),
        ("bubbles", (228, 242, 255), BLUE_MID),
        ("confetti", (240, 250, 236), GREEN),
        ("waves", (226, 246, 250), (60, 170, 200)),
        ("sparks", (246, 236, 255), (150, 90, 210)),
    ]
    for number, (motif, paper, ink) in enumerate(motifs, start=1):
        shots = []
        for f in range(frames):
            img = Image.new("RGBA", (width * 2, height * 2), paper + (255,))
            d = ImageDraw.Draw(img)
            t = f / frames
            for i in range(14):
                x = (i * 61 + t * 60) % width
                y = (i * 23 + (i % 3) * 7) % (height - 12) + 6
                x, y = 2 * x, 2 * y
                light = lerp(ink, paper, 0.45)
                if motif == "stars":
                    d.polygon(star_points(x, y, 9, 4), fill=light)
                elif motif == "hearts":
                    d.ellipse((x - 8, y - 6, x, y + 2), fill=light)
                    d.ellipse((x, y - 6, x + 8, y + 2), fill=light)
                    d.polygon((x - 8, y - 1, x + 8, y - 1, x, y + 9), fill=light)
                elif motif == "bubbles":
                    r = 5 + i % 4 * 2
                    yy = (y - t * 40) % (2 * height)
                    d.ellipse((x - r, yy - r, x + r, yy + r), outline=light, width=3)
                elif motif == "confetti":
                    a = math.radians(i * 40 + t * 360)
                    dx, dy = 7 * math.cos(a), 3 * math.sin(a)
                    d.line((x - dx, y - dy, x + dx, y + dy), fill=light, width=5)
                elif motif == "waves":
                    pts = [(xx, y + 6 * math.sin((xx / 30.0) + t * 2 * math.pi + i))
                           for xx in range(int(x) - 40, int(x) + 40, 4)]
                    d.line(pts, fill=light, width=3)
                else:
                    for k in range(6):
                        a = math.radians(k * 60 + t * 60)
                        d.line((x, y, x + 9 * math.cos(a), y + 9 * math.sin(a)), fill=light, width=3)
            shots.append(img.resize((width, height), Image.LANCZOS))
        save_animated_gif(shots, f"Picture/Laba/LabaBk_{number}.gif", duration=180)


def make_control_pictures():
    """The room control panel's switches, 18 x 18 BMPs on a magenta key colour (the panel
    makes the colour of the bottom-left pixel transparent): Picture/kalControl/Audio0.bmp (the
    microphone sending), Audio1.bmp (the microphone stopped), PlayAudio1.bmp (the speaker
    playing) and PlayAudio0.bmp (the speaker muted)."""
    size = 18
    key = (255, 0, 255)

    def microphone(d, colour):
        d.rounded_rectangle(s(6.5, 1.5, 11.5, 10.5), radius=2.5 * SS, fill=colour)
        d.arc(s(4, 5, 14, 13.5), 0, 180, fill=colour, width=int(1.4 * SS))
        d.line(s(9, 13.5, 9, 16), fill=colour, width=int(1.4 * SS))
        d.line(s(6, 16.3, 12, 16.3), fill=colour, width=int(1.4 * SS))

    def speaker(d, colour):
        d.polygon(s(2, 6.5, 5.5, 6.5, 10, 2.5, 10, 15.5, 5.5, 11.5, 2, 11.5), fill=colour)

    def slash(d):
        d.line(s(2.5, 15.5, 15.5, 2.5), fill=RED + (255,), width=int(2 * SS))

    def finish(img, rel):
        picture = shrink(img, size, size)
        back = Image.new("RGBA", (size, size), key + (255,))
        # Hard edges against the key colour, so that no pink fringe survives the mask.
        alpha = picture.getchannel("A").point(lambda a: 255 if a > 96 else 0)
        back.paste(picture.convert("RGB"), (0, 0), alpha)
        save_bmp(back, f"Picture/kalControl/{rel}")

    img, d = canvas(size, size)
    microphone(d, GREEN + (255,))
    d.arc(s(1, 1, 17, 15), 300, 60, fill=GREEN + (255,), width=int(1.2 * SS))
    finish(img, "Audio0.bmp")
    img, d = canvas(size, size)
    microphone(d, GREY_DARK + (255,))
    slash(d)
    finish(img, "Audio1.bmp")
    img, d = canvas(size, size)
    speaker(d, (52, 110, 190, 255))
    d.arc(s(6, 5, 14, 13), 300, 60, fill=(52, 110, 190, 255), width=int(1.3 * SS))
    d.arc(s(5, 2, 17, 16), 300, 60, fill=(52, 110, 190, 255), width=int(1.3 * SS))
    finish(img, "PlayAudio1.bmp")
    img, d = canvas(size, size)
    speaker(d, GREY_DARK + (255,))
    d.line(s(11.5, 6.5, 16.5, 11.5), fill=RED + (255,), width=int(1.8 * SS))
    d.line(s(11.5, 11.5, 16.5, 6.5), fill=RED + (255,), width=int(1.8 * SS))
    finish(img, "PlayAudio0.bmp")
# ---- the microphone-mode menu's icons (Picture/Resource/ImgsUserMng.bmp) ----

def mic_menu_icon(kind):
    """One 16 x 16 icon of the control panel's microphone menu: a microphone with a mark of
    its kind at the lower right (the queue's icon is a list)."""
    img, d = canvas(16, 16, WHITE + (255,))
    if kind == "queue":
        for i, y in enumerate((3, 7.5, 12)):
            d.ellipse(s(1.5, y - 1.3, 4.1, y + 1.3), fill=(BLUE_MID, GREEN, AMBER)[i])
            d.line(s(6, y, 14.5, y), fill=BLUE, width=int(1.6 * SS))
        return shrink(img, 16, 16)
    microphone(d)
    if kind == "all":
        person(d, 12.2 * SS, 12 * SS, 1.6 * SS, GREEN, WHITE)
    elif kind == "friend":
        d.ellipse(s(9.2, 8.6, 12.6, 12), fill=RED)
        d.ellipse(s(11.8, 8.6, 15.2, 12), fill=RED)
        d.polygon(s(9.3, 10.8, 15.1, 10.8, 12.2, 15.2), fill=RED)
    elif kind == "confirm":
        d.ellipse(s(8.6, 8.6, 15.6, 15.6), fill=AMBER, outline=WHITE, width=SS)
        d.line(s(10.3, 12.2, 11.8, 13.8, 14.2, 10.4), fill=WHITE, width=int(1.4 * SS))
    elif kind == "charge":
        d.ellipse(s(8.6, 8.6, 15.6, 15.6), fill=(232, 186, 40), outline=(176, 128, 20), width=SS)
        d.line(s(12.1, 10.3, 12.1, 13.9), fill=WHITE, width=int(1.3 * SS))
    return shrink(img, 16, 16)


def make_mic_menu_icons():
    """Six icons in a row: public, every private kind (all, friends, confirmed, charged) and
    the microphone queue."""
    strip = Image.new("RGB", (96, 16), WHITE)
    for i, kind in enumerate(("public", "all", "friend", "confirm", "charge", "queue")):
        strip.paste(mic_menu_icon(kind).convert("RGB"), (16 * i, 0))
    save_bmp(strip, "Picture/Resource/ImgsUserMng.bmp")


def wizard_devices(d, cx, top, scale):
    """A camera over a microphone and a speaker, drawn around x = cx from y = top."""
    k = scale * SS
    # camera: a round lens on a stand
    d.ellipse((cx - 14 * k, top, cx + 14 * k, top + 28 * k), fill=BLUE_MID, outline=WHITE, width=int(1.5 * k))
    d.ellipse((cx - 7 * k, top + 7 * k, cx + 7 * k, top + 21 * k), fill=NAVY, outline=BLUE_LIGHT, width=int(k))
    d.ellipse((cx - 2.5 * k, top + 10 * k, cx + 1 * k, top + 13.5 * k), fill=WHITE)
    d.rectangle((cx - 2 * k, top + 28 * k, cx + 2 * k, top + 34 * k), fill=GREY_DARK)
    d.rounded_rectangle((cx - 11 * k, top + 33 * k, cx + 11 * k, top + 37 * k), radius=2 * k, fill=GREY_DARK)
    # microphone, left
    mx, my = cx - 14 * k, top + 48 * k
    d.rounded_rectangle((mx - 4.5 * k, my, mx + 4.5 * k, my + 15 * k), radius=4.5 * k, fill=GREEN, outline=WHITE, width=int(k))
    d.arc((mx - 8 * k, my + 3 * k, mx + 8 * k, my + 20 * k), 0, 180, fill=WHITE, width=int(1.5 * k))
    d.line((mx, my + 20 * k, mx, my + 25 * k), fill=WHITE, width=int(1.5 * k))
    # speaker with sound waves, right
    sx, sy = cx + 6 * k, top + 52 * k
    d.polygon((sx, sy + 4 * k, sx + 5 * k, sy + 4 * k, sx + 11 * k, sy - 2 * k, sx + 11 * k, sy + 16 * k,
               sx + 5 * k, sy + 10 * k, sx, sy + 10 * k), fill=AMBER, outline=WHITE)
    for r in (5, 9):
        d.arc((sx + 11 * k - r * k, sy + 7 * k - r * k, sx + 11 * k + r * k, sy + 7 * k + r * k), -50, 50,
              fill=WHITE, width=int(1.3 * k))


def make_wizard_pictures():
    """The setup wizard's left picture (141 x 226) and its program icon."""
    w, h = 141, 226
    img = vgradient(w * SS, h * SS, BLUE_MID, NAVY).convert("RGBA")
    d = ImageDraw.Draw(img)
    # level segments along the bottom, as on the audio page
    for i in range(12):
        colour = GREEN if i < 7 else AMBER if i < 10 else RED
        x = (14 + 9.5 * i) * SS
        d.rectangle((x, 196 * SS, x + 7 * SS, 204 * SS), fill=colour)
    wizard_devices(d, w * SS // 2, 40 * SS, 1.7)
    save_png(shrink(img, w, h).convert("RGB"), "Picture/Wizard/Calibra.png")
    icon, di = canvas(32, 32)
    di.rounded_rectangle(s(0.5, 0.5, 31.5, 31.5), radius=6 * SS, fill=BLUE_MID)
    di.ellipse(s(6, 5, 26, 25), fill=NAVY, outline=WHITE, width=2 * SS)
    di.ellipse(s(11, 10, 21, 20), fill=BLUE_LIGHT)
    di.ellipse(s(13, 12, 16, 15), fill=WHITE)
    di.rectangle(s(9, 26, 23, 29), fill=GREEN)
    save_png(shrink(icon, 32, 32), "Picture/Wizard/CalibraIcon.png")


def main():
    room_style_css()
    make_tray()
    make_states()
    make_heads()
    make_tree()
    make_crowd_marks()
    make_login()
    make_left_bar()
    make_sounds()
    make_skin()
    make_emotions()
    make_chat_tools()
    make_invite_pictures()
    make_room_login()
    make_gifts()
    make_room_members()
    room_chat_resources()
    make_loudspeaker()
    make_video_recv()
    make_room_video_recv()
    make_control_pictures()
    make_mic_menu_icons()
    make_wizard_pictures()
    if len(sys.argv) > 1:  # a folder for the contact sheets
        write_emotion_sheets(sys.argv[1])
    total = sum(p.stat().st_size for p in ROOT.rglob("*") if p.is_file())
    print(f"resources/bin: {total // 1024} KB")


if __name__ == "__main__":
    main()
