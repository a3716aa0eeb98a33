-- The scripts the stall, the stall buyer's view and the player trade call.
-- Each keeps one line in StallTradeLog; StallAllowed = false refuses a
-- stall's start.
StallTradeLog = {}
local function note(...)
    local parts = {}
    for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
    StallTradeLog[#StallTradeLog + 1] = table.concat(parts, " ")
end

CallBack = CallBack or {}
function CallBack.canStall() note("canStall") return StallAllowed ~= false end
function CallBack.PlayerTradePet(slot, position, added) note("PlayerTradePet", slot, position, added) end
function CallBack.StallPetIndex(position, index) note("StallPetIndex", position, index) end

ItemManager = ItemManager or {}
function ItemManager.delTradeTargetItem(slot) note("delTradeTargetItem", slot) end
function ItemManager.clearTradeItemDlg() note("clearTradeItemDlg") end
function ItemManager.setTradTargetItemEnchantPrompt(index) note("setTradTargetItemEnchantPrompt", index) end
function ItemManager.clearStallItemDlg() note("clearStallItemDlg") end
function ItemManager.setStallItem(slot) note("setStallItem", slot) end
function ItemManager.setStallItemEnchantPrompt(slot) note("setStallItemEnchantPrompt", slot) end
