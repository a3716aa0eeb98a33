"""Characters of the sample game and the game scripts the client calls:

  site/config/charlook.xml        the looks: a player (look 1), a wolf
                                  monster (2), a guard NPC (3), a horse to
                                  ride (4), a player dressed from parts
                                  (10, "CharacterPlayer"), the portrait's
                                  looks (11 a protagonist player, 12 the
                                  hero with its own portrait camera,
                                  11's face styles with portrait ids), the
                                  stall look
                                  35000, look 0 (the fallback), ground-
                                  effect sets with footprint and shadow
                                  textures
  site/config/equiplook.xml       what players hold: weapon 1 (a sword),
                                  off-hand 2 (a shield)
  site/char/...                   the models the looks name, written by the
                                  character model generator
                                  (tools/charmodels, run here), each with
                                  its texture map, texture and image; the
                                  ground plate "ground" is one of them
  site/skin/image/char/...        the footprint and shadow skins, each with
                                  its texture map, texture and image
  site/skin/shader/sample_shadow.shader   the shadow's blended shader
(the character materials the engine asks the game scripts for,
createSkin2_Character..., are in the start script, site.py)
  site/script/client/*.lua        the script tables and global functions the
                                  client calls by name (CharAction, Char,
                                  Battle, CallBack, Task, ItemManager, ...)
                                  with plausible answers; the "formula_"
                                  functions formula.lua lacks answer 0

The model generator is a program of this project: build it first
(cmake --build --preset test --target ferro-charmodels); without it the
models are left as they are."""
import os
import subprocess
import struct
import tempfile
import zlib

import sample


CHARLOOK_XML = """<?xml version="1.0" encoding="gb2312"?>
<!-- The looks of the sample game: each look element is the scene
     description of its model. -->
<root>
  <effectcase id="1" footprint="/data/skin/image/char/char_foot.skin" shadow="/data/skin/image/char/char_shadow.skin"
              effect_3="footdust" sound_3="0" effect_4="footdust" sound_4="0"/>
  <effectcase id="2" footprint="/data/skin/image/char/char_paw.skin" shadow="/data/skin/image/char/char_shadow.skin"/>
  <look id="0" class="Ncharsimple" file="/data/char/guard/guard.xml" curshow="0" height="2" effectcase="1"/>
  <look id="1" class="Ncharsimple" file="/data/char/hero/hero.xml" curshow="0" height="2"
        portrait="/data/skin/image/char/char_shadow.png" portrait_rect="0,0,32,32" sound="0,0,0,0,0" effectcase="1"/>
  <look id="2" class="Ncharsimple" file="/data/char/wolf/wolf.xml" curshow="0" scale="1.4"
        tanground="1" effectcase="2"/>
  <look id="3" class="Ncharsimple" file="/data/char/guard/guard.xml" curshow="0" scale3="1.1,1.1,1.1"
        effectcase="1"/>
  <look id="4" class="Ncharsimple" file="/data/char/horse/horse.xml" curshow="0" tanground="1"
        effectcase="2"/>
  <look id="10" class="CharacterPlayer" file="/data/char/player/player.xml" height="2" effectcase="1"/>
  <!-- The own portrait's looks: a player shown as the protagonist, and the
       hero with the portrait camera's own height, distance and angle. -->
  <look id="11" class="CharacterPlayer" file="/data/char/player/player.xml" height="2" effectcase="1"
        protagonist="1" headoffset="0.1" cameradis="1.2" rotation="20"/>
  <look id="12" class="Ncharsimple" file="/data/char/hero/hero.xml" curshow="0" height="2"
        headoffset="0.2" cameradis="1.5" rotation="-30"/>
  <!-- The hair style dialog's look: the player as the protagonist, with
       four hair styles and three hair colours. -->
  <look id="13" class="CharacterPlayer" file="/data/char/player/player.xml" height="2" effectcase="1"
        protagonist="1"/>
  <look id="35000" class="Ncharsimple" file="/data/char/stall/stall.xml" curshow="0"/>
  <detail look="11">
    <head show="0" desc="plain" portrait="2"/>
    <head show="1" desc="round" portrait="3"/>
  </detail>
  <detail look="10">
    <hairstyle show="0" desc="short"/>
    <hairstyle show="1" desc="long"/>
    <haircolor show="0" desc="black"/>
  </detail>
  <detail look="13">
    <hairstyle show="0" desc="short"/>
    <hairstyle show="1" desc="long"/>
    <hairstyle show="2" desc="tail"/>
    <hairstyle show="3" desc="bald"/>
    <haircolor show="0" desc="black"/>
    <haircolor show="1" desc="brown"/>
    <haircolor show="2" desc="gold"/>
  </detail>
  <detail look="1">
    <hairstyle show="1" desc="short" portrait="" icon=""/>
    <hairstyle show="2" desc="long" portrait="" icon=""/>
    <haircolor show="1" desc="black"/>
    <haircolor show="2" desc="brown"/>
    <head show="1" desc="round"/>
  </detail>
</root>
"""

