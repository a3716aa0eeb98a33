"""The sample world's string table and resource tables, on the download site:

  site/config/stringres.xml          every text the client shows, by key
                                     (written in UTF-8 here, stored as code
                                     page 936)
  site/config/title.xml              title names
  site/config/marriagetitle.xml      marriage titles with their notes
  site/config/filterChatKeyword.xml  words refused in chat
  site/config/filterNameKeyword.xml  words refused in names and the
                                     character ranges names may use
  site/config/texiao.xml             the named visual effects
  site/config/icon.xml               icon rectangles and the mouse cursors
  site/skin/image/icon/*.png         the icon sheet
  site/skin/image/cursor/*.png       cursor images
  site/config/soundres.xml           sound effects by id and the music lists
  site/sound/*.wav                   short tones for the sounds and music"""
import math
import struct
import zlib

# (key, text, flag, colour or None). Flag bits: 1 keeps the text out of the
# chat log, 2 shows it on the hint line, 4 in a message box. Colours are the
# signed decimal of 0xAARRGGBB.
STRINGS = [
    ("STRING_OK", "确定", 0, None),
    ("STRING_CANCEL", "取消", 0, None),
    ("STRING_ACCEPT", "接受", 0, None),
    ("STRING_REFUSE", "拒绝", 0, None),
    ("STRING_WILL", "愿意", 0, None),
    ("STRING_UNWILL", "不愿意", 0, None),
    ("CLIENT_VERSION", "风之谷 0.1", 1, None),
    ("EXIT_GAME", "确定要退出游戏吗？", 1, None),
    ("SCREEN_SHOT_OK", "截图已保存到 %s", 2, None),
    ("SCREEN_SHOT_FAIL", "截图保存失败", 2, -65536),
    ("LOGIN_WAIT", "正在登录，请稍候……", 1, None),
    ("LOGIN_REGISTER_URL", "https://example.invalid/register", 1, None),
    ("LOGIN_BACKPASS_URL", "https://example.invalid/password", 1, None),
    ("ERROR_CONNECT", "无法连接服务器，请稍后再试。", 5, None),
    ("ERROR_IDPWD_EMPTY", "请输入帐号和密码。", 5, None),
    ("ERROR_ROLEFULL", "角色数量已满。", 5, None),
    ("ERROR_SELECT2GAME", "进入游戏失败。", 5, None),
    ("ERROR_KICKED", "你已被踢出游戏。", 5, None),
    ("ERROR_LOGIN2ND", "帐号已在别处登录。", 5, None),
    ("ERROR_SELCHAR", "选择角色失败。", 5, None),
    ("ERROR_SELCHAR_ONLINE", "该角色已在线。", 5, None),
    ("SELECT_NOROLE", "你还没有角色，请先创建一个。", 5, None),
    ("FATIGUE_SELECT_LOG", "你已连续游戏一小时。", 2, None),
    ("FATIGUE_SELECT_LOG1", "你已连续游戏三小时，请注意休息。", 2, None),
    ("NOERROR", "成功", 1, None),
    ("ITEM_FULL", "背包已满。", 2, None),
    ("PET_FULL", "宠物栏已满。", 2, None),
    ("STRING_ENCHANT_SUCCESS", "附魔成功！", 2, -256),
    ("TEAM_OTHERJOIN", "%s 加入了队伍。", 2, None),
    ("INVALID_CHAR_IN_NAME", " %'\"\\<>&", 1, None),
    ("STRING_VALID", "名字中含有非法字符。", 1, None),
    ("CHAT_FIND_KEYWORD", "聊天内容含有不文明用语。", 1, None),
    ("NEW_NAME_FIND_KEYWORD", "名字含有不允许的词语。", 1, None),
    ("NAME_NULL", "无", 0, None),
    ("STRING_DAY", "天", 0, None),
    ("STRING_HOUR", "小时", 0, None),
    ("STRING_MINUTE", "分", 0, None),
    ("STRING_SECOND", "秒", 0, None),
    ("STRING_SEX_MALE", "男", 0, None),
    ("STRING_SEX_FEMALE", "女", 0, None),
    ("STRING_STAR0", "☆☆☆☆", 0, None),
    ("STRING_STAR1", "★☆☆☆", 0, None),
    ("STRING_STAR2", "★★☆☆", 0, None),
    ("STRING_STAR3", "★★★☆", 0, None),
    ("STRING_STAR4", "★★★★", 0, None),
    ("STRING_NPC_WEAPON", "武器店", 0, None),
    ("STRING_NPC_ARMOR", "防具店", 0, None),
    ("STRING_NPC_CONSUME", "杂货店", 0, None),
    ("PROFESSION_NAME_MINE", "采矿", 0, None),
    ("PROFESSION_NAME_WOOD", "伐木", 0, None),
    ("PROFESSION_NAME_HERB", "采药", 0, None),
    ("PROFESSION_NAME_UNKNOWN", "未知专业", 0, None),
    ("STRING_MINE_DESC", "在矿脉中采集矿石。", 0, None),
    ("STRING_WOOD_DESC", "砍伐树木获得木材。", 0, None),
]
STRINGS += [("STRING_JOB_%d" % i, name, 0, None) for i, name in enumerate(["战士", "游侠", "法师", "牧师", "刺客", "工匠"])]
STRINGS += [("STRING_RACE_" + key, name, 0, None) for key, name in
            [("HUMAN", "人类"), ("ANIMAL", "动物"), ("VEGETAL", "植物"), ("MACHINE", "机械"), ("INSECT", "昆虫"),
             ("SPECIAL", "特殊")]]
