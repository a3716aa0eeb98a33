"""The login and character-select screens of the sample game:

  site/gui/login.xml                   the login dialog
  site/gui/select_roleshow.xml         the role commands
  site/gui/select_operate.xml          the role list, five rows
  site/gui/select_newchar.xml          role creation
  site/gui/select_delchar_confirm.xml  the deletion confirmation; the text
                                       in its edit is what the player types
  site/level/select/select.3sg         the select scene, beside select.lvl

The texts these screens show join the string table (strings.STRINGS); the
login and select music lists are already in the sound table. Layouts are
written in UTF-8 here and stored as code page 936."""
from . import strings

PROFESSIONS = ["战士", "游侠", "法师", "牧师", "刺客", "工匠"]
# The confirmation a player types to delete a role.
DELETE_CONFIRMATION = "删除"

strings.STRINGS += [
    ("ERROR_ID_PWD", "帐号或密码错误。", 5, None),
    ("ERROR_UNDECIDED", "未知错误。", 5, None),
    ("ERROR_VERSION", "客户端版本不对。", 5, None),
    ("ERROR_ONLINE", "该帐号已经在线。", 5, None),
    ("KICK_ACCOUNTLOCK", "帐号已被锁定。", 5, None),
    ("KICK_SERVERSHUTDOWN", "服务器正在关闭。", 5, None),
    ("KICK_BYGM", "你已被管理员踢出。", 5, None),
    ("STRING_PLAYER_LVL", "%d级", 0, None),
    ("NAME", "名字", 0, None),
    ("NAME_LEN_VALID", "%s的长度应为1到%d个字节。", 5, None),
] + [("JOBDESC_%d" % i, text, 0, None) for i, text in enumerate(
    ["近战之王。", "弓箭与陷阱。", "元素之力。", "治疗与守护。", "潜行与致命一击。", "打造与修理。"])]


def window(ident, rect, children, style="default", caption=""):
    out = ['<?xml version="1.0" encoding="gb2312" ?>',
           '<window version="1" id="%s" caption="%s" style="%s" movable="0" closebutton="0">' % (ident, caption, style),
           '    <rect value="%d,%d,%d,%d" />' % rect]
    out += ["    " + c for c in children]
    out.append("</window>")
    return ("\n".join(out) + "\n").encode("gbk")


def ctrl(kind, ident, rect, caption="", extra=""):
    cap = ' caption="%s"' % caption if caption else ""
    return '<%s id="%s"%s%s><rect value="%d,%d,%d,%d" /></%s>' % (kind, ident, cap, extra, *rect, kind)


def login_xml():
    return window("login", (200, 300, 400, 240), [
        ctrl("label", "login.label.account", (20, 20, 80, 24), "帐号"),
        ctrl("edit", "login.edit.account", (110, 20, 200, 24), extra=' maxlength="20"'),
        ctrl("label", "login.label.password", (20, 60, 80, 24), "密码"),
        ctrl("edit", "login.edit.password", (110, 60, 200, 24), extra=' maxlength="20"'),
        ctrl("checkbox", "login.checkbox.saveid", (110, 96, 120, 20), "记住帐号"),
        ctrl("button", "login.button.login", (20, 130, 80, 28), "登录"),
        ctrl("button", "login.button.exit", (110, 130, 80, 28), "退出"),
        ctrl("button", "login.button.register", (200, 130, 80, 28), "注册"),
        ctrl("button", "login.button.backpass", (290, 130, 90, 28), "找回密码"),
        ctrl("button", "login.button.softkeyboard", (320, 60, 60, 24), "软键盘"),
        ctrl("button", "login.button.team", (20, 170, 80, 28), "制作组"),
        ctrl("label", "login.label.version", (20, 210, 360, 20)),
    ])