CHARACTION_LUA = """-- How long actions last and how hit reactions move a character. The
-- client asks CharAction.getActionDuration(id) for the length of a hit
-- reaction (6 and 33) and CharAction.getOffsetAttacked(id, t) for the
-- displacement t seconds into it: a table {x, y, z}, taken back along the
-- character's facing.
CharAction = {
    -- Seconds a character knocked out of the battle flies.
    DIE_FLY_CULLET_TIME = 1.0,
    durations = { [6] = 0.5, [33] = 0.6 },
}

function CharAction.getActionDuration(id)
    return CharAction.durations[id] or 0.4
end

-- A short push back that eases out and returns: 0.3 units at its height.
function CharAction.getOffsetAttacked(id, t)
    local length = CharAction.getActionDuration(id)
    if t < 0 then t = 0 end
    if t > length then t = length end
    local d = 0.3 * math.sin(math.pi * t / length)
    return { d, 0, d }
end

-- Per-character script data: the client calls initialize when a character
-- is made and release when it goes.
Char = { count = 0 }

function Char.initialize(char)
    Char.count = Char.count + 1
    return true
end

function Char.release(char)
    if Char.count > 0 then Char.count = Char.count - 1 end
end
"""

BATTLE_LUA = """-- The battle's script side: camera, die modes, skill ranges and command
-- lines, and the state windows of the combatants.
Battle = {
    BATTLECAMERA_DISMIN = 8,
    BATTLECAMERA_DISMAX = 30,
    COMMAND_LINE_HEIGHT_OVER_MODEL = 0.5,
    COMMAND_LINE_TRANS_Y_SCOPE = 0.2,
    -- Indexed from 0, as the line colours are numbered.
    CommandLineColor = {
        [0] = Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1), Vector3f(1, 1, 0),
        Vector3f(0.6, 0, 0.8), Vector3f(0, 1, 1), Vector3f(0.2, 0.8, 0.7),
    },
}

function Battle.BattleStart(battle) return true end
function Battle.BattleEnd(battle) return true end
-- A killed combatant: a killing blow (pending death) throws it far (1), a
-- hit of its whole HP or more up into the sky (2), anything less lets it
-- fade away (3).
function Battle.getDieMode(ratio, pendingDeath)
    if pendingDeath then return 1 end
    if ratio >= 1 then return 2 end
    return 3
end
-- The slots a skill of a range reaches around the hovered one: range 0
-- the slot alone, range 1 its neighbours on the same side of the field too.
function Battle.getSkillRangeTarget(slot, range)
    if range < 1 then return { slot } end
    local first = slot < 15 and 0 or 15
    local out = {}
    for s = math.max(first, slot - range), math.min(first + 14, slot + range) do out[#out + 1] = s end
    return out
end
-- Script mouse operations keep the battle's own cursor.
function GetCursorType(operation) return 0 end
-- Whether a pet may fight (CanPutPetToBattle) is the pet scripts' rule
-- (pets.lua), and DEFAULT_DRIVE_PET_LIMIT, the number of pets a player
-- takes along, is pet_limits.lua's.
-- The battle camera's place from the battle's centre, its height given
-- downwards as the configuration's keys give it: behind the defenders'
-- side on the diagonal (the battle turns it round for an attacker), 4 up
-- and 14 off: nearer than the configuration's default, so that both sides
-- fill the picture, and low enough that the far side stands below the HUD's
-- bars at the top.
function Battle.getDefaultCameraPos() return { -10, -4, -10 } end

BattleMob = {}
function BattleMob.getTitleStr(mobId) return "" end

-- Where a combatant stands when the battle scene names no place for its
-- slot. The attacking side (slots 0..14) stands on +x and faces -x, the
-- defending side (15..29) the other way round; on each side the players
-- (first five slots) stand in the middle row, their pets (the next five)
-- one row nearer the other side and the rest one row further back, five
-- places across.
ClientTeam = { ROW_GAP = 2, PLACE_GAP = 2, FRONT = 3 }

function ClientTeam.getCharV3Pos(slot)
    local side = slot < 15 and 1 or -1
    local inSide = slot % 15
    local row = math.floor(inSide / 5)
    local place = inSide % 5
    local depth = ({ 1, 0, 2 })[row + 1]
    local x = side * (ClientTeam.FRONT + depth * ClientTeam.ROW_GAP)
    local z = (place - 2) * ClientTeam.PLACE_GAP
    return { x, 0, z }
end

-- The state windows: one record per combatant slot, kept by the window
-- manager; the client calls these with the slot (ClientBattleCharState).
BattleBuffer = { windows = {} }
BattleBuffer.dlgBufferManager = {}
local manager = BattleBuffer.dlgBufferManager
-- Also reachable under its own name.
dlgBufferManager = manager

function manager.Create(slot)
    BattleBuffer.windows[slot.nPos] = { shown = false, hp = slot._nHPCur, mp = slot._nMPCur, buffs = 0 }
    return true
end
function manager.show(show, hp, mp, name, slot)
    local w = BattleBuffer.windows[slot.nPos]
    if w then w.shown = show end
end
function manager.UpStateHP(slot)
    local w = BattleBuffer.windows[slot.nPos]
    if w then w.hp = slot._nHPCur end
end
function manager.UpStateMP(slot)
    local w = BattleBuffer.windows[slot.nPos]
    if w then w.mp = slot._nMPCur end
end
function BattleBuffer.SetStatePosition(slot) end
function BattleBuffer.UpdateBuff(slot, fill)
    local w = BattleBuffer.windows[slot.nPos]
    if w then w.buffs = fill end
end
"""

