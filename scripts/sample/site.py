"""The sample game's download site, data/sample/site/: what the client's
remote store downloads into its local folder at start-up. Served by nginx in
tests and by the launcher.

  config/engine.xml        the engine configuration: code page and the game's fonts
  config/guistyle.xml      the GUI style, with the styles other modules add
  skin/image/gui/gui.png   the GUI skin image: button states, the window
                           and edit field tiles
  skin/shader/sample_colour.shader   a shader of the render device's text format
  skin/shader/text.shader, text_noz.shader   the shaders glyphs are drawn with
  script/client/entry.lua  the start script; it loads the game scripts
                           beside it, in the order they build on each other
  filelist.bin             every file of the site with its size and time,
                           named in lower case; the site holds every file
                           under its lower-case name, and beside each
                           script X.lua its scrambled form X.le

Other modules add their files under site/ too; the file list is written once
every module has run, so it lists them all. Every file carries the same
fixed time, so the remote store's up-to-date test gives the same answer on
every machine."""
import atexit
import os
import struct
import sys

import sample

SITE = "site/"


def site_folder():
    """The download site's folder inside the sample game folder being written."""
    return os.path.join(sample.OUT, "site")


# Seconds since 1970 UTC of every listed file.
FILE_TIME = 1767225600  # 2026-01-01

# The fonts the game asks for by name: the GUI's default "labelfont", the
# cell grids' counts and stars, the name plates, the floating effect texts
# and the hint lines. All are WenQuanYi Micro Hei (Latin and Chinese, the
# Debian package fonts-wqy-microhei), found in the host font folder the
# client mounts on /font.
FONT_FILE = "wqy-microhei.ttc"
FONTS = [("labelfont", 14), ("celllabel", 12), ("star", 12), ("charname", 14), ("effecttext", 20),
         ("gamehint", 14)]
ENGINE_XML = """<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<engine>
    <internal_cp value="936"/>
    <configfont>
%s    </configfont>
</engine>
""" % "".join('        <font name="%s" file="%s" family="WenQuanYi Micro Hei" style="Regular" size="%d" '
              'charset="CC_CP936"/>\n' % (name, FONT_FILE, size) for name, size in FONTS)

GUISTYLE_XML = """<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<guistyles>
    <gui guiname="button">
        <style name="default">
            <render mode="normal" />
            <image file="/data/skin/image/gui/gui.png" />
            <enable rect="0, 0, 16, 16" />
            <disable rect="0, 16, 16, 16" />
            <mouseon rect="16, 0, 16, 16" />
            <mousedown rect="16, 16, 16, 16" />
        </style>
    </gui>
%s    <gui guiname="label">
        <style name="default"><render mode="null" /></style>
    </gui>
    <gui guiname="checkbox">
        <style name="default"><render mode="null" /></style>
    </gui>
</guistyles>
"""


def nine_style(guiname, left):
    # A control's default style drawn in nine pieces from the 16 x 16 tile
    # of gui.png whose left edge is at x = left: 4-pixel corners and edges
    # around an 8 x 8 body.
    pieces = [("lefttop", 0, 0, 4, 4), ("top", 4, 0, 8, 4), ("righttop", 12, 0, 4, 4),
              ("left", 0, 4, 4, 8), ("right", 12, 4, 4, 8), ("leftbottom", 0, 12, 4, 4),
              ("bottom", 4, 12, 8, 4), ("rightbottom", 12, 12, 4, 4), ("body", 4, 4, 8, 8)]
    return ('    <gui guiname="%s">\n        <style name="default">\n'
            '            <render mode="partition_nine" />\n'
            '            <image file="/data/skin/image/gui/gui.png" />\n' % guiname +
            "".join('            <%s rect="%d, %d, %d, %d" />\n' % (name, left + x, y, w, h)
                    for name, x, y, w, h in pieces) +
            "        </style>\n    </gui>\n")


