-- Number rules of the sample world. The client calls these globals by name
-- with numbers and reads numbers back.

-- What an NPC pays for a piece of equipment: the table's price for a whole
-- one, scaled by the durability it has left.
function formula_price_sold_to_npc(price, endure, endureMax)
    if endureMax <= 0 then return 0 end
    return math.floor(price * endure / endureMax)
end

-- Repairing costs the lost share of the buying price, times the shop's
-- repair factor in percent; an undamaged item costs nothing.
function formula_fix_price(endure, endureMax, fixFactor, buyPrice)
    if endureMax <= 0 or endure >= endureMax then return 0 end
    return math.ceil((endureMax - endure) * buyPrice * fixFactor / (endureMax * 100))
end

-- Profession levels: reaching level L takes step * L * L experience, with a
-- step of 100 for gathering and 150 for manufacturing. A level's limit is
-- the experience of the next level.
local GATHER_STEP, MANUFACTURE_STEP = 100, 150

local function limitOfLevel(level, step)
    return step * level * level
end

local function levelOfLimit(limit, step)
    local level = math.floor(math.sqrt(limit / step))
    while limitOfLevel(level + 1, step) <= limit do level = level + 1 end
    while level > 0 and limitOfLevel(level, step) > limit do level = level - 1 end
    return level
end

function formula_gather_lvl2expupplimit(level) return limitOfLevel(level + 1, GATHER_STEP) end
function formula_gather_expupplimit2lvl(limit) return levelOfLimit(limit, GATHER_STEP) - 1 end
function formula_gather_exp2expupplimit(exp) return limitOfLevel(levelOfLimit(exp, GATHER_STEP) + 1, GATHER_STEP) end
function formula_manufacture_lvl2expupplimit(level) return limitOfLevel(level + 1, MANUFACTURE_STEP) end
function formula_manufacture_expupplimit2lvl(limit) return levelOfLimit(limit, MANUFACTURE_STEP) - 1 end
function formula_manufacture_exp2expupplimit(exp)
    return limitOfLevel(levelOfLimit(exp, MANUFACTURE_STEP) + 1, MANUFACTURE_STEP)
end

-- Working at a profession (kind, the profession's level, the recipe's or
-- the point's level, the tool's quality): the time in milliseconds, the
-- energy it costs and the wear on the tool. Higher levels work faster and
-- cheaper; a better tool wears less.
function formula_CalcProfessionTime(kind, level, needLevel, tool)
    local base = (kind >= 201) and 6000 or 4000
    return math.max(1000, base - 200 * (level - needLevel) - 100 * tool)
end

function formula_CalcProfessionMP(kind, level, needLevel, tool)
    return math.max(1, 2 + needLevel * 2 - level)
end

function formula_CalcProfessionWearout(kind, level, needLevel, tool)
    return math.max(0, 3 - tool)
end

-- The workbench: a quality upgrade costs more with the item's level and
-- its extra quality, and succeeds less often; each hole and each gem costs
-- more than the one before.
function formula_upgrade_quality_price(level, quality, base) return 100 * level + 50 * quality end
function formula_upgrade_quality_success_rate(level, quality, zero, base) return 0.9 - 0.1 * quality - 0.01 * level end
function formula_make_hole_price(level, hole, base) return 200 * hole + 10 * level end
function formula_make_hole_success_rate(level, hole, zero) return 1.0 / hole end
function formula_embed_price(level, gem, base) return 150 * gem + 10 * level end
function formula_embed_success_rate(level, gem, zero) return 0.8 end
function formula_remove_gem_price(level, gems) return 100 * gems + 10 * level end
function formula_pet_compound_price(rare) return 1000 * rare end