CALLBACK_LUA = """-- Permission questions: true lets the player go on; a refusal would
-- name its reason in the chat.
CallBack = { StallPetIndex = 0 }

function CallBack.canItemTrade(item) return true end
function CallBack.canStall(player) return true end
function CallBack.canTameMob(mob) return true end
function CallBack.canTeleportFriend(friend) return true end
function CallBack.canSummonFriend(friend) return true end
function CallBack.professionLimitHint(profession) return "" end
function CallBack.PlayerTradePet(pet) return true end
function CallBack.PlayerForgetProfession(profession) return true end
"""

PLAYER_LUA = """-- Script data of players and pets, and the character window's buttons.
Player = {}
function Player.onReputationChanged(player, value) return true end

-- The pet page's attribute buttons call the functions of UIOperation.
ClientPet_ExtDataInLua = { UIOperation = {} }
function ClientPet_ExtDataInLua.UIOperation.setStaAddEnable(on) end
function ClientPet_ExtDataInLua.UIOperation.CancelAddPoint() end
function ClientPet_ExtDataInLua.UIOperation.send2SA() end
function ClientPet_ExtDataInLua.calGUI(pet) return true end
function ClientPet_ExtDataInLua.afterCChangePoint(pet) return true end

PetManage = { pets = {} }
function PetManage.PetDataInitialize(pet) return true end
function PetManage.AddPet(pet) PetManage.pets[#PetManage.pets + 1] = pet return true end
function PetManage.RemovePet(pet)
    for i, p in ipairs(PetManage.pets) do
        if p == pet then table.remove(PetManage.pets, i) return true end
    end
    return false
end

ClientPlayer_PlayerExtData = {}
function ClientPlayer_PlayerExtData.initialize(player) return true end
function ClientPlayer_PlayerExtData.Lua_UpdataDataExt(player, data) return true end

ClientPlayer_PlayerExtDataInLua = {}

UIOperation = {}
function UIOperation.setStaAddEnable() return false end
function UIOperation.CancelAddPoint() end
function UIOperation.send2SA() end

-- A player's extension data as the scripts keep it.
function LookUpExtData(player) return ClientPlayer_PlayerExtDataInLua end
"""