STRINGS += [("STRING_ITEM_" + key, name, 0, None) for key, name in
            [("HELM", "头盔"), ("BODY", "衣服"), ("LEG", "护腿"), ("FOOT", "鞋子"), ("WEAPON", "武器"),
             ("RING", "戒指"), ("EXPENDABLE", "消耗品"), ("MATERIAL", "材料"), ("QUEST", "任务物品")]]

TITLES = [(1, "新手"), (2, "冒险者"), (3, "勇士")]
MARRIAGE_TITLES = [(1, "新婚", "结婚第一天的称号"), (2, "恩爱夫妻", "结婚一百天的称号")]
CHAT_WORDS = ["坏话", "骗子", "badword"]
NAME_WORDS = ["GM", "管理员", "客服"]

EFFECTS = [
    # (name, duration, needs target, arrive time)
    ("levelup", 2.0, 0, 0.0),
    ("heal", 1.5, 0, 0.0),
    ("arrow", 0.0, 1, 0.6),
    ("aura", 0.0, 0, 0.0),
]

ICON_SIZE = 38
ICONS = [(i, (200 - 40 * i) % 256, (60 * i) % 256, (90 + 30 * i) % 256) for i in range(6)]
CURSORS = [(0, "normal", 0, 0), (1, "normal", 0, 0), (2, "hand", 6, 0), (3, "attack", 2, 2), (4, "talk", 8, 8)]

SOUNDS = [(1, 440.0), (2, 523.3), (3, 659.3), (6, 392.0), (7, 349.2), (8, 880.0), (9, 784.0), (10, 1046.5)]
MUSIC = {"bgm_login": ["login"], "bgm_select": ["select"], "bgm_battle": ["battle1", "battle2"]}


def xml(lines):
    return ('<?xml version="1.0" encoding="gb2312"?>\n' + "\n".join(lines) + "\n").encode("cp936")


