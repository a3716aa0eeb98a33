"""The world's general dialogs and its character parameters:

  site/gui/wait.xml        the wait bar: "wait.bar" (200 pixels wide)
  site/gui/timer.xml       three timers: "timer.cell.N", "timer.lbl.time.N",
                           "timer.lbl.desc.N" for N = 0, 1, 2
  site/gui/inputbox.xml    the input box: "input.label.text",
                           "inputbox.edit.input", "inputbox.button.ok",
                           "inputbox.button.cancel"
  site/gui/loading.xml     the loading screen: "loading.process" and the tip
                           label "loading.text"
  site/config/tips.xml     three tips
  site/config/charparam.xml  character parameters: three jobs, two monster
                           kinds and the pets, every base times 256
  site/config/charparam.bin  the same rows, 312 bytes each
  site/skin/image/gui/bar.png   the progress bars' skin: the empty body on
                           the left, the filled bar on the right
  site/skin/image/loading/*.png the loading pictures, one per loading style
                           of "level.xml", four coloured quarters each

GUI_STYLES gives the GUI style the progress bar's skin and the loading
styles as window styles (the site module writes them into guistyle.xml)."""
import struct
import sys

GUI = "site/gui/"
CONFIG = "site/config/"

HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

WAIT_XML = HEAD + """<window version="1" id="wait" alwayshow="1" closebutton="0" helpbutton="0" windowz="4">
    <rect value="-110,-80,220,40" align="2,1,0,0" />
    <progressbar id="wait.bar"><rect value="10,12,200,16" /></progressbar>
</window>
"""

TIMER_XML = HEAD + """<window version="1" id="timer" alwayshow="1" closebutton="1" helpbutton="0" windowz="4">
    <rect value="-230,120,220,90" align="1,0,0,0" />
""" + "".join(
    f"""    <label id="timer.cell.{i}"><rect value="8,{8 + 26 * i},20,20" /></label>
    <label id="timer.lbl.time.{i}" caption=""><rect value="32,{8 + 26 * i},70,20" /></label>
    <label id="timer.lbl.desc.{i}" caption=""><rect value="106,{8 + 26 * i},106,20" /></label>
""" for i in range(3)) + "</window>\n"

INPUTBOX_XML = HEAD + """<window version="1" id="inputbox" closebutton="1" helpbutton="0" windowz="5">
    <rect value="-130,-60,260,120" align="2,2,0,0" />
    <label id="input.label.text" caption=""><rect value="10,10,240,20" /></label>
    <edit id="inputbox.edit.input"><rect value="10,40,240,22" /></edit>
    <button id="inputbox.button.ok" caption="OK"><rect value="40,80,70,24" /></button>
    <button id="inputbox.button.cancel" caption="Cancel"><rect value="150,80,70,24" /></button>
</window>
"""

LOADING_XML = HEAD + """<window version="1" id="loading" alwayshow="1" closebutton="0" helpbutton="0" windowz="6">
    <rect value="0,0,0,0" align="0,0,1,1" />
    <progressbar id="loading.process"><rect value="100,-60,-200,16" align="0,1,1,0" /></progressbar>
    <label id="loading.text" caption=""><rect value="100,-36,-200,20" align="0,1,1,0" /></label>
</window>
"""

TIPS_XML = HEAD + """<root>
    <tip str="Hold the left button to walk toward the cursor." />
    <tip str="Press Escape to stop gathering." />
    <tip str="Timers above the map count down server events." />
</root>
"""

# The progress bars' skin: a 32x16 image, the empty body's colour in the
# left half, the filled bar's in the right.
BAR_EMPTY = (40, 40, 90, 255)
BAR_FILLED = (230, 160, 30, 255)

# The loading pictures by style name: the colours of the top-left,
# top-right, bottom-left and bottom-right quarters of a 32x32 picture,
# stretched over the whole screen.
LOADING_PICTURES = {
    "loading1": [(200, 40, 40, 255), (40, 200, 40, 255), (40, 40, 200, 255), (220, 220, 40, 255)],
    "loading2": [(40, 200, 200, 255), (200, 40, 200, 255), (240, 240, 240, 255), (120, 60, 20, 255)],
    "loading_town": [(90, 140, 60, 255), (160, 120, 80, 255), (60, 90, 140, 255), (200, 180, 140, 255)],
}