TASK_LUA = """-- Tasks and their widgets: the sample world has none yet.
Task = { tasks = {}, widgets = {} }

function Task.findByID(id) return Task.tasks[id] end
function Task.findWidgetByID(id) return Task.widgets[id] end
function Task.getParentWidget(id) return nil end
function Task.getNoChildWidgetID() return 0 end
function Task.onNPCClick(npc) return false end
function Task.onNPCShowTag(npc) return 0 end
function Task.isNPCLuaContact(npc) return false end
function Task.getNPCHello(npc) return "" end
function Task.getHelloByIndex(npc, index) return "" end
function Task.onItemUse(item) return false end
function Task.checkComplete(id) return false end
function Task.checkBeforeSend(id) return true end
function Task.checkShareBtn(id) return false end
function Task.widgetDoExe(id) return false end
function Task.calcWidgetCostGold(id) return 0 end
function Task.addTimeBuffer(id, seconds) return true end
function Task.delTimeBuffer(id) return true end
"""

ITEMS_LUA = """-- Item prompts, equipment moves, trade, stall and sale slots, and what
-- using an item does (Func.doExe).
ItemManager = {}
for _, name in ipairs({
    "setStallItemEnchantPrompt", "setStallItem", "setItemExtraEnchantPrompt", "setEquipItemEnchantPrompt",
    "delTradeTargetItem", "clearStallItemDlg", "clearItemExtraPrompt", "clearTradeItemDlg",
    "setTradeLastItemEnchantPrompt", "setTradTargetItemEnchantPrompt", "setLastSellItem",
    "setCardItemEnchantPrompt", "setCardEquipList", "moveItemToEquip", "moveEquipToItem",
    "delEquipItem", "clearLastSellItem" }) do
    ItemManager[name] = function() return true end
end
-- The sample items are all identified and none is bound yet.
function ItemManager.getItemExtraIdentify(item) return true end
function ItemManager.getItemExtraBind(item) return false end

Func = {}
function Func.doExe(item, target) return 0 end
"""

MESSAGES_LUA = """-- Script messages: SendMsg builds them, Buffer reads them.
SendMsg = {}
function SendMsg.send(id, body) return true end

Buffer = {}
function Buffer.read(stream) return {} end
"""

DIALOGS_LUA = """-- Fatigue reminders, the status window and the buff list.
DlgFatigue = {}
function DlgFatigue.check(minutes) return 0 end
-- The fatigue window redrawn after the fatigue state changed.
DlgFatigue.changes = 0
function DlgFatigue.changeState() DlgFatigue.changes = DlgFatigue.changes + 1 end

Dlg_Sta = {}
function Dlg_Sta.refresh() return true end
-- The status window redrawn after the stamina changed.
function Dlg_Sta.refreshUI() return true end

-- Called after each redraw of the buff list with the number of buffs shown.
function LuaBufferRefresh(count) return true end
"""

