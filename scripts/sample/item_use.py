"""Item use's sample data:

  site/script/client/item_use.lua  what the scripts answer when an item is
                                   used: Func.doExe for function code 138,
                                   Task.onItemUse for quest items, the
                                   CallBack checks, and the items' bind state

  scenarios/itemuse.scn  the game server's side of a potion used, an
                         unfreeze and an enchant

and, added to the item table and the string table, the items the item use
tests use (one per function code, situation and target mask they try) and
the hints of the use and of the use conditions."""
from sample import items, strings

POTION = 720          # usable anywhere, no target
BOUND_POTION = 721    # binds when used
BATTLE_POTION = 722   # situation 1: only in a battle
FIELD_POTION = 723    # situation 2: only outside a battle
BAG_EXPANSION = 724   # function 79: more inventory slots
VIP_CARD = 725        # function 208: a timed VIP effect (entry 2)
PET_FOOD = 726        # aimed with the mouse; the target's level must be 5
ENCHANT_STONE = 727   # enchants equipment
SCRIPTED = 728        # function 138: the scripts decide
QUEST_TOKEN = 729     # a quest item
REPAIR_KIT = 730      # repairs an equipment item

# Kinds: 0x1000 expendable, 0x4000000 quest item.
items.ITEMS += [
    items.item(POTION, "疗伤药", 0x1000, "恢复生命。", price=10, sold=2, count=20, occasion=3, target=0x40,
               funcs=[(23, 50, 0)], icon=5, sound=5),
    items.item(BOUND_POTION, "秘制疗伤药", 0x1000, "使用后绑定。", price=30, sold=6, count=20, occasion=3,
               target=0x40, funcs=[(23, 80, 0)], flag=0x4 | 0x200, icon=5, sound=5),
    items.item(BATTLE_POTION, "战斗药剂", 0x1000, "只能在战斗中使用。", price=10, sold=2, count=20, occasion=1,
               target=0x40, funcs=[(23, 50, 0)], icon=5, sound=5),
    items.item(FIELD_POTION, "野外药剂", 0x1000, "只能在战斗外使用。", price=10, sold=2, count=20, occasion=2,
               target=0x40, funcs=[(23, 50, 0)], icon=5, sound=5),
    items.item(BAG_EXPANSION, "行囊扩充符", 0x1000, "增加背包格子。", price=100, sold=20, count=1, occasion=2,
               target=0x40, funcs=[(79, 15, 0)], icon=3),
    items.item(VIP_CARD, "贵宾卡", 0x1000, "一段时间内享受贵宾待遇。", price=100, sold=20, count=1, occasion=2,
               target=0x40, funcs=[(208, 3600, 0)], icon=3),
    items.item(PET_FOOD, "宠物口粮", 0x1000, "喂给宠物。", price=10, sold=2, count=20, occasion=3, target=0x4,
               conditions=[(18, 5)], funcs=[(23, 30, 0)], icon=5, sound=5),
    items.item(ENCHANT_STONE, "附魔石", 0x1000, "为装备附魔。", price=50, sold=10, count=20, occasion=2,
               target=0x100, icon=4),
    items.item(SCRIPTED, "神秘卷轴", 0x1000, "打开后会发生什么？", price=10, sold=2, count=20, occasion=3,
               target=0x40, funcs=[(138, 11, 22)], icon=3),
    items.item(QUEST_TOKEN, "村长的信物", 0x4000000, "交给村长。", price=0, sold=0, count=1, occasion=2,
               target=0x40, icon=1),
    items.item(REPAIR_KIT, "修理工具", 0x1000, "修理装备。", price=40, sold=8, count=20, occasion=2,
               target=0x400, icon=6),
]

