#!/usr/bin/python3
"""Draws the installed pictures, sounds and the skin style sheet of the messaging client.

Run with /usr/bin/python3 (needs PIL) from anywhere:  /usr/bin/python3 scripts/make_resources.py
Everything lands under resources/bin/, which the build copies into the program folder. The
output is deterministic, so running it again changes nothing unless this script changed.

One palette for everything, taken from the colours the windows already use: the form text
blue (13, 93, 179), the tree text (129, 30, 7 as BGR -> #071E81), the selection fills.
"""

import math
import os
import struct
import wave
from pathlib import Path

from PIL import Image, ImageDraw, ImageFont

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
QCheckBox, QRadioButton { background: transparent; spacing: 5px; }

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


def make_skin():
    out("Skin/vo2008.qss").write_text(QSS, encoding="utf-8")


def main():
    make_tray()
    make_states()
    make_heads()
    make_tree()
    make_login()
    make_left_bar()
    make_sounds()
    make_skin()
    total = sum(p.stat().st_size for p in ROOT.rglob("*") if p.is_file())
    print(f"resources/bin: {total // 1024} KB")


if __name__ == "__main__":
    main()