# The client's numbered formulas: name, arguments, results.
FORMULAS = [
    ("formula_sellgold", 4, 1), ("formula_role_attribute2", 6, 12), ("formula_mob_attribute2", 9, 12),
    ("formula_pet_attribute1", 13, 9), ("formula_gather_lvl2expupplimit", 1, 1),
    ("formula_gather_expupplimit2lvl", 1, 1), ("formula_manufacture_lvl2expupplimit", 1, 1),
    ("formula_manufacture_expupplimit2lvl", 1, 1), ("formula_pro_gatherratio", 2, 1),
    ("formula_pro_gatherwhich", 6, 1), ("formula_pro_manufactureratio1", 2, 1),
    ("formula_pro_manufactureratio2", 2, 1), ("formula_pro_manufacture_quality", 1, 1),
    ("formula_pro_gatherMP", 2, 1), ("formula_pro_manufactureMP", 4, 1), ("formula_fix_price", 4, 1),
    ("formula_endurance_decrease", 3, 1), ("formula_upgrade_quality_success_rate", 4, 1),
    ("formula_upgrade_quality_price", 3, 1), ("formula_make_hole_success_rate", 3, 1),
    ("formula_make_hole_price", 3, 1), ("formula_embed_success_rate", 3, 1), ("formula_embed_price", 3, 1),
    ("formula_remove_gem_price", 2, 1), ("formula_pet_runaway_rate", 1, 1), ("formula_pet_idle_rate", 1, 1),
    ("formula_price_sold_to_npc", 3, 1), ("formula_pet_compound_price", 1, 1),
    ("formula_pet_compound_result", 10, 7), ("formula_gather_exp2expupplimit", 1, 1),
    ("formula_manufacture_exp2expupplimit", 1, 1),
]


def formula_defaults():
    lines = [
        "-- Formulas the sample world has no rule for yet answer zeros; formula.lua",
        "-- runs first and keeps its own.",
    ]
    for name, args, results in FORMULAS:
        params = ", ".join("a%d" % i for i in range(1, args + 1))
        values = ", ".join(["0"] * results)
        lines.append("%s = %s or function(%s) return %s end" % (name, name, params, values))
    return "\n".join(lines) + "\n"


def png(width, height, pixel):
    """A small RGBA PNG whose pixel colour comes from pixel(x, y)."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def shadow_pixel(x, y):
    # A dark disc, even to 0.9 of its radius, then fading to its rim.
    dx, dy = (x - 15.5) / 16.0, (y - 15.5) / 16.0
    d = min(1.0, (dx * dx + dy * dy) ** 0.5)
    return (0, 0, 0, 160 if d < 0.9 else int(160 * (1.0 - d) / 0.1))


def foot_pixel(x, y):
    inside = 4 <= x < 12 and 2 <= y < 14
    return (40, 30, 20, 160 if inside else 0)


# The plain colour of each model's texture.
MODEL_COLOURS = {
    "hero": (200, 40, 40),
    "guard": (40, 160, 60),
    "wolf": (70, 90, 210),
    "horse": (150, 100, 50),
    "stall": (220, 200, 60),
    "ground": (170, 170, 170),
    "sword": (230, 230, 240),
    "shield": (120, 60, 160),
    "player": (220, 170, 120),
}

EQUIPLOOK_XML = """<?xml version="1.0" encoding="gb2312"?>
<!-- What players hold, by the model ids of their equipment: each element
     is the scene description of the held model. -->
<equiplook>
  <weapon id="1" class="Ncharsimple" file="/data/char/sword/sword.xml" curshow="0" actiongroup="0"/>
  <offhand id="2" class="Ncharsimple" file="/data/char/shield/shield.xml" curshow="0"/>
