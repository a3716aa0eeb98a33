"""The system menu's display and sound pages, and the scripted plays:

  site/gui/systemDisplayConfig.xml   the display page (mode text, window box,
                                     four sliders, camera boxes, bloom, auto
                                     camera)
  site/gui/systemSoundConfig.xml     the sound page (two boxes, two sliders)
  site/config/play_style.xml         three plays: "sample_play" (two controls:
                                     a picture fading in over a backdrop, a
                                     text log, a sound, continue and skip
                                     buttons) and the first-entry films
                                     "cartoonplay_boy" and "cartoonplay_girl"
  site/image/play/*.png              the plays' pictures, each one colour

and, added to the string table, the page's hint of an unlisted mode."""
from sample import strings
from sample.hud import GUI, HEAD, button, checkbox, window


def scrollbar(ident, x, y, w=200, h=16):
    return f'    <scrollbar id="{ident}"><rect value="{x},{y},{w},{h}" /></scrollbar>\n'


def label(ident, caption, x, y, w=120, h=20):
    return f'    <label id="{ident}" caption="{caption}"><rect value="{x},{y},{w},{h}" /></label>\n'


DISPLAY_SLIDERS = ["model", "action", "resource", "cpu"]
DISPLAYCONFIG_XML = window("systemDisplayConfig", "140,60,380,400", (
    label("disconfig.label.resolution", "resolution", 10, 10, 100) +
    '    <statictext id="disconfig.statictext.resolution" caption=""><rect value="120,10,120,22" /></statictext>\n' +
    checkbox("disconfig.checkbox.windowtrue", "window", 260, 10, 100) + "".join(
        label(f"disconfig.label.{name}", name, 10, 50 + 34 * i, 90) +
        scrollbar(f"disconfig.scrollbar.{name}", 110, 52 + 34 * i) for i, name in enumerate(DISPLAY_SLIDERS)) +
    "".join(checkbox(f"disconfig.checkbox.camera_mode{n}", f"camera {n}", 10 + 90 * (n - 1), 200, 85)
            for n in (1, 2, 3, 4)) +
    checkbox("disconfig.checkbox.bloom", "bloom", 10, 240, 120) +
    checkbox("disconfig.checkbox.auto_camera", "auto camera", 150, 240, 150) +
    button("disconfig.button.default", "default", 30, 360) + button("disconfig.button.back", "back", 150, 360) +
    button("disconfig.button.save", "save", 270, 360)), close=1, z=5)

SOUNDCONFIG_XML = window("systemSoundConfig", "160,120,340,200", (
    checkbox("soundconfig.checkbox.muis", "music", 10, 14, 100) +
    scrollbar("soundconfig.scrollbar.music", 120, 16) +
    checkbox("soundconfig.checkbox.sound", "sound", 10, 54, 100) +
    scrollbar("soundconfig.scrollbar.sound", 120, 56) +
    button("soundconfig.button.default", "default", 20, 160) + button("soundconfig.button.back", "back", 135, 160) +
    button("soundconfig.button.save", "save", 250, 160)), close=1, z=5)

LAYOUTS = {
    "systemDisplayConfig.xml": DISPLAYCONFIG_XML,
    "systemSoundConfig.xml": SOUNDCONFIG_XML,
}

# The plays' pictures: one colour each, so a drawn frame shows which is up.
PLAY_PICTURES = {
    "backdrop": (20, 20, 60, 255),
    "scene1": (200, 60, 40, 255),
    "scene2": (40, 160, 80, 255),
    "boy": (60, 120, 220, 255),
    "girl": (230, 120, 180, 255),
}
PICTURE_SIZE = 64
PLAY_FOLDER = "/data/image/play/"

# "sample_play": control 1 fades the first scene in over the backdrop for
# two seconds and offers to continue after three; control 2 shows the
# second scene until the user continues, which ends the play. The text log
# says a line per control; the town music starts with control 1.
PLAY_STYLE_XML = HEAD + f"""<root>
    <play_style playname="sample_play" rect="0, 0, 10000, 10000" align="0, 0, 4, 4">
        <mode name="image" rect="2000, 1000, 6000, 6000" align="4, 4, 4, 4" style="null" backdrop="{PLAY_FOLDER}backdrop.png">
            <space enable="1" rect="-200, -50, 90, 30" align="1, 1, 0, 0" style="default" color="255,255,255,255" caption1="..." caption2="继续" blink1="0" blink2="1" />
            <esc enable="1" rect="-100, -50, 90, 30" align="1, 1, 0, 0" style="default" color="255,255,255,255" caption="跳过" blink="0" />
            <step id="1" next="2" conttime="3" effect="1" par="2" path="{PLAY_FOLDER}scene1.png" rect="0, 0, {PICTURE_SIZE}, {PICTURE_SIZE}" />
            <step id="2" next="-1" conttime="2" path="{PLAY_FOLDER}scene2.png" rect="0, 0, {PICTURE_SIZE}, {PICTURE_SIZE}" />
        </mode>
        <mode name="statictext" rect="2000, 7200, 6000, 1500" align="4, 4, 4, 4" style="null" font_color="255,255,255,255" rowspace="4">
            <step id="1" string="很久以前……" />
            <step id="2" string="故事开始了。" />
        </mode>
        <mode name="sound">
            <step id="1" path="/data/sound/music_town.wav" />
        </mode>
    </play_style>
"""
for film, picture in (("cartoonplay_boy", "boy"), ("cartoonplay_girl", "girl")):
    PLAY_STYLE_XML += f"""    <play_style playname="{film}" rect="0, 0, 10000, 10000" align="0, 0, 4, 4">
        <mode name="image" rect="2000, 1000, 6000, 6000" align="4, 4, 4, 4" style="null">
            <esc enable="1" rect="-100, -50, 90, 30" align="1, 1, 0, 0" style="default" color="255,255,255,255" caption="跳过" />
            <step id="1" next="-1" auto="1" conttime="4" path="{PLAY_FOLDER}{picture}.png" rect="0, 0, {PICTURE_SIZE}, {PICTURE_SIZE}" />
        </mode>
    </play_style>
"""
PLAY_STYLE_XML += "</root>\n"

# Plain windows and buttons: the plays' windows show only their pictures.
GUI_STYLES = {
    "window": """        <style name="null">
            <render mode="null" />
        </style>
""",
    "editlog": """        <style name="null">
            <render mode="null" />
        </style>
""",
}

strings.STRINGS += [
    ("RESOLUTION_INVALIDE", "分辨率%d*%d不可用", 2, None),
]


def write_sample(write):
    for name, text in LAYOUTS.items():
        write(GUI + name, text.encode("gb2312"))
    write("site/config/play_style.xml", PLAY_STYLE_XML.encode("gb2312"))
    site = __import__("sample.site", fromlist=["png"])
    for name, colour in PLAY_PICTURES.items():
        write(f"site/image/play/{name}.png", site.png(PICTURE_SIZE, PICTURE_SIZE, lambda x, y, c=colour: c))