# The tiles of gui.png beside the button states: the window's and the edit
# field's, each one plain colour.
WINDOW_COLOUR = (40, 80, 120, 255)
EDIT_COLOUR = (235, 235, 220, 255)
GUISTYLE_XML = GUISTYLE_XML % (nine_style("window", 32) + nine_style("edit", 48))

GUI_SHADER = """!!L3CS
# Vertex colours, blended, without depth test or lighting.
Shader "sample_colour" {
    StreamStatic = (POSITION, COLOR0)
    Pass "" {
        StreamMask = (POSITION, COLOR0)
        States {
            alphablend = TRUE
            ztest = FALSE
            zwrite = FALSE
            lighting = FALSE
        }
        Stages {
            {
                colorop = (MODULATE, DIFFUSE, PREV, NONE, 1)
                alphaop = (MODULATE, DIFFUSE, PREV, NONE, 1)
            }
        }
    }
}
"""

# The shaders text segments draw their glyph pages with (every caption,
# name plate and number): "text" (depth tested) and "text_noz" (the GUI's,
# drawn over everything). The vertex colour, the page's alpha times the
# vertex alpha, blended, never fogged. The start-up loads every shader of
# skin/shader/.
TEXT_SHADER = """!!L3CS
Shader "{name}" {{
    StreamStatic = (POSITION, COLOR0, UV0)
    Pass "" {{
        StreamMask = (POSITION, COLOR0, UV0)
        States {{ lighting = FALSE ztest = {ztest} zwrite = FALSE cull = NONE nofog = TRUE
                  alphablend = TRUE blendsrc = SRCALPHA blenddst = INVSRCALPHA }}
        Stages {{ {{ colorop = (REPLACE, DIFFUSE, NONE, NONE, 1) alphaop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1) }} }}
    }}
}}
"""

# The engine's start script: the engine runs it once its script classes are
# registered, before the game's own start script.
ENGINE_ENTRY_LUA = """-- The engine's start script. The sample game makes every material it
-- needs in its own start script (script/client/entry.lua), which runs
-- after this one.
"""