</equiplook>
"""

SHADOW_SHADER = """!!L3CS
# The ground shadow: its texture's darkness laid over what is below,
# without writing depth.
Shader "sample_shadow" {
    StreamStatic = (POSITION, COLOR0, UV0)
    Pass "" {
        StreamMask = (POSITION, COLOR0, UV0)
        States {
            alphablend = TRUE
            blendsrc = SRCALPHA
            blenddst = INVSRCALPHA
            zwrite = FALSE
            lighting = FALSE
            cull = NONE
        }
        Stages {
            {
                colorop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1)
                alphaop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1)
            }
        }
    }
}
"""


def texture_files(name, shader=None):
    """The texture map NAME.texmap and texture NAME.texture of an image
    NAME.png in the same folder, nearest texels, no mipmaps; with a shader
    also the skin NAME.skin that draws with it."""
    files = {
        name + ".texture": "!!L3TEX\nTexture \"%s\" {\n\ttype = TEX2D\n\tfile = \"%s.png\"\n"
                           "\tflags = (NOMIPMAP)\n}\n" % (name, name),
        name + ".texmap": "!!L3TM\nTexMap \"%s\" {\n{\naddress = (CLAMPTOEDGE, CLAMPTOEDGE, CLAMPTOEDGE)\n"
                          "filter = (NEAREST, NEAREST)\nmipmap = FALSE\nanisotropic = FALSE\n}\n"
                          "{\ntype = NORMAL\ntexture = \"%s\"\n}\n}\n" % (name, name),
    }
    if shader is not None:
        files[name + ".skin"] = "!!L3SKIN Skin { shader = \"%s\" textures = ((\"%s\")) }\n" % (shader, name)
    return {file: text.encode() for file, text in files.items()}


def write_model_textures(write):
    # Device texture names are shared by the whole client: "char_" keeps
    # these apart from other files' maps.
    for name, colour in MODEL_COLOURS.items():
        folder = "site/char/%s/" % name
        for file, data in texture_files("char_" + name).items():
            write(folder + file, data)
        write(folder + "char_" + name + ".png", png(4, 4, lambda x, y, c=colour: c + (255,)))


def write_models(write):
    generator = sample.generator("ferro-charmodels")
    if generator is None:
        print("characters: ferro-charmodels is not built; the models are left as they are")
        return
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([generator, out], check=True)
        for folder, _, files in os.walk(out):
            for name in sorted(files):
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, out).replace(os.sep, "/")
                with open(path, "rb") as f:
                    write("site/char/" + relative, f.read())


def write_sample(write):
    write("site/config/charlook.xml", CHARLOOK_XML.encode("gb2312"))
    write("site/config/equiplook.xml", EQUIPLOOK_XML.encode("gb2312"))
    write("site/skin/image/char/char_shadow.png", png(32, 32, shadow_pixel))
    for file, data in texture_files("char_shadow", "sample_shadow").items():
        write("site/skin/image/char/" + file, data)
    write("site/skin/shader/sample_shadow.shader", SHADOW_SHADER.encode())
    # The footprints are ground decals drawn with a skin, like the shadow.
    for name in ("char_foot", "char_paw"):
        write("site/skin/image/char/%s.png" % name, png(16, 16, foot_pixel))
        for file, data in texture_files(name, "sample_shadow").items():
            write("site/skin/image/char/" + file, data)
    scripts = {
        "charaction.lua": CHARACTION_LUA,
        "battle.lua": BATTLE_LUA,
        "callback.lua": CALLBACK_LUA,
        "player.lua": PLAYER_LUA,
        "task.lua": TASK_LUA,
        "items.lua": ITEMS_LUA,
        "messages.lua": MESSAGES_LUA,
        "dialogs.lua": DIALOGS_LUA,
        "formula_defaults.lua": formula_defaults(),
    }
    for name, text in scripts.items():
        write("site/script/client/" + name, text.encode())
    write_models(write)
    write_model_textures(write)