# Flag 0: every text goes to the chat log, where the tests read it.
strings.STRINGS += [
    ("STRING_ERROR_COLD_TIME", "物品还在冷却中。", 0, None),
    ("ITEM_BIND_USED", "使用后物品将绑定，确定使用吗？", 0, None),
    ("STRING_ITEM_FREEZE_OK", "物品已冻结，要解冻吗？", 0, None),
    ("STRING_ITEM_IN_FREEZE", "物品已冻结，不能使用。", 0, None),
    ("STRING_USE_ITEM_NOT_IDLE", "现在不能使用物品。", 0, None),
    ("STRING_CANNOT_USEITEM", "%s不能使用。", 0, None),
    ("SKILL_USE_NOTARGET", "使用%s。", 0, None),
    ("SKILL_USE_TARGET", "请选择%s的目标。", 0, None),
    ("STRING_PACKAGE_EXPAND_OVER", "背包已经扩充到最大。", 0, None),
    ("STRING_BANK_EXPAND_OVER", "仓库已经扩充到最大。", 0, None),
    ("STRING_PET_ROOM_EXPAND_OVER", "宠物栏已经扩充到最大。", 0, None),
    ("STRING_SKILL_ROOM_EXPAND_OVER", "技能栏已经扩充到最大。", 0, None),
    ("STRING_ERROR_USE_ALREADY", "效果还没有结束。", 0, None),
    ("STRING_MOB_BOOK_EXIST", "图鉴里已经有这种怪物了。", 0, None),
    ("STRING_RECIPE_LEARNED", "已经学会了%s。", 0, None),
    ("STRING_CONDITION_PROFESSION", "需要%s达到%d级。", 0, None),
    ("SKILL_USE_NOT_BATTLING_TARGET", "不能对战斗中的玩家使用。", 0, None),
    # The use conditions.
    ("STRING_NEED_LVL", "等级不够。", 0, None),
    ("STRING_NEED_JOB", "职业不符。", 0, None),
    ("STRING_NEED_SEX", "性别不符。", 0, None),
    ("STRING_NEED_RACE", "种族不符。", 0, None),
    ("STRING_NEED_ITEM", "需要%d个%s。", 0, None),
    ("STRING_NEED_SKILL", "需要学会%s %d级。", 0, None),
    ("STRING_NEED_SKILL_NOLV", "需要学会%s。", 0, None),
    ("STRING_NEED_LEARN_RECIPE", "不能学习这个配方。", 0, None),
    ("STRING_NEED_QUEST_COMPLETE", "需要先完成任务。", 0, None),
    ("STRING_NEED_QUEST_HAVE", "需要先接受任务。", 0, None),
    ("STRING_NEED_TARGET_TYPE", "目标物品不符。", 0, None),
    ("STRING_NEED_MASUBSKILL", "需要学会%s的制作技能。", 0, None),
    ("STRING_NEED_STR", "力量不够。", 0, None),
    ("STRING_NEED_VIT", "体质不够。", 0, None),
    ("STRING_NEED_INT", "智力不够。", 0, None),
    ("STRING_NEED_AGI", "敏捷不够。", 0, None),
    ("STRING_NEED_TARGET_LVL", "目标等级不够。", 0, None),
    ("STRING_NEED_TARGET_JOB", "目标职业不符。", 0, None),
    ("STRING_NEED_TARGET_RACE", "目标种族不符。", 0, None),
    ("STRING_NEED_TARGET_SKILL", "目标没有学会需要的技能。", 0, None),
    ("STRING_NEED_TARGET_STR", "目标力量不够。", 0, None),
    ("STRING_NEED_TARGET_VIT", "目标体质不够。", 0, None),
    ("STRING_NEED_TARGET_INT", "目标智力不够。", 0, None),
    ("STRING_NEED_TARGET_AGI", "目标敏捷不够。", 0, None),
    ("STRING_NEED_MONSTER", "只能对%s使用。", 0, None),
    ("STRING_NEED_MONSTERINBOOK", "图鉴里还没有%s。", 0, None),
    ("STRING_NEED_PET_NOTFULL", "宠物栏已满。", 0, None),
    ("STRING_NEED_USER_PLAYER", "只有玩家可以使用。", 0, None),
    ("STRING_NEED_USER_PET", "只有宠物可以使用。", 0, None),
    ("STRING_NEED_INV_EMPTY", "背包需要%d个空位。", 0, None),
]

ITEM_USE_LUA = """-- What the scripts answer when an item is used. Run after items.lua,
-- callback.lua and task.lua, whose tables it extends.
ItemManager = ItemManager or {}
Func = Func or {}
CallBack = CallBack or {}
Task = Task or {}

-- What the scripts were asked, for whoever looks (the tests do).
ItemUse = { calls = {} }
local function note(text) ItemUse.calls[#ItemUse.calls + 1] = text end

-- The bind state of the items: slots listed here are bound already.
ItemUse.bound = {}
function ItemManager.getItemExtraBind(slot) return ItemUse.bound[slot] == true end
-- No item of the sample has a sex of its own.
function ItemManager.getItemExtraSex(slot) return 0 end

-- Function code 138: Func.doExe(15, y, x, item, user) runs the item.
local previous = Func.doExe
function Func.doExe(kind, a, b, item, user)
    if kind == 15 then
        note("doExe " .. a .. " " .. b .. " " .. item._nID)
        return true
    end
    if previous then return previous(kind, a, b, item, user) end
    return 0
end

-- A quest item used: the quest scripts take it (the user comes first).
function Task.onItemUse(user, item)
    note("onItemUse " .. item)
    return true
end

-- Whether an item may leave the user (trade, stall): quest items may not.
function CallBack.canItemTrade(item) return item == nil or item._nID ~= 729 end
"""

SCENARIO = """# Item use by the user 11/1: a potion used from slot 0, answered with
# its new count; an unfreeze of slot 2 confirmed and answered; an enchant
# started and the enchant stone of slot 3 used on equipment slot 17 (cell 5
# of the second set) when the wait is over.
expect game USE_ITEM slot=0 kind=0 id_key=0 id_index=0 index=127
send game ITEM_COUNT reason=9 slot=0 count=4
expect game REMOVE_FREEZE place=1 slot=2
send game REMOVE_FREEZE_REPLY place=1 slot=2 limit=0
expect game ENCHANT_ASK
send game ENCHANT_START id_key=11 id_index=1
expect game USE_ITEM slot=3 kind=4 id_key=11 id_index=1 index=17
"""


def write_sample(write):
    write("site/script/client/item_use.lua", ITEM_USE_LUA.encode("gbk"))
    write("scenarios/itemuse.scn", SCENARIO.encode("ascii"))
