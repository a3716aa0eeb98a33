-- What the item prompts ask the scripts. Run after items.lua: the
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
