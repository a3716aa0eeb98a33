"""The world's HUD around the main toolbar, the small dialogs of the world
and the login screen, and the system menu with its settings pages:

  site/gui/maintoolbar.xml        the main toolbar's eight buttons
  site/gui/expprogress.xml        the experience bar and its label
  site/gui/help.xml               the help window (styles "help1".."help3")
  site/gui/PlayerPopMenu.xml      the menu over another player, 100 wide
  site/gui/fpsHint.xml            the frame-rate line
  site/gui/ListboxNameWnd.xml     the friend-name list of the mail dialog
  site/gui/world_speak_hint.xml   the public channel's question
  site/gui/staff.xml              the staff list of the login screen
  site/gui/switch.xml             the seven switch boxes
  site/gui/keyboard.xml           the on-screen keyboard
  site/gui/system.xml             the system menu
  site/gui/systemGameConfig.xml   the game settings page
  site/gui/systemChatConfig.xml   the quick-chat page
  site/gui/systemInputConfig.xml  the input page
  site/gui/background.xml         the world's backdrop

and, added to the string table, the texts these dialogs show."""
from sample import strings

HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'
GUI = "site/gui/"


def button(ident, caption, x, y, w=70, h=22):
    return f'    <button id="{ident}" caption="{caption}"><rect value="{x},{y},{w},{h}" /></button>\n'


def checkbox(ident, caption, x, y, w=150, h=20):
    return f'    <checkbox id="{ident}" caption="{caption}"><rect value="{x},{y},{w},{h}" /></checkbox>\n'


def window(ident, rect, body, align="0,0,0,0", close=0, style=None, z=4):
    styled = f' style="{style}"' if style else ""
    return (HEAD + f'<window version="1" id="{ident}" closebutton="{close}" helpbutton="0" windowz="{z}"{styled}>\n'
            f'    <rect value="{rect}" align="{align}" />\n' + body + "</window>\n")


TOOLBAR = ["item", "trade", "quest", "team", "friend", "guild", "system", "book"]
# Each button as wide as its caption needs (38 for the short ones), two
# apart: the toolbar keeps its 340 pixels at the right edge.
TOOLBAR_WIDTHS = {"friend": 44, "system": 48}


def _toolbar_buttons():
    out, x = [], 4
    for name in TOOLBAR:
        width = TOOLBAR_WIDTHS.get(name, 38)
        out.append(button(f"maintoolbar.button.{name}", name, x, 4, width, 32))
        x += width + 2
    return "".join(out)


MAINTOOLBAR_XML = window("maintoolbar", "-340,-44,340,40", _toolbar_buttons(), align="1,1,0,0")

EXPPROGRESS_XML = window("expprogress", "0,-12,800,12", (
    '    <progressbar id="expbar.progressbar"><rect value="0,0,800,12" /></progressbar>\n'
    '    <label id="expbar.lable.info" caption=""><rect value="350,0,100,12" /></label>\n'), align="0,1,0,0")

HELP_XML = window("help", "200,100,400,300", (
    button("help.button.pre", "pre", 20, 266) + button("help.button.next", "next", 110, 266) +
    button("help.button.exit", "exit", 310, 266)), close=1, style="help1")

POPMENU = ["talk", "trade", "friend", "team", "card", "duel", "duel_verbal", "pk", "pk_verbal", "close"]
PLAYERPOPMENU_XML = window("PlayerPopMenu", "0,0,100,200", "".join(
    button(f"PlayerPopMenu.button.{name}", name, 0, 20 * i, 100, 20) for i, name in enumerate(POPMENU)), z=6)

FPSHINT_XML = window("fpsHint", "10,10,120,20",
                     '    <label id="fpshint.label.text" caption=""><rect value="0,0,120,20" /></label>\n')

LISTBOXNAME_XML = window("ListboxNameWnd", "0,0,120,100", (
    '    <listbox id="equip.listboxNameWnd.title" itemwidth="100" itemheight="16"><rect value="0,0,104,100" />'
    '</listbox>\n'), z=6)

WORLD_SPEAK_HINT_XML = window("world_speak_hint", "-140,-60,280,120", (
    '    <label id="world_speak_hint.label.text" caption="Public channel"><rect value="10,10,260,20" /></label>\n' +
    checkbox("world_speak_hint.checkbox.never_show_me", "never ask", 10, 40) +
    button("world_speak_hint.button.yes", "yes", 40, 84) + button("world_speak_hint.button.no", "no", 170, 84)),
    align="2,2,0,0", z=5)

STAFF_TEXT = "Ferrowyn\\nProgramming\\nArt\\nDesign\\nSound\\nTesting"
STAFF_XML = window("staff", "0,0,800,600", (
    '    <label id="staff.cover" caption=""><rect value="0,0,800,600" /></label>\n'
    f'    <editlog id="staff.list" caption="{STAFF_TEXT}" rowspace="4"><rect value="250,400,300,300" /></editlog>\n'),
    z=5)

