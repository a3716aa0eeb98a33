-- The local player's script side in the sample world.

-- The extension data: initialize hands the client its tables, the updates
-- copy the property record's attributes into them.
ClientPlayer_PlayerExtData = ClientPlayer_PlayerExtData or {}
local ext = ClientPlayer_PlayerExtData

-- What the worn equipment adds to each attribute (the sample's items add
-- nothing yet); the derived values follow from the totals.
ext.bonus = ext.bonus or { _wStr = 0, _wVit = 0, _wAgi = 0, _wInt = 0 }

function ext.initialize(user)
    ext.data = { _wStr = 0, _wVit = 0, _wAgi = 0, _wInt = 0, _bVip = false, _nHPMax = 0, _nMPMax = 0 }
    ext.preview = { _wStr = 0, _wVit = 0, _wAgi = 0, _wInt = 0, _nHPMax = 0, _nMPMax = 0 }
    user:setExtObj(ext.data)
    user:setExtObj4GUI(ext.preview)
    user:luaExtDataOK()
end

local function copyAttributes(into, record)
    into._wStr = record.wStr + ext.bonus._wStr
    into._wVit = record.wVit + ext.bonus._wVit
    into._wAgi = record.wAgi + ext.bonus._wAgi
    into._wInt = record.wInt + ext.bonus._wInt
    into._nAtk = into._wStr * 2
    into._nDef = into._wVit * 2
    into._nMAtk = into._wInt * 2
    into._nMDef = into._wInt + into._wVit
    into._wVel = into._wAgi
    into._wHit = into._wAgi + record.Level
    into._wDodge = into._wAgi
    into._nHPMax = 100 + into._wVit * 10 + record.Level * 5
    into._nMPMax = 50 + into._wInt * 10 + record.Level * 3
end

function ext.Lua_UpdataDataExt(user, record)
    if ext.data ~= nil then copyAttributes(ext.data, record) end
end

function ext.Lua_UpdataDataExtGUI(user, record)
    if ext.preview ~= nil then copyAttributes(ext.preview, record) end
end

-- One value of the script data as a property message sets it.
function SetExtDataValue(user, key, value)
    if ext.data ~= nil then ext.data[key] = value end
end

-- The point allocation's rules: points go to the four attributes only
-- (stamina gets none), and the page's buttons follow the client's texts.
ClientPlayer_PlayerExtDataInLua = ClientPlayer_PlayerExtDataInLua or {}
local inLua = ClientPlayer_PlayerExtDataInLua
inLua.UIOperation = {
    Enum = { PRO_STA = 4 },
    staAddEnabled = false,
}
function inLua.UIOperation.setStaAddEnable(enable) inLua.UIOperation.staAddEnabled = enable end
function inLua.UIOperation.CancelAddPoint() end
function inLua.UIOperation.send2SA() end
function inLua.getAddPoint(property) return 0 end
function inLua.checkEnableAddPointBtn() end
function inLua.afterCChangePoint() end
function inLua.calGUI() end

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
