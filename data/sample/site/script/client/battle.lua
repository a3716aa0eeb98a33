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

ClientTeam = {}

BattleBuffer = {}
function BattleBuffer.show(slot, buffers) return true end
function BattleBuffer.hide(slot) return true end

dlgBufferManager = {}
function dlgBufferManager.refresh() return true end
