"""The sample world's talk lines and number rules, on the download site:

  site/config/talk.xml            NPC and monster lines (code page 936)
  site/config/talk.bin            the same lines in the binary form the
                                  client reads first, written here by this
                                  module's own writer
  site/script/client/formula.lua  the "formula_" functions the sample world
                                  uses: the price an NPC pays for
                                  equipment, the repair price and the
                                  profession experience limits"""
import struct

# (group id, lines): shop keepers, guards and the monsters of the first field.
TALK = [
    (1001, ["欢迎光临，看看有什么需要的。", "东西都是好东西，价钱公道。", "慢走，欢迎下次再来！"]),
    (1002, ["城门重地，闲人勿近。", "最近城外不太平，小心行事。"]),
    (2001, ["吱吱！", "这片草地是我们的！"]),
    (2002, ["嗷呜——"]),
]


def talk_xml():
    out = ['<?xml version="1.0" encoding="gb2312"?>', "<root>"]
    for gid, lines in TALK:
        out.append('    <group id="%d">' % gid)
        for line in lines:
            out.append('        <string value="%s"/>' % line)
        out.append("    </group>")
    out.append("</root>")
    return ("\n".join(out) + "\n").encode("cp936")


def talk_bin():
    # Group count, then per group in ascending id: id, line count and each
    # line as its length and its code page 936 bytes.
    out = [struct.pack("<I", len(TALK))]
    for gid, lines in sorted(TALK):
        out.append(struct.pack("<II", gid, len(lines)))
        for line in lines:
            data = line.encode("cp936")
            out.append(struct.pack("<I", len(data)) + data)
    return b"".join(out)


FORMULA_LUA = """-- Number rules of the sample world. The client calls these globals by name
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
"""


def write_sample(write):
    write("site/config/talk.xml", talk_xml())
    write("site/config/talk.bin", talk_bin())
    write("site/script/client/formula.lua", FORMULA_LUA.encode())
