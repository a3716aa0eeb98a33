"""The chat's sample data:

  site/gui/chatlog.xml       the chat log: the frame, the world log above the
                             main log, the filter, stop-scroll, flex and
                             clear buttons
  site/gui/chat.xml          the chat bar: channel selector, whisper target,
                             message input, the picker, log and preset
                             buttons, the mail indicator, the forum button
  site/gui/chat_filter.xml   the chat filter's seven check boxes, OK, Cancel
  site/gui/chatface.xml      the emoticon picker: a grid and the preview
  site/gui/face.xml          the action-face picker (a layout, not the table)
  site/config/face.xml       the emoticon table: three faces, one with the
                             defaults only
  site/config/actionicon.xml the action faces: a body action, a facial
                             expression with a sound, a VIP body action
  site/skin/image/face/*.png one image per face, one colour each
  site/skin/image/chat/chat.png  the mail indicator's three looks and the
                             bubble's frame and tail
  scenarios/chat.scn         the game server sends the chat table (a line of
                             every channel), then expects the player's line

and the chat's texts in the string table."""
from sample import strings

GUI = "site/gui/"
CONFIG = "site/config/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

# The chat sheet: 16-pixel squares in one row.
POST_NULL = (128, 128, 128, 255)
POST_BRIGHT = (255, 230, 0, 255)
POST_DARK = (90, 60, 0, 255)
BUBBLE = (250, 250, 240, 255)
TAIL = (250, 250, 240, 255)
CHAT_SHEET = [POST_NULL, POST_BRIGHT, POST_DARK, BUBBLE, TAIL]

# The faces: (code, icon id, colour, uv or None, width, height).
# Each image is as large as the face is drawn.
FACES = [
    ("01", 1, (220, 40, 40, 255), "0,0,1,1", 32, 32),
    ("02", 2, (40, 200, 60, 255), None, 32, 32),
    ("ab", 3, (40, 80, 230, 255), "0,0,1,1", 16, 16),
]

# The action faces: (icon, action, type, vip, sound, prompt, second prompt).
ACTIONS = [
    (1, 3, 1, 0, 0, "挥手", "wave"),
    (2, 2, 0, 0, 1, "微笑", "smile"),
    (4, 5, 1, 1, 0, "坐下", "sit"),
]

# Flag 0: the texts reach the chat log (where the tests read them).
# Keys with (name, name, text) make the name a link of kind 1; the channel
# tags of team, guild, public and current-map lines are links of kind 2.
CHAT_STRINGS = [
    ("CHATLOG_NORMAL", "[#1|%s]%s[#]：%s"),
    ("CHATLOG_NORMALNPC", "%s说：%s"),
    ("CHATLOG_NORMAL_LUA", "%s"),
    ("CHATLOG_PRIVATE", "[#1|%s]%s[#]对你说：%s"),
    ("CHATLOG_PRIVATE_FEEDBACK", "你对[#1|%s]%s[#]说：%s"),
    ("CHATLOG_TEAM", "[#2|3]【队伍】[#][#1|%s]%s[#]：%s"),
    ("CHATLOG_TEAM_LUA", "【队伍】%s"),
    ("CHATLOG_ORGANIZE", "[#2|4]【帮派】[#][#1|%s]%s[#]：%s"),
    ("CHATLOG_ORGANIZE_LUA", "【帮派】%s"),
    ("CHATLOG_PUBLIC", "[#2|5]【世界】[#][#1|%s]%s[#]：%s"),
    ("CHATLOG_PUBLICNPC", "【世界】%s说：%s"),
    ("CHATLOG_PUBLIC_LUA", "【世界】%s"),
    ("CHATLOG_GM", "【GM】%s"),
    ("CHATLOG_SYSTEM", "【系统】%s"),
    ("CHATLOG_PRIVATE_NOTARGET", "%s不在线。"),
    ("CHATLOG_OVER_QUICK", "你说话太快了。"),
    ("CHATLOG_CUR_MAP", "[#2|12]【本地】[#][#1|%s]%s[#]：%s"),
    ("CHATLOG_CUR_MAP_LUA", "【本地】%s"),
    ("CHATLOG_HELP", "【帮助】%s"),
    ("CHAT_NOBODY_REPLY", "没有可以回复的人。"),
    ("REQUESTPLAYERINFO_TIME", "请稍后再查看玩家信息。"),
    ("CHATTYPE_NORMAL", "普通"),
    ("CHATTYPE_PLAYER", "私聊"),
    ("CHATTYPE_TEAM", "队伍"),
    ("CHATTYPE_GUILD", "帮派"),
    ("CHATTYPE_PUBLIC", "世界"),
    ("CHATTYPE_GM", "GM"),
    ("CHATTYPE_CUR_MAP", "本地"),
    ("CHATTYPE_UNKNOW", "未知"),
    ("CHATTYPE_NORMAL_PROMPT", "对附近的人说话"),
    ("CHATTYPE_PLAYER_PROMPT", "对一个玩家说悄悄话"),
    ("CHATTYPE_TEAM_PROMPT", "对队伍说话"),
    ("CHATTYPE_GUILD_PROMPT", "对帮派说话"),
    ("CHATTYPE_CUR_MAP_PROMPT", "对本地图的人说话"),
    ("CHATTYPE_WORLD_PROMPT", "对全世界说话"),
    ("CHATTYPE_GM_PROMPT", "对管理员说话"),
    ("MAIL_HAVE_NEWMAIL", "你有%d封新邮件"),
    ("MAIL_NOT_NEWMAIL", "没有新邮件"),
    ("STRING_ERROR_FACE", "没有这个动作。"),
    ("CURRENT_STATE_CANNT_USE_ACTION", "现在不能做动作。"),
    ("STRING_ACTION", "动作：%s"),
    ("STRING_FACE", "表情：%s"),
]


