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
  site/config/charparam.bin  the same rows, 312 bytes each"""
import struct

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