ENTRY_LUA = """-- The sample game's start script: the client runs it once the GUI is up.
function OnIdle()
end

-- Character materials: the engine hands each character's texture map (or
-- texture) to these constructors, which fill t.skin2. The sample's
-- characters are lit: the material glows a quarter white and takes no
-- ambient or diffuse light, and the stage multiplies the texture by the
-- lit colour four times (the operation on one device, the scale on the
-- other), so a character shows its texture's colours as
-- they are under any light, while a material changed from outside (the
-- highlight's) shows. Depth tested, both faces, alpha from the texture.
local function characterPass(t)
    local p = t.skin2:addNewTech('default'):addPass()
    p._bEnableLight = true
    p._bEnableFog = false
    p._bEnableZTest = true
    p._bEnableZWrite = true
    p._nCullMode = CULLMODE_NONE
    local m = p._Material
    m._Diffuse = Vector4f(0, 0, 0, 1)
    m._Ambient = Vector4f(0, 0, 0, 1)
    m._Specular = Vector4f(0, 0, 0, 1)
    m._Emission = Vector4f(0.25, 0.25, 0.25, 1)
    p._Material = m
    p._nStageCount = 1
    local s = p:getStage(0)
    s._OpColor._nOperate = TEXTUREOP_MODULATE4X s._OpColor._nArg1 = TEXTUREARG_TEXTURE
    s._OpColor._nArg2 = TEXTUREARG_DIFFUSE s._OpColor._nScaler = 4
    s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_TEXTURE s._OpAlpha._nScaler = 1
    return p
end

function createSkin2_CharacterTexmap(t, texmap)
    characterPass(t):getTextureDef(0):copyFromTexmap(texmap)
end

function createSkin2_CharacterNormal(t, texture)
    characterPass(t):getTextureDef(0):addFile(texture)
end

-- The game's scripts beside this one, which the client calls by name:
-- each adds its tables and functions, and a later one builds on the
-- tables of those before it, so the order matters. The number rules of
-- formula.lua win over the simpler ones of professions.lua, and the
-- defaults fill only the formulas neither has; items.lua and task.lua make
-- the tables the item, quest and stall scripts extend; player.lua holds
-- the plain answers that user.lua, pets.lua and world_chars.lua refine.
-- A start script run outside the client (no script folder) loads none.
ClientScripts = {
    'professions.lua', 'formula.lua', 'formula_defaults.lua',
    'charaction.lua', 'battle.lua', 'callback.lua', 'player.lua', 'user.lua',
    'items.lua', 'task.lua', 'quests.lua', 'quest_calls.lua', 'item_prompts.lua', 'item_use.lua',
    'stall_trade.lua', 'messages.lua', 'dialogs.lua', 'fatigue.lua', 'logbook.lua', 'mail.lua',
    'pet_limits.lua', 'pets.lua', 'skills.lua', 'speedbar.lua', 'world_chars.lua',
}

if IsDirectory ~= nil and IsDirectory('/script/client') then
    for _, name in ipairs(ClientScripts) do DoFile('/script/client/' .. name) end
end

-- The client's classes as the scripts reach them. At start every member
-- the sample's scripts rely on is looked up on its class: one log line.
-- The switch describeCharacters (off as shipped) also has each character
-- the client makes asked a few of its members as it initialises, one log
-- line a character: a diagnostic for a developer, which a world full of
-- characters would pay for on every appear.
ClientCheck = {
    describeCharacters = false,
    members = {
        ClientChar = { 'GetCharType', 'GetGridX', 'GetGridZ', 'getLuaBuffer', 'setHeadIcon' },
        ClientPlayer = { 'isReputationRed', 'isHavePkBuf', 'getDrivePetSwitch' },
        ClientUser = { 'checkPetNum', 'makeItemIndexList', 'getMapID', 'getVipDataValue',
                       'traversalLuaBufferFunc' },
        ClientBattleCharState = { 'SetMaxHP', 'SetMaxMP', 'getBuff' },
        CDlgMap = { 'AddMapDot', 'DelMapDot' },
        CDlgSmallMap = { 'AddSmallMapDot', 'DelSmallMapDot', 'GetSmallMapRect', 'SetDotPosition', 'ShowDot' },
    },
}

function ClientCheck.log(text)
    if LogInfo ~= nil then LogInfo(text) end
end

function ClientCheck.missing()
    local missing = {}
    for class, names in pairs(ClientCheck.members) do
        local t = rawget(_G, class)
        for _, name in ipairs(names) do
            if t == nil or t[name] == nil then missing[#missing + 1] = class .. '.' .. name end
        end
    end
    table.sort(missing)
    return missing
end

-- A character's answers: name, kind, level, cell and id; for players also
-- the database id and the reputation mark.
function ClientCheck.describe(char)
    local text = string.format('%s kind %d level %d at (%d, %d) id %s', char.Name, char:GetCharType(), char.Level,
                               char:GetGridX(), char:GetGridZ(), tostring(char.MPID))
    if char:GetCharType() == 0 or char:GetCharType() == 1 then
        text = text .. string.format(' dbid %d red %s', char.DBID, tostring(char:isReputationRed()))
    end
    return text
end

do
    local missing = ClientCheck.missing()
    ClientCheck.log('[ClientCheck] client classes: ' ..
                    (#missing == 0 and 'complete' or ('missing ' .. table.concat(missing, ' '))))
end

Char = Char or {}
if ClientCheck.describeCharacters then
    local initialize = Char.initialize
    function Char.initialize(char)
        local ok, text = pcall(ClientCheck.describe, char)
        if ok then ClientCheck.log('[ClientCheck] ' .. text) end
        if initialize ~= nil then return initialize(char) end
        return true
    end
end

-- The game's vocabulary the sample's scripts rely on: constants, constant
-- tables, record classes and functions, looked up once at start. One log
-- line; the sample world goes on either way.
do
    local names = {
        globals = { 'MAX_MONEY_ONBODY', 'SKILLTYPE_ATTACK_MELEE', 'BUFFFUNC_COUNT', 'LUA_MSG_M2A',
                    'FUNC_ACTION_ITEM', 'FATIGUE_TYPE_NORMAL', 'BATTLE_MAX_BATTLE_ROLE', 'MOVESPEED_STANDARD',
                    'CHARTYPE_NPC' },
        tables = { 'VIPTYPE', 'RACE', 'PLAYER_PROPERTY', 'SKILLTYPE', 'PROFESSION_TYPE', 'BATTLETYPE',
                   'MOUSEOPERATION', 'CURSORTYPE', 'CHATTYPE', 'CLIENT_CUSTOM_EVENT', 'GUIEVENT', 'ITEMTYPE' },
        classes = { 'PlayerData', 'PetData', 'PetStallInfo', 'MobBaseInfo', 'Profession', 'BuffInfo', 'TitleInfo',
                    'GuildData', 'CharFormulaParam', 'LuaBufferData', 'SkillInfo', 'ExtData', 'MPID', 'Item',
                    'GUI_dot', 'ItemInfoClient', 'CSmsSetup', 'BuffInfoClient', 'ManufactureRecipeClient',
                    'NetIOToLog', 'CGame', 'l3Image', 'ClientNPC', 'ClientNPCData', 'ClientPet', 'SpeedBarInfo',
                    'ActionBarInfo', 'SkillInfoClient' },
        functions = { 'GetCharParam', 'MakeUint32', 'ShiftLeft', 'CalcAffectByMode', 'SMWholeRunTime',
                      'SetGCCollectTime', 'GetGame', 'GetUser', 'MoveTo', 'SendChat', 'Msg_Send', 'SendSms',
                      'GetSmsSetup', 'playEffect', 'getInvItem', 'GetItemUseCount', 'ShowChatFace',
                      'GetClientSkill', 'SetSelectCamera' },
    }
    local kinds = { globals = 'number', tables = 'table', classes = 'table', functions = 'function' }
    local missing = {}
    for _, group in ipairs({ 'globals', 'tables', 'classes', 'functions' }) do
        for _, name in ipairs(names[group]) do
            if type(rawget(_G, name)) ~= kinds[group] then missing[#missing + 1] = name end
        end
    end
    if LogInfo ~= nil then
        LogInfo('[GameCheck] game names: ' .. (#missing == 0 and 'complete' or ('missing ' .. table.concat(missing, ' '))))
    end
end
"""


