-- The battle's script side: camera, die modes, skill ranges and command
-- lines, and the state windows of the combatants.
Battle = {
    BATTLECAMERA_DISMIN = 8,
    BATTLECAMERA_DISMAX = 30,
    COMMAND_LINE_HEIGHT_OVER_MODEL = 0.5,
    COMMAND_LINE_TRANS_Y_SCOPE = 0.2,
    CommandLineColor = { 1, 1, 0, 1 },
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
function Battle.getSkillRangeTarget(skill, slot) return { slot } end
function Battle.getDefaultCameraPos() return { 0, 12, -18 } end

BattleMob = {}
function BattleMob.getTitleStr(mobId) return "" end

ClientTeam = {}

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
