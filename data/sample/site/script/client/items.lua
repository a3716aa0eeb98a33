-- Item prompts, equipment moves, trade, stall and sale slots, and what
-- using an item does (Func.doExe).
ItemManager = {}
for _, name in ipairs({
    "setStallItemEnchantPrompt", "setStallItem", "setItemExtraEnchantPrompt", "setEquipItemEnchantPrompt",
    "delTradeTargetItem", "clearStallItemDlg", "clearItemExtraPrompt", "clearTradeItemDlg",
    "setTradeLastItemEnchantPrompt", "setTradTargetItemEnchantPrompt", "setLastSellItem",
    "setCardItemEnchantPrompt", "setCardEquipList", "moveItemToEquip", "moveEquipToItem",
    "delEquipItem", "clearLastSellItem" }) do
    ItemManager[name] = function() return true end
end
-- The sample items are all identified and none is bound yet.
function ItemManager.getItemExtraIdentify(item) return true end
function ItemManager.getItemExtraBind(item) return false end

Func = {}
function Func.doExe(item, target) return 0 end

-- The extra quality an item gained beyond its kind (none in the sample).
function ItemManager.getItemExtraQuality(slot) return 0 end
