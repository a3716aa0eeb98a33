-- The local player's script side in the sample world.

-- The extension data: initialize hands the client its tables, the updates
-- copy the property record's attributes into them.
ClientPlayer_PlayerExtData = ClientPlayer_PlayerExtData or {}
local ext = ClientPlayer_PlayerExtData

function ext.initialize(user)
    ext.data = { _wStr = 0, _wVit = 0, _wAgi = 0, _wInt = 0, _bVip = false }
    ext.preview = { _wStr = 0, _wVit = 0, _wAgi = 0, _wInt = 0 }
    setExtObj(ext.data)
    setExtObj4GUI(ext.preview)
    user:luaExtDataOK()
end

local function copyAttributes(into, record)
    into._wStr = record.wStr
    into._wVit = record.wVit
    into._wAgi = record.wAgi
    into._wInt = record.wInt
end

function ext.Lua_UpdataDataExt(user, record)
    if ext.data ~= nil then copyAttributes(ext.data, record) end
end

function ext.Lua_UpdataDataExtGUI(user, record)
    if ext.preview ~= nil then copyAttributes(ext.preview, record) end
end

function LookUpExtData(user)
    return ext.data
end

-- Gathering: herbs need a level of 2 in the player's extension data; ore
-- and the other points are open to all.
formula_GatherCheck_C = function(npcType, npc, user)
    if npcType == 102 then
        return user:getDataExtValue("_gatherLevel") >= 2
    end
    return true
end