SWITCH = ["pk", "team", "trade", "master", "guild", "given", "friend"]
SWITCH_XML = window("switch", "600,100,160,170", "".join(
    checkbox(f"switch.checkbox.{name}", name, 5, 5 + 23 * i) for i, name in enumerate(SWITCH)))


def keyboard_body():
    body = ""
    for i in range(47):
        row, column = divmod(i, 12)
        body += button(f"keyboard.button.{i}", "", 5 + 32 * column, 5 + 30 * row, 30, 28)
    for i, name in enumerate(["tab", "backspace", "enter", "space"]):
        body += button(f"keyboard.button.{name}", name, 5 + 72 * i, 130, 70, 24)
    body += checkbox("keyboard.button.capslock", "caps", 300, 130, 45, 24)
    body += checkbox("keyboard.button.shift", "shift", 345, 130, 45, 24)
    return body


KEYBOARD_XML = window("keyboard", "200,380,400,160", keyboard_body(), z=5)

SYSTEM_BUTTONS = ["gameconfig", "charconfig", "displayconfig", "soundconfig", "returntoselectplay",
                  "returntoselectsv", "exit", "help"]
SYSTEM_XML = window("system", "-80,-150,160,300", "".join(
    button(f"system.button.{name}", name, 10, 14 + 34 * i, 140, 28) for i, name in enumerate(SYSTEM_BUTTONS)),
    align="2,2,0,0", close=1, z=5)

GAME_FLAGS = (["duel", "team", "trade", "self", "blooddis", "otherplay", "npc", "friendinvite"] +
              [f"equip{i}" for i in range(12)] + ["nofriendprompt", "noguildprompt", "otherplaymodel",
                                                  "otherpetmodel"])
GAMECONFIG_XML = window("systemGameConfig", "100,60,420,380", "".join(
    checkbox(f"gameconfig.checkbox.{name}", name, 10 + 205 * (i // 12), 10 + 26 * (i % 12), 190)
    for i, name in enumerate(GAME_FLAGS)) + button("gameconfig.button.save", "save", 40, 340) +
    button("gameconfig.button.default", "default", 170, 340) + button("gameconfig.button.back", "back", 300, 340),
    close=1, z=5)

CHATCONFIG_XML = window("systemChatConfig", "120,80,360,360", "".join(
    f'    <edit id="chatconfig.edit.key{i}"><rect value="10,{10 + 30 * i},340,24" /></edit>\n' for i in range(10)) +
    button("chatconfig.button.default", "default", 20, 320) + button("chatconfig.button.back", "back", 145, 320) +
    button("chatconfig.button.save", "save", 270, 320), close=1, z=5)

INPUTCONFIG_XML = window("systemInputConfig", "150,100,300,220", (
    '    <label id="inputconfig.statictext.title" caption="input"><rect value="10,4,280,20" /></label>\n' + "".join(
        checkbox(f"inputconfig.checkbox.{kind}{n}", f"{kind}{n}", 10 + 95 * (n - 1), 30 + 30 * k, 90)
        for k, kind in enumerate(["input", "display", "row"]) for n in (1, 2, 3)) +
    button("inputconfig.button.default", "default", 10, 180) + button("inputconfig.button.back", "back", 115, 180) +
    button("inputconfig.button.save", "save", 220, 180)), close=1, z=5)

BACKGROUND_XML = window("background.window", "0,0,1,1", "", z=0)

LAYOUTS = {
    "maintoolbar.xml": MAINTOOLBAR_XML,
    "expprogress.xml": EXPPROGRESS_XML,
    "help.xml": HELP_XML,
    "PlayerPopMenu.xml": PLAYERPOPMENU_XML,
    "fpsHint.xml": FPSHINT_XML,
    "ListboxNameWnd.xml": LISTBOXNAME_XML,
    "world_speak_hint.xml": WORLD_SPEAK_HINT_XML,
    "staff.xml": STAFF_XML,
    "switch.xml": SWITCH_XML,
    "keyboard.xml": KEYBOARD_XML,
    "system.xml": SYSTEM_XML,
    "systemGameConfig.xml": GAMECONFIG_XML,
    "systemChatConfig.xml": CHATCONFIG_XML,
    "systemInputConfig.xml": INPUTCONFIG_XML,
    "background.xml": BACKGROUND_XML,
}

# The help window's three pages: plain windows told apart by their names.
GUI_STYLES = {
    "window": "".join(f"""        <style name="help{page}">
            <render mode="null" />
        </style>
""" for page in (1, 2, 3)),
}

strings.STRINGS += [
    ("FPS_STRING", "FPS: %d", 0, None),
    ("BACK_TO_SELECT", "确定要返回角色选择吗？", 1, None),
    ("WATCH_BATTLE", "观战", 0, None),
    ("DUEL_BATTLE", "切磋", 0, None),
] + [("DEFAULT_CHAT_%d" % i, text, 0, None) for i, text in enumerate(
    ["大家好！", "谢谢！", "再见！", "请等一下。", "跟我来。", "组队吗？", "加油！", "不好意思。", "好的。", "哈哈！"])]


def write_sample(write):
    for name, text in LAYOUTS.items():
        write(GUI + name, text.encode("gb2312"))
