"""What the sample world's item prompts need, added to the tables of other
modules (this module runs before items.py and strings.py, which write them):

  - a recipe book (function 51: recipe 5 of the weapon smiths, the bronze
    helm) and a talisman whose prompt line comes from the scripts
    (function 100), added to the item table;
  - the texts the prompts of the sample items show, with real printf
    formats, added to the string table;

and of its own:

  site/script/client/item_prompts.lua  the answers of the scripts' prompt
                                       hooks (Func.doExe's prompt lines, the
                                       ItemManager questions); run after
                                       items.lua, whose tables it extends"""
from sample import items, strings

RECIPE_BOOK = 801
TALISMAN = 802

items.ITEMS += [
    items.item(RECIPE_BOOK, "青铜盔图谱", 0x4000, "学会打造青铜盔。", rare=2, price=300, sold=60, count=1,
               funcs=[(51, 201, 5)], icon=1),
    items.item(TALISMAN, "传功符", 0x1000, "记载着前人的心得。", rare=1, price=40, sold=8, count=20,
               funcs=[(100, 1, 7)], icon=1),
]

# Flag 0: shown in the chat log when shown as hints at all.
strings.STRINGS += [
    ("ITEM_IS_BIND", "已绑定", 0, None),
    ("ITEM_BIND_WHEN_EQUIP", "装备后绑定", 0, None),
    ("ITEM_BIND_WHEN_USE", "使用后绑定", 0, None),
    ("ITEM_BIND_WHEN_OBTAIN", "拾取后绑定", 0, None),
    ("ITEM_IS_UNFIXABLE", " 不可修理", 0, None),
    ("WEAPONTYPE_512", "单手剑", 0, None),
    ("STRING_CONDITION_LEVEL", "需要等级 %d", 0, None),
    ("STRING_ITEM_SET_COUNT", "(%d件) ", 0, None),
    ("STRING_ITEM_HOLE", "孔", 0, None),
    ("STRING_ITEM_COUNT", "数量 %d/%d", 0, None),
    ("STRING_ITEM_ENDURE", "耐久 %d/%d (%d)", 0, None),
    ("STRING_ITEM_USE_NUMBER", "剩余次数 %d", 0, None),
    ("STRING_ITEM_CREATOR", "制造者：%s", 0, None),
    ("STRING_ITEM_SELLPRICE", "卖出价格 %d", 0, None),
    ("STRING_ITEM_SELLPRICE_N", "卖出价格 %d个共%d", 0, None),
    ("STRING_STALLITEM_PRICE", "摊位价格 %s", 0, None),
    ("STRING_STALLITEM_PRICE_STACK", "摊位价格 %d个共%s", 0, None),
    ("STRING_ALREADY_LEARN", "（已学会）", 0, None),
    ("RECIPE_MATERIAL", "材料：", 0, None),
    ("RECIPE_PRODUCT", "产品：", 0, None),
    ("RECIPE_PRODUCT_MORE", " 等", 0, None),
    ("RECIPE_INFO_ERROR", "配方不存在。", 0, None),
    ("RECIPE_ALREADY_LEARN", "已经学会了这个配方。", 0, None),
    ("STRING_NEED_PROFESSION", "需要先学会对应的专业。", 0, None),
]

PROMPTS_LUA = """-- What the item prompts ask the scripts. Run after items.lua: the
-- functions below join its ItemManager and wrap its Func.doExe.
ItemManager = ItemManager or {}
Func = Func or {}

-- Func.doExe(9, key, kind) gives the prompt line of a function 100 or 136
-- (its valueY is the key); every other call goes to the item use handler.
local promptLines = {
    [7] = "使用后领悟一次心得。",
}
local useItem = Func.doExe
function Func.doExe(kind, a, b)
    if kind == 9 then return promptLines[a] end
    if useItem then return useItem(kind, a, b) end
    return 0
end

-- The sample items have no extra data: no bind state, quality, gear skill
-- or quality line of their own.
function ItemManager.getItemBind() return 0 end
function ItemManager.getItemQuality() return 0 end
function ItemManager.getItemRareLevel() return 0 end
function ItemManager.getFinalName(name) return name end
function ItemManager.MakeItemExtraNeed(info) end
function ItemManager.getGearSkill() end
function ItemManager.getQualityStr() return "" end
"""


def write_sample(write):
    # The lines it gives are shown as they are: code page 936, as every
    # text of the game.
    write("site/script/client/item_prompts.lua", PROMPTS_LUA.encode("gbk"))
