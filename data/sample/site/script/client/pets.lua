-- The pet scripts of the sample world. The client calls them by name and
-- keeps what they compute in each pet slot's four tables; the rules here
-- are small and fixed: final attributes are the shown ones plus a tenth,
-- HP maximum is 50 + 10 x level + 5 x vitality, MP maximum 20 + 5 x
-- intelligence, stamina is the vitality.
local function finals(pet)
    local level = pet._cLevel
    local t = {}
    t._wStr = pet._wStr + math.floor(level * pet._wStrRate / 256)
    t._wVit = pet._wVit + math.floor(level * pet._wVitRate / 256)
    t._wAgi = pet._wAgi + math.floor(level * pet._wAgiRate / 256)
    t._wInt = pet._wInt + math.floor(level * pet._wIntRate / 256)
    t._wSta = t._wVit
    t._nHPMax = 50 + 10 * level + 5 * t._wVit
    t._nMPMax = 20 + 5 * t._wInt
    t._nAtk = 2 * t._wStr
    t._nDef = t._wVit
    t._nMAtk = 2 * t._wInt
    t._nMDef = t._wInt
    t._wVel = t._wAgi
    t._wHit = 80 + t._wAgi
    t._wDodge = t._wAgi
    return t
end

PetManage = PetManage or {}
function PetManage.AddPet(user, index, pet, skills) end
function PetManage.RemovePet(user, index) end
function PetManage.PetDataInitialize(user) end

ClientPet_ExtData = ClientPet_ExtData or {}
-- The slots the client handed over, by index (a slot never moves).
PetSlots = PetSlots or {}
function ClientPet_ExtData.Lua_UpdataDataExt(user, index, slot, skills)
    PetSlots[index] = slot
    slot:setExtObj(finals(slot.petData))
    slot:setExtInLuaObj({ _nStarLevel = 1 + math.floor(slot.petData._cLevel / 10), _nStaRate = 256 })
end
-- The preview of the attribute points: the copy's finals, each attribute
-- a tenth higher.
function ClientPet_ExtData.Lua_UpdataDataExtGUI(user, index, copy, skills)
    local slot = PetSlots[index]
    if slot == nil then return end
    local t = finals(copy)
    for _, k in ipairs({ "_wStr", "_wVit", "_wAgi", "_wInt" }) do t[k] = t[k] + math.floor(t[k] / 10) end
    slot:setExtObj4GUI(t)
end
function ClientPet_ExtData.Lua_CalDataExt4prompt(pet, skills, mode) return finals(pet) end

ClientPet_ExtDataInLua = ClientPet_ExtDataInLua or {}
ClientPet_ExtDataInLua.UIOperation = ClientPet_ExtDataInLua.UIOperation or {}
function ClientPet_ExtDataInLua.calGUI(index) end
function ClientPet_ExtDataInLua.afterCChangePoint() end
function ClientPet_ExtDataInLua.getTargetPetExtData4Prompt(position, key) return 0 end
function ClientPet_ExtDataInLua.UIOperation.setStaAddEnable(on) end
function ClientPet_ExtDataInLua.UIOperation.CancelAddPoint() end
function ClientPet_ExtDataInLua.UIOperation.send2SA() end

Dlg_PetSta = Dlg_PetSta or {}
function Dlg_PetSta.refreshUI(index) end

-- A pet may fight while it is at most five levels above the player.
function CanPutPetToBattle(petLevel, playerLevel, driveSwitch)
    return petLevel <= playerLevel + 5
end

function SetPetExtDataValue(user, index, key, value) end
