"""The own portrait's sample data:

  site/gui/portraituser.xml   the portrait block: the picture and its click
                              button over the 3D view's host, the HP and MP
                              bars, the level, the mask and hat switches and
                              the pet part (button, three bars, three frames)
  site/config/portrait.xml    the portrait table: its default picture and
                              three portraits on one sheet
  site/image/icon/portrait/portrait.png   the default picture (its top-left
                              40 x 40 is used)
  site/image/icon/portrait/portraits.png  the sheet: three 40 x 40 pictures
                              side by side
  site/skin/image/gui/portrait.png  the HP bar's three styles, the pet
                              button's five moods and the 3D view's backing

GUI_STYLES gives the progress bar the HP styles, the button the pet moods
and the transparent click area, the label the 3D view's backing."""

GUI = "site/gui/"
CONFIG = "site/config/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

# The pictures' colours: the default, then portraits 1, 2, 3.
DEFAULT_PICTURE = (120, 120, 120, 255)
PORTRAITS = [(200, 60, 60, 255), (60, 200, 60, 255), (60, 60, 200, 255)]

# The sheet of the bars and buttons: 16-pixel squares in one row. The HP
# bars share the empty body (square 0); each HP style fills with its own
# colour.
BAR_BODY = (30, 30, 30, 255)
HP_STYLES = [("roleHPlessquarter", (220, 30, 30, 255)), ("roleHPlesshalf", (230, 200, 20, 255)),
             ("new38roleHPmorehalf", (30, 200, 60, 255))]
PET_MOODS = [("pet", (150, 150, 150, 255)), ("pet_glad", (250, 200, 60, 255)),
             ("pet_depressed", (60, 60, 160, 255)), ("pet_hurt", (200, 40, 40, 255)),
             ("pet_angry", (160, 0, 160, 255))]
BACKING = (10, 20, 40, 255)
SHEET = [BAR_BODY] + [c for _, c in HP_STYLES] + [c for _, c in PET_MOODS] + [BACKING]


def square(index):
    return index * 16


def _normal(name, index):
    x = square(index)
    return (f"""        <style name="{name}">
            <render mode="normal" />
            <image file="/data/skin/image/gui/portrait.png" />
""" + "".join(f'            <{state} rect="{x}, 0, 16, 16" />\n' for state in ("enable", "disable", "mouseon", "mousedown"))
            + "        </style>\n")


GUI_STYLES = {
    "progressbar": "".join(f"""        <style name="{name}">
            <render mode="partition_nine" />
            <image file="/data/skin/image/gui/portrait.png" />
            <body rect="0, 0, 16, 16" />
            <bar rect="{square(1 + i)}, 0, 16, 16" />
        </style>
""" for i, (name, _) in enumerate(HP_STYLES)),
    "button": "".join(_normal(name, 1 + len(HP_STYLES) + i) for i, (name, _) in enumerate(PET_MOODS))
    + """        <style name="portraitclick"><render mode="null" /></style>
""",
    "label": _normal("portraitback", len(SHEET) - 1),
}

# The portrait stands at the left, below the sky and above the chat log:
# the game's hint lines run centred across the top from 60 pixels down,
# clear of it and of the small map at the right.
PORTRAITUSER_XML = HEAD + """<window version="1" id="portraituser" alwayshow="1" closebutton="0" helpbutton="0" windowz="2">
    <rect value="0,130,230,120" align="0,0,0,0" />
    <label id="portraituser.portraituser" style="portraitback"><rect value="8,8,64,64" /></label>
    <label id="portraituser.show"><rect value="8,8,64,64" /></label>
    <button id="protraituser.button.show" caption="" style="portraitclick"><rect value="8,8,64,64" /></button>
    <label id="protraituser.label.level" caption="1"><rect value="8,76,64,16" /></label>
    <progressbar id="portraituser.hp" caption=""><rect value="80,10,140,14" /></progressbar>
    <progressbar id="portraituser.mp" caption=""><rect value="80,28,140,14" /></progressbar>
    <checkbox id="protraituser.mask" caption="mask"><rect value="80,46,60,16" /></checkbox>
    <checkbox id="protraituser.hat" caption="hat"><rect value="150,46,60,16" /></checkbox>
    <window id="portraituser.pet.window"><rect value="80,66,144,50" /></window>
    <button id="protraituser.label.pet" caption="" style="pet"><rect value="80,68,24,24" /></button>
    <label id="portraituser.petHPFrame"><rect value="108,66,116,14" /></label>
    <label id="portraituser.petMPFrame"><rect value="108,82,116,14" /></label>
    <label id="portraituser.petEXPFrame"><rect value="108,98,116,14" /></label>
    <progressbar id="portraituser.pethp" caption=""><rect value="110,68,112,10" /></progressbar>
    <progressbar id="portraituser.petmp" caption=""><rect value="110,84,112,10" /></progressbar>
    <progressbar id="portraituser.petexp" caption=""><rect value="110,100,112,10" /></progressbar>
</window>
"""

PORTRAIT_XML = HEAD + """<root>
    <default>
        <image file="/data/image/icon/portrait/portrait.png" left="0" top="0" width="40" height="40" />
    </default>
""" + "".join(f"""    <portrait id="{i + 1}" file="/data/image/icon/portrait/portraits.png" left="{40 * i}" top="0" width="40" height="40" />
""" for i in range(len(PORTRAITS))) + "</root>\n"


def png(width, height, pixel):
    # The sample script's own PNG writer (the script runs this module).
    import sys
    return sys.modules["__main__"].png(width, height, pixel)


def write_sample(write):
    write(GUI + "portraituser.xml", PORTRAITUSER_XML.encode("ascii"))
    write(CONFIG + "portrait.xml", PORTRAIT_XML.encode("ascii"))
    # Textures are powers of two wide and high; the pictures use their
    # top-left part.
    write("site/image/icon/portrait/portrait.png", png(64, 64, lambda x, y: DEFAULT_PICTURE))
    write("site/image/icon/portrait/portraits.png",
          png(128, 64, lambda x, y: PORTRAITS[min(x // 40, len(PORTRAITS) - 1)]))
    write("site/skin/image/gui/portrait.png", png(256, 16, lambda x, y: SHEET[min(x // 16, len(SHEET) - 1)]))