def png(width, height, pixel):
    # The sample script's own PNG writer (the script runs this module).
    return sys.modules["__main__"].png(width, height, pixel)


def gui_pixel(x, y):
    # Four 16x16 button states: grey, light grey, blue, dark blue; then the
    # window tile and the edit field tile.
    if x >= 48:
        return EDIT_COLOUR
    if x >= 32:
        return WINDOW_COLOUR
    colours = [(128, 128, 128, 255), (200, 200, 200, 255), (60, 90, 200, 255), (30, 45, 100, 255)]
    return colours[(x // 16) + 2 * (y // 16)]


# The script scrambling's tables: a permutation of 0..255 shuffled from a
# fixed seed and a key stream of 1024 bytes, both from the same linear
# congruential step; a scrambled file is "#LE#", four zero bytes, then the
# text XORed with the key and put through the permutation.
def _next(state):
    return (state * 1664525 + 1013904223) & 0xFFFFFFFF


def _scramble_tables():
    encode = list(range(256))
    state = 0x4C45234C
    for i in range(255, 0, -1):
        state = _next(state)
        j = (state >> 16) % (i + 1)
        encode[i], encode[j] = encode[j], encode[i]
    key = []
    state = 0x1F3D5B79
    for _ in range(1024):
        state = _next(state)
        key.append(state >> 24)
    return encode, key


def scrambled_script(text):
    encode, key = _scramble_tables()
    body = bytes(encode[b ^ key[i % 1024]] for i, b in enumerate(text))
    return b"#LE#\0\0\0\0" + body


def scramble_scripts():
    """Beside every script X.lua of the site its scrambled form X.le, the
    file the client asks for first: the game ships its scripts scrambled.
    Made from the .lua at every run, so the two never differ."""
    for folder, _, files in os.walk(site_folder()):
        for name in files:
            if name.lower().endswith(".lua"):
                with open(os.path.join(folder, name), "rb") as f:
                    text = f.read()
                with open(os.path.join(folder, name[:-4] + ".le"), "wb") as f:
                    f.write(scrambled_script(text))


def lower_case_names():
    """The site holds every file once, under its lower-case name: the client
    looks names up lower-cased and downloads them by the listed name, and
    host folders match names whatever their case. A module writes a file
    under the name the game opens it by; it is renamed here (a file of the
    same name in another case, or a link, left by an earlier run goes)."""
    for folder, dirs, files in os.walk(site_folder()):
        for name in files:
            full = os.path.join(folder, name)
            if os.path.islink(full):
                os.remove(full)
        for name in files:
            full = os.path.join(folder, name)
            if name.lower() != name and os.path.lexists(full):
                os.replace(full, os.path.join(folder, name.lower()))


def file_list():
    # The client looks a name up lower-cased, so the list gives every name
    # in lower case, and the site holds the files under those names.
    scramble_scripts()
    lower_case_names()
    entries = []
    for folder, _, files in os.walk(site_folder()):
        for name in files:
            full = os.path.join(folder, name)
            relative = "/" + os.path.relpath(full, site_folder()).replace(os.sep, "/")
            if relative == "/filelist.bin":
                continue
            os.utime(full, (FILE_TIME, FILE_TIME))
            entries.append((relative.lower(), os.path.getsize(full)))
    out = b""
    for name, size in sorted(entries):
        encoded = name.encode()
        out += struct.pack("<H", len(encoded)) + encoded + struct.pack("<II", size, FILE_TIME)
    return out


def gui_style():
    """GUISTYLE_XML with the styles other modules add: a module's GUI_STYLES
    maps a control kind ("window", "progressbar", ...) to its "style"
    elements, which join that kind's "gui" element (made when missing)."""
    text = GUISTYLE_XML
    for name in sorted(sys.modules):
        styles = getattr(sys.modules[name], "GUI_STYLES", None) if name.startswith("sample.") else None
        for kind, elements in sorted((styles or {}).items()):
            opening = f'<gui guiname="{kind}">'
            at = text.find(opening)
            if at < 0:
                text = text.replace("</guistyles>", f"    {opening}\n    </gui>\n</guistyles>")
                at = text.find(opening)
            close = text.rfind("\n", 0, text.find("</gui>", at)) + 1
            text = text[:close] + elements.strip("\n") + "\n" + text[close:]
    return text


def write_sample(write):
    # After every other module has added its files.
    atexit.register(lambda: write(SITE + "filelist.bin", file_list()))
    write(SITE + "config/engine.xml", ENGINE_XML.encode())
    # After every module has been loaded, so that their styles are known;
    # registered after the file list, so it runs before it.
    atexit.register(lambda: write(SITE + "config/guistyle.xml", gui_style().encode()))
    write(SITE + "skin/image/gui/gui.png", png(64, 32, gui_pixel))
    write(SITE + "skin/shader/sample_colour.shader", GUI_SHADER.encode())
    for name, ztest in (("text", "TRUE"), ("text_noz", "FALSE")):
        write(SITE + "skin/shader/%s.shader" % name, TEXT_SHADER.format(name=name, ztest=ztest).encode())
    write(SITE + "script/client/entry.lua", ENTRY_LUA.encode())
    write(SITE + "skin/skin2/template/s2t_entry.lua", ENGINE_ENTRY_LUA.encode())