def _set_strings():
    # Some keys come with the server's result texts already: the chat's
    # own texts replace those rows.
    index = {row[0]: i for i, row in enumerate(strings.STRINGS)}
    for key, text in CHAT_STRINGS:
        row = (key, text, 0, None)
        if key in index:
            strings.STRINGS[index[key]] = row
        else:
            strings.STRINGS.append(row)


_set_strings()


def _style(name, square):
    x = 16 * square
    return (f"""        <style name="{name}">
            <render mode="normal" />
            <image file="/data/skin/image/chat/chat.png" />
""" + "".join(f'            <{state} rect="{x}, 0, 16, 16" />\n' for state in ("enable", "disable", "mouseon", "mousedown"))
            + "        </style>\n")


# The mail indicator is a label; the bubble's frame and tail are windows.
GUI_STYLES = {
    "label": _style("post_null", 0) + _style("post_bright", 1) + _style("post_dark", 2),
    "window": _style("window.chatbleb", 3) + _style("window.chatblebtail", 4),
}

# The chat log stands at the left edge under the portrait (which ends 250
# pixels down) and ends above the lower third of an 800 x 600 screen, where
# the world's characters and the battle stand: the world log above the main
# log, each with its scroll bar at its left, and the buttons in a column at
# the log's right. Growing the logs moves their tops up over the portrait.
CHATLOG_XML = HEAD + """<window version="1" id="chatlog" closebutton="0" helpbutton="0" windowz="2">
    <rect value="0,254,330,140" align="0,0,0,0" />
    <window id="chatlog.leftwin"><rect value="0,0,266,140" /></window>
    <editlog id="chatlog.edit.chatlogworld" rowspace="2"><rect value="18,4,244,36" /></editlog>
    <editlog id="chatlog.edit.chatlog" rowspace="2"><rect value="18,42,244,94" /></editlog>
    <button id="chatlog.button.filter" caption="filter"><rect value="270,2,58,24" /></button>
    <checkbox id="chatlog.checkbox.stoproll" caption="stop"><rect value="270,30,58,24" /></checkbox>
    <button id="chatlog.button.flex" caption="+"><rect value="270,58,58,24" /></button>
    <button id="chatlog.button.flexworld" caption="++"><rect value="270,86,58,24" /></button>
    <button id="chatlog.button.clear" caption="clear"><rect value="270,114,58,24" /></button>
</window>
"""

CHAT_XML = HEAD + """<window version="1" id="chat" closebutton="0" helpbutton="0" windowz="2">
    <rect value="0,-34,640,30" align="0,1,0,0" />
    <button id="chat.button.type" caption="type"><rect value="2,3,56,24" /></button>
    <edit id="chat.edit.target"><rect value="62,3,96,24" /></edit>
    <edit id="chat.edit.msg"><rect value="162,3,270,24" /></edit>
    <button id="chat.button.face" caption="F"><rect value="436,3,28,24" /></button>
    <button id="chat.button.act" caption="A"><rect value="468,3,28,24" /></button>
    <button id="chat.button.chatlogshow" caption="L"><rect value="500,3,28,24" /></button>
    <button id="chat.button.preestablishspeak" caption="P"><rect value="532,3,28,24" /></button>
    <label id="chat.statictext.mail"><rect value="566,7,16,16" /></label>
    <button id="chat.button.bbs" caption="B"><rect value="588,3,48,24" /></button>
</window>
"""