def attr(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")


def stringres_xml():
    out = ["<root>"]
    for key, text, flag, colour in STRINGS:
        extra = (' flag="%d"' % flag if flag else "") + (' color="%d"' % colour if colour is not None else "")
        out.append('    <string id="%s" str="%s"%s />' % (key, attr(text), extra))
    out.append("</root>")
    return xml(out)


def png(width, height, pixel):
    """An RGBA PNG whose pixel(x, y) gives (r, g, b, a)."""
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def icon_sheet():
    # One row of squares, each icon one colour with a dark frame.
    def pixel(x, y):
        index = min(x // ICON_SIZE, len(ICONS) - 1)
        _, r, g, b = ICONS[index]
        inner = x % ICON_SIZE
        if inner in (0, ICON_SIZE - 1) or y in (0, ICON_SIZE - 1):
            return (20, 20, 20, 255)
        return (r, g, b, 255)

    return png(ICON_SIZE * len(ICONS), ICON_SIZE, pixel)


def cursor_image(hot_x, hot_y):
    # A 16-pixel arrow-like triangle with its point at the hot spot.
    def pixel(x, y):
        inside = x >= hot_x and y >= hot_y and (x - hot_x) <= (y - hot_y)
        return (255, 255, 255, 255) if inside else (0, 0, 0, 0)

    return png(16, 16, pixel)


def wav(hz, seconds=0.15, rate=22050):
    frames = int(rate * seconds)
    samples = b"".join(
        struct.pack("<h", int(12000 * math.sin(2 * math.pi * hz * i / rate) * min(1.0, (frames - i) / 200.0)))
        for i in range(frames))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(samples), b"WAVE", b"fmt ", 16, 1, 1, rate,
                         rate * 2, 2, 16, b"data", len(samples))
    return header + samples


def write_sample(write):
    write("site/config/stringres.xml", stringres_xml())
    write("site/config/title.xml",
          xml(["<root>"] + ['    <title id="%d" str="%s" />' % (i, t) for i, t in TITLES] + ["</root>"]))
    write("site/config/marriagetitle.xml",
          xml(["<root>"] + ['    <title id="%d" str="%s" note="%s" />' % m for m in MARRIAGE_TITLES] + ["</root>"]))
    write("site/config/filterChatKeyword.xml",
          xml(["<root>"] + ['    <string str="%s" />' % w for w in CHAT_WORDS] + ["</root>"]))
    write("site/config/filterNameKeyword.xml",
          xml(["<root>", '    <includerange value="#19968-#40869" />', '    <includerange value="a-z" />',
               '    <includerange value="A-Z" />', '    <includerange value="0-9" />'] +
              ['    <string str="%s" />' % w for w in NAME_WORDS] + ["</root>"]))
    effects = ["<root>"]
    for name, duration, target, arrive in EFFECTS:
        effects.append('    <effect effectname="%s" duration="%g" needtarget="%d" arrivetarget="%g">' %
                       (name, duration, target, arrive))
        effects.append('        <sound file="/data/sound/effect_%s.wav" start="0" />' % name)
        effects.append("    </effect>")
    effects.append("</root>")
    write("site/config/texiao.xml", xml(effects))

    icons = ["<icons>"]
    for index, _, _, _ in ICONS:
        icons.append('    <icon id="%d" file="/data/skin/image/icon/icon.png" rect="%d,0,%d,%d" />' %
                     (index, index * ICON_SIZE, ICON_SIZE, ICON_SIZE))
    # The lock mark of item slots.
    icons.append('    <icon id="999999" file="/data/skin/image/icon/icon.png" rect="0,0,%d,%d" />' %
                 (ICON_SIZE, ICON_SIZE))
    for kind, name, hot_x, hot_y in CURSORS:
        icons.append('    <cursor type="%d" hotx="%d" hoty="%d" file="/data/skin/image/cursor/%s.png" />' %
                     (kind, hot_x, hot_y, name))
    icons.append("</icons>")
    write("site/config/icon.xml", xml(icons))
    write("site/skin/image/icon/icon.png", icon_sheet())
    for _, name, hot_x, hot_y in CURSORS:
        write("site/skin/image/cursor/%s.png" % name, cursor_image(hot_x, hot_y))

    sounds = ["<root>"]
    for sound_id, hz in SOUNDS:
        sounds.append('    <sound id="%d" path="/data/sound/ui_%d.wav" />' % (sound_id, sound_id))
        write("site/sound/ui_%d.wav" % sound_id, wav(hz))
    for name, _, _, _ in EFFECTS:
        write("site/sound/effect_%s.wav" % name, wav(330.0, 0.3))
    for element, names in MUSIC.items():
        for name in names:
            sounds.append('    <%s path="/data/sound/music_%s.wav" />' % (element, name))
            write("site/sound/music_%s.wav" % name, wav(262.0, 1.0))
    sounds.append("</root>")
    write("site/config/soundres.xml", xml(sounds))
