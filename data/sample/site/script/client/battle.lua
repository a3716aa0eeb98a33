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
-- 0: the fallen combatant stays where it fell.
function Battle.getDieMode(slot) return 0 end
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
-- A pet may fight while it is not above the player's level by more than
-- the limit.
DEFAULT_DRIVE_PET_LIMIT = 5
function CanPutPetToBattle(petLevel, playerLevel, drive) return petLevel <= playerLevel + DEFAULT_DRIVE_PET_LIMIT end
function Battle.getDefaultCameraPos() return { 0, 12, -18 } end

BattleMob = {}
function BattleMob.getTitleStr(mobId) return "" end

ClientTeam = {}

BattleBuffer = {}
function BattleBuffer.show(slot, buffers) return true end
function BattleBuffer.hide(slot) return true end

dlgBufferManager = {}
function dlgBufferManager.refresh() return true end