FILTER_BOXES = ["team", "guild", "area", "whisper", "system", "normal", "help"]
CHAT_FILTER_XML = HEAD + """<window version="1" id="chat_filter" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-90,-120,180,240" align="2,2,0,0" />
""" + "".join(f"""    <checkbox id="chat_filter.checkbox.{name}" caption="{name}"><rect value="10,{24 + 26 * i},160,22" /></checkbox>
""" for i, name in enumerate(FILTER_BOXES)) + """    <button id="chat_filter.button.ok" caption="OK"><rect value="10,208,70,24" /></button>
    <button id="chat_filter.button.cancel" caption="Cancel"><rect value="100,208,70,24" /></button>
</window>
"""

CHATFACE_XML = HEAD + """<window version="1" id="chatface" closebutton="0" helpbutton="0" windowz="4">
    <rect value="0,0,176,96" />
    <cell id="chatface.cell.icon" cellwidth="38" cellheight="38" count="8" rowspace="2" colspace="2"><rect value="4,4,168,80" /></cell>
    <label id="chatface.label.roomin"><rect value="140,60,32,32" /></label>
</window>
"""

FACE_LAYOUT_XML = HEAD + """<window version="1" id="face" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-90,-60,180,100" align="2,2,0,0" />
    <cell id="face.cell.action" cellwidth="38" cellheight="38" count="8" rowspace="2" colspace="2"><rect value="6,24,168,80" /></cell>
</window>
"""


def attr(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")


def face_table():
    lines = [HEAD + "<root>"]
    for code, icon, _, uv, width, height in FACES:
        extra = ""
        if uv is not None:
            extra = f' uv="{uv}" width="{width}" height="{height}"'
        lines.append(f'    <face id="{icon}" str="{code}" file="/data/skin/image/face/{code}.png"{extra} />')
    lines.append("</root>\n")
    return "\n".join(lines).encode("cp936")


def action_table():
    lines = [HEAD + "<root>"]
    for icon, action, kind, vip, sound, prompt, prompt2 in ACTIONS:
        lines.append(f'    <actionicon icon="{icon}" action="{action}" type="{kind}" vip="{vip}" sound="{sound}" '
                     f'prompt="{attr(prompt)}" prompt2="{attr(prompt2)}" />')
    lines.append("</root>\n")
    return "\n".join(lines).encode("cp936")


def png(width, height, pixel):
    import sys
    return sys.modules["__main__"].png(width, height, pixel)


# The chat table the server sends: (channel, speaker key, name, text).
CHAT_TABLE = [
    (0, 21, "Bo", "大家好"),
    (1, 21, "Bo", "在吗？"),
    (3, 22, "Cy", "集合"),
    (4, 22, "Cy", "帮派任务"),
    (5, 21, "Bo", "卖东西 #01"),
    (7, 0, "", "服务器维护"),
    (8, 0, "", "系统消息"),
    (12, 21, "Bo", "这里有怪"),
    (13, 0, "", "按回车说话"),
]


def chat_line(channel, key, name, text):
    body = text.encode("cp936")
    return ('send game PLAYER_CHAT channel=%d speaker_key=%d name="%s" length=%d tail="%s"\n' %
            (channel, key, name, len(body), "".join("\\x%02x" % b for b in body)))


def scenario():
    out = ["# The chat table: a line of each channel from the players Bo (21) and Cy (22),\n",
           "# then the player's own line on the normal channel.\n",
           "expect game CONNECTED\n", "expect game GAME_HANDSHAKE\n"]
    out += [chat_line(*row) for row in CHAT_TABLE]
    out.append("mark chat-table-sent\n")
    hello = "你好".encode("cp936") + b"\0"
    out.append('expect game CHAT_SEND channel=0 length=%d tail="%s"\n' %
               (len(hello), "".join("\\x%02x" % b for b in hello)))
    out.append("mark chat-line-received\n")
    return "".join(out).encode("ascii")


def write_sample(write):
    for name, text in (("chatlog.xml", CHATLOG_XML), ("chat.xml", CHAT_XML), ("chat_filter.xml", CHAT_FILTER_XML),
                       ("chatface.xml", CHATFACE_XML), ("face.xml", FACE_LAYOUT_XML)):
        write(GUI + name, text.encode("cp936"))
    write(CONFIG + "face.xml", face_table())
    write(CONFIG + "actionicon.xml", action_table())
    for code, _, colour, _, width, height in FACES:
        write("site/skin/image/face/%s.png" % code, png(width, height, lambda x, y, c=colour: c))
    write("site/skin/image/chat/chat.png", png(128, 16, lambda x, y: CHAT_SHEET[x // 16] if x // 16 < len(CHAT_SHEET)
                                                else (0, 0, 0, 0)))
    write("scenarios/chat.scn", scenario())