GUI_STYLES = {
    "progressbar": """        <style name="default">
            <render mode="partition_nine" />
            <image file="/data/skin/image/gui/bar.png" />
            <body rect="0, 0, 16, 16" />
            <bar rect="16, 0, 16, 16" />
        </style>
""",
    "window": "".join(f"""        <style name="{name}">
            <render mode="normal" />
            <image file="/data/skin/image/loading/{name}.png" />
            <enable rect="0, 0, 32, 32" />
            <disable rect="0, 0, 32, 32" />
            <mouseon rect="0, 0, 32, 32" />
            <mousedown rect="0, 0, 32, 32" />
        </style>
""" for name in LOADING_PICTURES),
}


def png(width, height, pixel):
    # The sample script's own PNG writer (the script runs this module).
    return sys.modules["__main__"].png(width, height, pixel)


def bar_pixel(x, y):
    return BAR_EMPTY if x < 16 else BAR_FILLED


def loading_pixel(colours):
    return lambda x, y: colours[(x // 16) + 2 * (y // 16)]


GROUPS = ["HP_", "MP_", "DAMAGE_", "DEFENCE_", "M_DAMAGE_", "M_DEFENCE_", "SPEED_", "EVADE_", "TO_HIT_",
          "CRI_HIT_", "BLOCK_", "HIT_BACK_"]
PARTS = ["BASE", "STR_FACTOR", "VIT_FACTOR", "AGI_FACTOR", "INT_FACTOR", "LVL_FACTOR"]
ATTRIBUTES = (["JOB_ID", "STR_GROW_RATE", "VIT_GROW_RATE", "AGI_GROW_RATE", "INT_GROW_RATE", "POINT_PER_LVL"]
              + [g + p for g in GROUPS for p in PARTS])
assert len(ATTRIBUTES) == 78


def row(job_id, strength, vitality, agility, intelligence, base_scale):
    values = [job_id, strength, vitality, agility, intelligence, 5]
    for g in range(len(GROUPS)):
        # Bases are kept times 256; the factors are small whole numbers.
        values += [(base_scale * (g + 1)) * 256, 2 + g % 3, 3 + g % 2, 1 + g % 4, 2 + g % 5, 4 + g % 3]
    return values


ROWS = [
    row(300000001, 3, 2, 1, 1, 40),   # job 1: warrior
    row(300000002, 1, 1, 2, 3, 25),   # job 2: mage
    row(300000003, 2, 1, 3, 1, 30),   # job 3: archer
    row(100000001, 1, 1, 1, 1, 10),   # monster kind 1
    row(100000002, 2, 2, 1, 1, 20),   # monster kind 2
    row(200000001, 1, 2, 2, 1, 15),   # every pet
]


def charparam_xml():
    # The files list agility's growth before vitality's.
    order = [0, 1, 3, 2] + list(range(4, 78))
    lines = [HEAD.rstrip("\n")]
    for values in ROWS:
        lines.append("<row " + " ".join(f'{ATTRIBUTES[i]}="{values[i]}"' for i in order) + " />")
    return ("\n".join(lines) + "\n").encode("ascii")


def charparam_bin():
    return b"".join(struct.pack("<78i", *values) for values in ROWS)


def write_sample(write):
    for name, text in (("wait.xml", WAIT_XML), ("timer.xml", TIMER_XML), ("inputbox.xml", INPUTBOX_XML),
                       ("loading.xml", LOADING_XML)):
        write(GUI + name, text.encode("ascii"))
    write(CONFIG + "tips.xml", TIPS_XML.encode("ascii"))
    write(CONFIG + "charparam.xml", charparam_xml())
    write(CONFIG + "charparam.bin", charparam_bin())
    write("site/skin/image/gui/bar.png", png(32, 16, bar_pixel))
    for name, colours in LOADING_PICTURES.items():
        write(f"site/skin/image/loading/{name}.png", png(32, 32, loading_pixel(colours)))
