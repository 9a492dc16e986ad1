#!/usr/bin/env python3
"""Makes the static files of an installation under install/:

- the 40 x 40 buttons with Korean labels (ICON/list.gif, ICON/writer.gif, ...),
- the file-type icons of the list (ICON/exe.gif ... ICON/etc.gif), the reply
  mark (ICON/re.gif), the download mark (menu.gif), the rule picture
  (ICON/line.gif), the notice background (ICON/notice.gif) and the credit
  image (ICON/credit.gif, 25 x 15),
- the colour-picker square (img/place.gif, transparent so that the cell's
  colour shows through),
- the site's icon (favicon.ico, 16 x 16 and 32 x 32), which belongs at the
  root of the web site, where browsers ask for it,
- the small pages write.htm, read.htm and log_in.htm, in EUC-KR.

Needs Pillow and the Nanum fonts (tools/install-deps.sh pictures). The output
is committed; run tools/make_pictures.sh after changing this file.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/nanum"
BOLD = os.path.join(FONT_DIR, "NanumGothicBold.ttf")
REGULAR = os.path.join(FONT_DIR, "NanumGothic.ttf")
CLEAR = (0, 0, 0, 0)


def font(path, size):
    return ImageFont.truetype(path, size)


def save_gif(img, path):
    """Writes an RGBA picture as a GIF; pixels with little alpha become the
    transparent colour (the last palette entry)."""
    img = img.convert("RGBA")
    alpha = img.getchannel("A")
    flat = Image.new("RGB", img.size, (255, 255, 255))
    flat.paste(img, mask=alpha)
    pal = flat.quantize(colors=255, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    palette = pal.getpalette()[: 255 * 3]
    palette += [0] * (255 * 3 - len(palette))
    palette += [255, 0, 255]
    pal.putpalette(palette)
    px = pal.load()
    a = alpha.load()
    transparent = False
    for y in range(img.height):
        for x in range(img.width):
            if a[x, y] < 128:
                px[x, y] = 255
                transparent = True
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if transparent:
        pal.save(path, format="GIF", transparency=255, optimize=False)
    else:
        pal.save(path, format="GIF", optimize=False)


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def centred_text(draw, box, text, fnt, fill):
    x0, y0, x1, y1 = box
    l, t, r, b = draw.textbbox((0, 0), text, font=fnt)
    x = x0 + (x1 - x0 - (r - l)) / 2 - l
    y = y0 + (y1 - y0 - (b - t)) / 2 - t
    draw.text((round(x), round(y)), text, font=fnt, fill=fill)


# Buttons: 40 x 40, a rounded face shaded from light to dark, the label in
# white bold Hangul, a small mark above it.
BUTTONS = {
    "list": ("목록", (40, 90, 170), "lines"),
    "writer": ("글쓰기", (30, 130, 70), "pen"),
    "admin": ("관리자", (90, 70, 130), "key"),
    "home": ("홈으로", (20, 120, 130), "house"),
    "delete": ("삭제", (190, 50, 50), "cross"),
    "change": ("수정", (200, 120, 20), "pen"),
    "rewrite": ("답글", (50, 110, 190), "reply"),
    "backmsg": ("이전글", (80, 90, 110), "left"),
    "nextmsg": ("다음글", (80, 90, 110), "right"),
    "close": ("닫기", (110, 110, 110), "cross"),
}


def draw_mark(d, kind, cx, cy, colour):
    """A small white pictogram about 12 x 9 pixels centred on (cx, cy)."""
    w = colour
    if kind == "lines":
        for dy in (-3, 0, 3):
            d.rectangle([cx - 6, cy + dy - 0, cx - 5, cy + dy + 1], fill=w)
            d.rectangle([cx - 3, cy + dy, cx + 6, cy + dy + 1], fill=w)
    elif kind == "pen":
        d.line([cx - 5, cy + 4, cx + 4, cy - 4], fill=w, width=3)
        d.polygon([(cx - 7, cy + 6), (cx - 6, cy + 2), (cx - 3, cy + 5)], fill=w)
    elif kind == "key":
        d.ellipse([cx - 7, cy - 3, cx - 1, cy + 3], outline=w, width=2)
        d.rectangle([cx - 1, cy - 1, cx + 7, cy + 0], fill=w)
        d.rectangle([cx + 4, cy + 1, cx + 5, cy + 3], fill=w)
        d.rectangle([cx + 6, cy + 1, cx + 7, cy + 2], fill=w)
    elif kind == "house":
        d.polygon([(cx - 7, cy), (cx, cy - 6), (cx + 7, cy)], fill=w)
        d.rectangle([cx - 5, cy, cx + 5, cy + 5], fill=w)
    elif kind == "cross":
        d.line([cx - 4, cy - 4, cx + 4, cy + 4], fill=w, width=2)
        d.line([cx - 4, cy + 4, cx + 4, cy - 4], fill=w, width=2)
    elif kind == "reply":
        d.line([cx - 5, cy - 5, cx - 5, cy + 2], fill=w, width=2)
        d.line([cx - 5, cy + 2, cx + 4, cy + 2], fill=w, width=2)
        d.polygon([(cx + 3, cy - 2), (cx + 7, cy + 2), (cx + 3, cy + 6)], fill=w)
    elif kind == "left":
        d.polygon([(cx - 7, cy), (cx - 1, cy - 5), (cx - 1, cy + 5)], fill=w)
        d.rectangle([cx - 1, cy - 2, cx + 6, cy + 1], fill=w)
    elif kind == "right":
        d.polygon([(cx + 7, cy), (cx + 1, cy - 5), (cx + 1, cy + 5)], fill=w)
        d.rectangle([cx - 6, cy - 2, cx + 1, cy + 1], fill=w)


def button(label, base, mark):
    size = 40
    img = Image.new("RGBA", (size, size), CLEAR)
    face = Image.new("RGBA", (size, size), CLEAR)
    fd = ImageDraw.Draw(face)
    top, bottom = mix(base, (255, 255, 255), 0.35), mix(base, (0, 0, 0), 0.25)
    for y in range(size):
        fd.line([0, y, size - 1, y], fill=mix(top, bottom, y / (size - 1)) + (255,))
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, size - 1, size - 1], radius=6, fill=255)
    img.paste(face, mask=mask)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, size - 1, size - 1], radius=6, outline=mix(base, (0, 0, 0), 0.45) + (255,))
    d.line([5, 1, size - 6, 1], fill=mix(base, (255, 255, 255), 0.6) + (255,))
    draw_mark(d, mark, 20, 12, (255, 255, 255, 255))
    fnt = font(BOLD, 12 if len(label) <= 2 else 11)
    centred_text(d, (0, 20, size, 36), label, fnt, (255, 255, 255, 255))
    return img


def document(fold=(150, 150, 150)):
    """A 16 x 16 page with a folded corner, for the file-type icons."""
    img = Image.new("RGBA", (16, 16), CLEAR)
    d = ImageDraw.Draw(img)
    outline = (90, 90, 90, 255)
    d.polygon([(2, 0), (10, 0), (13, 3), (13, 15), (2, 15)], fill=(255, 255, 255, 255), outline=outline)
    d.polygon([(10, 0), (10, 3), (13, 3)], fill=fold + (255,), outline=outline)
    return img, d


def file_icons():
    icons = {}

    img, d = document()
    d.rectangle([4, 5, 11, 12], fill=(200, 200, 210, 255), outline=(40, 60, 140, 255))
    d.rectangle([4, 5, 11, 6], fill=(40, 60, 140, 255))
    icons["exe"] = img

    img, d = document()
    note = (120, 40, 150, 255)
    d.ellipse([4, 10, 7, 13], fill=note)
    d.line([7, 4, 7, 11], fill=note)
    d.line([7, 4, 10, 6], fill=note)
    d.line([10, 6, 10, 8], fill=note)
    icons["sound"] = img

    img, d = document()
    d.rectangle([4, 4, 11, 13], fill=(30, 30, 30, 255))
    for y in (5, 7, 9, 11):
        d.point([(5, y), (10, y)], fill=(255, 255, 255, 255))
    d.rectangle([6, 6, 9, 11], fill=(90, 140, 200, 255))
    icons["mov"] = img

    img, d = document()
    d.rectangle([4, 5, 11, 12], fill=(150, 200, 240, 255))
    d.polygon([(4, 12), (7, 7), (9, 10), (10, 9), (11, 12)], fill=(50, 140, 60, 255))
    d.point([(9, 6), (10, 6), (9, 7), (10, 7)], fill=(240, 200, 40, 255))
    icons["gra"] = img

    img, d = document()
    for y in (5, 7, 9, 11, 13):
        d.line([4, y, 11 if y != 13 else 8, y], fill=(80, 80, 80, 255))
    icons["txt"] = img

    img, d = document((200, 170, 60))
    d.rectangle([6, 1, 9, 14], fill=(230, 200, 90, 255))
    for y in range(1, 11, 2):
        d.point([(7, y), (8, y + 1)], fill=(60, 60, 60, 255))
    d.rectangle([6, 11, 9, 13], fill=(60, 60, 60, 255))
    icons["ext"] = img

    img, d = document()
    centred_text(d, (2, 3, 14, 15), "?", font(BOLD, 10), (100, 100, 100, 255))
    icons["etc"] = img
    return icons


def reply_mark():
    """20 x 12: an arrow turning right, the mark of a reply in the list."""
    img = Image.new("RGBA", (20, 12), CLEAR)
    d = ImageDraw.Draw(img)
    c = (230, 120, 30, 255)
    d.rectangle([4, 1, 5, 7], fill=c)
    d.rectangle([4, 6, 14, 7], fill=c)
    d.polygon([(14, 3), (18, 6), (18, 7), (14, 10)], fill=c)
    return img


def download_mark():
    """14 x 14: an arrow down onto a tray."""
    img = Image.new("RGBA", (14, 14), CLEAR)
    d = ImageDraw.Draw(img)
    c = (30, 90, 180, 255)
    d.rectangle([5, 1, 8, 6], fill=c)
    d.polygon([(2, 6), (11, 6), (6.5, 10.5)], fill=c)
    d.rectangle([1, 11, 12, 12], fill=(80, 80, 80, 255))
    d.rectangle([1, 9, 2, 12], fill=(80, 80, 80, 255))
    d.rectangle([11, 9, 12, 12], fill=(80, 80, 80, 255))
    return img


def rule_tile():
    """The background of the rule under the list: a navy line with a pale
    shadow, the middle of a tile as tall as the cell."""
    img = Image.new("RGBA", (8, 40), CLEAR)
    d = ImageDraw.Draw(img)
    d.line([0, 19, 7, 19], fill=(10, 60, 118, 255))
    d.line([0, 20, 7, 20], fill=(10, 60, 118, 255))
    d.line([0, 21, 7, 21], fill=(180, 195, 220, 255))
    return img


def notice_background():
    """Shown once at the top centre of every notice box page."""
    w, h = 300, 56
    img = Image.new("RGBA", (w, h), CLEAR)
    d = ImageDraw.Draw(img)
    for y in range(h):
        d.line([0, y, w - 1, y], fill=mix((224, 234, 248), (255, 255, 255), y / (h - 1)) + (255,))
    d.line([20, 44, w - 21, 44], fill=(10, 60, 118, 255))
    d.ellipse([24, 10, 52, 38], fill=(10, 60, 118, 255))
    centred_text(d, (24, 10, 53, 39), "!", font(BOLD, 20), (255, 255, 255, 255))
    centred_text(d, (60, 8, w - 20, 40), "웹 게시판 알림", font(BOLD, 18), (10, 60, 118, 255))
    return img


def credit_image():
    """25 x 15: the small mark of the credit line."""
    img = Image.new("RGBA", (25, 15), (10, 60, 118, 255))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, 24, 14], outline=(120, 150, 200, 255))
    centred_text(d, (0, 0, 25, 15), "WB", font(BOLD, 10), (255, 255, 255, 255))
    return img


def favicon():
    """32 x 32: a board in the credit mark's blue, a title bar and three
    lines of a list."""
    img = Image.new("RGBA", (32, 32), CLEAR)
    d = ImageDraw.Draw(img)
    d.rounded_rectangle([0, 0, 31, 31], radius=6, fill=(10, 60, 118, 255))
    d.rectangle([5, 5, 26, 10], fill=(255, 200, 60, 255))
    for y in (14, 19, 24):
        d.rectangle([5, y, 26, y + 2], fill=(255, 255, 255, 255))
    return img


def place_square():
    """10 x 10 and fully transparent: the colour picker's cell colour is the
    square the visitor sees."""
    return Image.new("RGBA", (10, 10), CLEAR)


PAGE = """<html>
<head>
<meta http-equiv="Content-Type" content="text/html; charset=euc-kr">
<title>{title}</title>
<style type="text/css">
body {{ font-family: 굴림, sans-serif; font-size: 10pt; margin: 12px; }}
h1 {{ font-size: 12pt; color: #0A3C76; border-bottom: 2px solid #0A3C76; padding-bottom: 4px; }}
li {{ margin-bottom: 4px; }}
</style>
</head>
<body bgcolor="white" text="black">
<h1>{title}</h1>
{body}
<p align="center"><a href="javascript:self.close()"><img src="ICON/close.gif" width="40" height="40" border="0" alt="닫기"></a></p>
</body>
</html>
"""

PAGES = {
    "write.htm": (
        "글쓰기 안내",
        """<ul>
<li>제목, 이름, 내용과 비밀번호를 꼭 적어 주십시요.</li>
<li>비밀번호는 글을 수정하거나 삭제할 때 필요합니다.</li>
<li>파일은 한 개씩, 1,024,000 바이트까지 올릴 수 있습니다.</li>
<li>배경그림은 bmp, gif, jpg 파일만 쓸 수 있습니다.</li>
</ul>""",
    ),
    "read.htm": (
        "글읽기 안내",
        """<ul>
<li>목록에서 제목을 누르면 글을 읽을 수 있습니다.</li>
<li>파일 그림을 누르면 올린 파일을 받습니다.</li>
<li>답글 단추로 의견을 달고, 수정과 삭제 단추에는 글의 비밀번호가 필요합니다.</li>
<li>이전글과 다음글 단추로 앞뒤의 글로 옮겨 갑니다.</li>
</ul>""",
    ),
    "log_in.htm": (
        "관리자 로그인",
        """<p>게시판 설정을 바꾸려면 관리자 비밀번호로 로그인 하십시요.</p>
<p align="center"><a href="board.cgi?passwdchk=ok">관리자 로그인</a></p>""",
    ),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "install")
    out = os.path.abspath(out)
    icon = os.path.join(out, "ICON")
    for name, (label, base, mark) in BUTTONS.items():
        save_gif(button(label, base, mark), os.path.join(icon, name + ".gif"))
    for name, img in file_icons().items():
        save_gif(img, os.path.join(icon, name + ".gif"))
    save_gif(reply_mark(), os.path.join(icon, "re.gif"))
    save_gif(rule_tile(), os.path.join(icon, "line.gif"))
    save_gif(notice_background(), os.path.join(icon, "notice.gif"))
    save_gif(credit_image(), os.path.join(icon, "credit.gif"))
    save_gif(download_mark(), os.path.join(out, "menu.gif"))
    save_gif(place_square(), os.path.join(out, "img", "place.gif"))
    favicon().save(os.path.join(out, "favicon.ico"), format="ICO", sizes=[(16, 16), (32, 32)])
    for name, (title, body) in PAGES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(PAGE.format(title=title, body=body).encode("euc-kr"))


if __name__ == "__main__":
    main()
