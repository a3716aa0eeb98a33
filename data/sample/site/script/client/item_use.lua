-- What the scripts answer when an item is used. Run after items.lua,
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
