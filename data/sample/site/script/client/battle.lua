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
-- 0: the fallen combatant stays where it fell.
function Battle.getDieMode(slot) return 0 end
function Battle.getSkillRangeTarget(skill, slot) return { slot } end
function Battle.getDefaultCameraPos() return { 0, 12, -18 } end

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

BattleBuffer = {}
function BattleBuffer.show(slot, buffers) return true end
function BattleBuffer.hide(slot) return true end

dlgBufferManager = {}
function dlgBufferManager.refresh() return true end