def roleshow_xml():
    # Each button as wide as its caption needs, four apart, the window
    # centred under the role.
    names = [("entergame", "进入游戏", 64), ("returnlogin", "返回", 44), ("createrole", "创建角色", 64),
             ("deleterole", "删除角色", 64), ("rotateleft", "<", 28), ("rotateright", ">", 28)]
    buttons, x = [], 10
    for n, t, w in names:
        buttons.append(ctrl("button", "select_roleshow.button." + n, (x, 20, w, 28), t))
        x += w + 4
    width = x - 4 + 10
    return window("select_roleshow", ((800 - width) // 2, 520, width, 70), buttons)


def operate_xml():
    rows = []
    for r in range(5):
        rows.append(
            '<window id="select_operate.window%d" style="default"><rect value="10,%d,260,40" />' % (r, 10 + 46 * r) +
            ctrl("checkbox", "select_operate.select%d" % r, (4, 10, 20, 20)) +
            ctrl("label", "select_operate.labelname%d" % r, (30, 2, 110, 18)) +
            ctrl("label", "select_operate.labellvl%d" % r, (150, 2, 100, 18)) +
            ctrl("label", "select_operate.labeljob%d" % r, (30, 20, 110, 18)) +
            ctrl("label", "select_operate.labelmap%d" % r, (150, 20, 100, 18)) + "</window>")
    return window("select_operate", (20, 100, 280, 250), rows)


def newchar_xml():
    children = [
        ctrl("edit", "select_newchar.edit.name", (20, 20, 180, 24), extra=' maxlength="20"'),
        ctrl("edit", "select_newchar.edit.char", (20, 300, 300, 60)),
        ctrl("button", "select_newchar.button.ok", (20, 380, 80, 28), "确定"),
        ctrl("button", "select_newchar.button.cancel", (120, 380, 80, 28), "返回"),
        ctrl("window", "select_newchar.window.charselect", (20, 60, 300, 120)),
        ctrl("window", "select_newchar.window.charshow", (340, 20, 200, 380)),
        ctrl("button", "select_newchar.button.left", (350, 360, 40, 28), "<"),
        ctrl("button", "select_newchar.button.right", (490, 360, 40, 28), ">"),
        ctrl("checkbox", "select_newchar.checkbox.male", (20, 190, 60, 20), "男"),
        ctrl("checkbox", "select_newchar.checkbox.female", (90, 190, 60, 20), "女"),
        ctrl("button", "select_newchar.button.random", (170, 190, 60, 24), "随机"),
    ]
    for p in range(6):
        children.append(ctrl("checkbox", "select_newchar.checkbox.department%d" % p,
                             (30 + 95 * (p % 3), 70 + 50 * (p // 3), 90, 20), PROFESSIONS[p]))
    for i, name in enumerate(["facestyle", "hairstyle", "haircolor"]):
        y = 220 + 26 * i
        children += [ctrl("button", "select_newchar.button.%sprev" % name, (20, y, 24, 22), "<"),
                     ctrl("label", "select_newchar.%sdesc" % name, (50, y, 120, 22)),
                     ctrl("button", "select_newchar.button.%snext" % name, (176, y, 24, 22), ">")]
    return window("select_newchar", (120, 80, 560, 420), children)


def delchar_xml():
    return window("select_delchar_confirm", (250, 240, 300, 130), [
        ctrl("label", "select_delchar_confirm.label", (20, 16, 260, 20), "请输入“%s”以删除角色" % DELETE_CONFIRMATION),
        ctrl("edit", "select_delchar_confirm.edit", (20, 46, 260, 24), DELETE_CONFIRMATION),
        ctrl("button", "select_delchar_confirm.ok", (40, 86, 90, 28), "确定"),
        ctrl("button", "select_delchar_confirm.cancel", (170, 86, 90, 28), "取消"),
    ])


SELECT_SCENE = """<node class="Group" name="select">
  <node class="Ntransform" name="stage"/>
</node>
"""


def write_sample(write):
    write("site/gui/login.xml", login_xml())
    write("site/gui/select_roleshow.xml", roleshow_xml())
    write("site/gui/select_operate.xml", operate_xml())
    write("site/gui/select_newchar.xml", newchar_xml())
    write("site/gui/select_delchar_confirm.xml", delchar_xml())
    write("site/level/select/select.3sg", SELECT_SCENE.encode("ascii"))
