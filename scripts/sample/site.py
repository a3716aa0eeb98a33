"""The sample game's download site, data/sample/site/: what the client's
remote store downloads into its local folder at start-up. Served by nginx in
tests and by the launcher.

  config/engine.xml        the engine configuration
  config/guistyle.xml      the GUI style
  skin/image/gui/gui.png   the GUI skin image
  skin/shader/sample_colour.shader   a shader of the render device's text format
  script/client/entry.lua  the start script
  filelist.bin             every file of the site with its size and time

Other modules add their files under site/ too; the file list is written once
every module has run, so it lists them all. Every file carries the same
fixed time, so the remote store's up-to-date test gives the same answer on
every machine."""
import atexit
import os
import struct
import sys

SITE = "site/"
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "sample", "site")
# Seconds since 1970 UTC of every listed file.
FILE_TIME = 1767225600  # 2026-01-01

ENGINE_XML = """<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<engine>
    <internal_cp value="936"/>
</engine>
"""

GUISTYLE_XML = """<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<guistyles>
    <gui guiname="button">
        <style name="default">
            <render mode="normal" />
            <enable rect="0, 0, 16, 16" />
            <disable rect="0, 16, 16, 16" />
            <mouseon rect="16, 0, 16, 16" />
            <mousedown rect="16, 16, 16, 16" />
        </style>
    </gui>
</guistyles>
"""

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

ENTRY_LUA = """-- The sample game's start script: the client runs it once the GUI is up.
function OnIdle()
end

-- Character materials: the engine hands each character's texture map (or
-- texture) to these constructors, which fill t.skin2. The sample's
-- characters show their texture's colours as they are, unlit, depth
-- tested, both faces.
local function characterPass(t)
    local p = t.skin2:addNewTech('default'):addPass()
    p._bEnableLight = false
    p._bEnableFog = false
    p._bEnableZTest = true
    p._bEnableZWrite = true
    p._nCullMode = CULLMODE_NONE
    p._nStageCount = 1
    local s = p:getStage(0)
    s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_TEXTURE s._OpColor._nScaler = 1
    s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_TEXTURE s._OpAlpha._nScaler = 1
    return p
end

function createSkin2_CharacterTexmap(t, texmap)
    characterPass(t):getTextureDef(0):copyFromTexmap(texmap)
end

function createSkin2_CharacterNormal(t, texture)
    characterPass(t):getTextureDef(0):copyFrom(texture)
end
"""


def png(width, height, pixel):
    # The sample script's own PNG writer (the script runs this module).
    return sys.modules["__main__"].png(width, height, pixel)


def gui_pixel(x, y):
    # Four 16x16 button states: grey, light grey, blue, dark blue.
    colours = [(128, 128, 128, 255), (200, 200, 200, 255), (60, 90, 200, 255), (30, 45, 100, 255)]
    return colours[(x // 16) + 2 * (y // 16)]


def file_list():
    entries = []
    for folder, _, files in os.walk(ROOT):
        for name in files:
            full = os.path.join(folder, name)
            relative = "/" + os.path.relpath(full, ROOT).replace(os.sep, "/")
            if relative == "/filelist.bin":
                continue
            os.utime(full, (FILE_TIME, FILE_TIME))
            entries.append((relative, os.path.getsize(full)))
    out = b""
    for name, size in sorted(entries):
        encoded = name.encode()
        out += struct.pack("<H", len(encoded)) + encoded + struct.pack("<II", size, FILE_TIME)
    return out


def write_sample(write):
    write(SITE + "config/engine.xml", ENGINE_XML.encode())
    write(SITE + "config/guistyle.xml", GUISTYLE_XML.encode())
    write(SITE + "skin/image/gui/gui.png", png(32, 32, gui_pixel))
    write(SITE + "skin/shader/sample_colour.shader", GUI_SHADER.encode())
    write(SITE + "script/client/entry.lua", ENTRY_LUA.encode())
    # After every other module has added its files.
    atexit.register(lambda: write(SITE + "filelist.bin", file_list()))
