-- The battle's script side: camera, die modes, skill ranges and command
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
