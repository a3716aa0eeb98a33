-- Script data of players and pets, and the character window's buttons.
Player = {}
function Player.onReputationChanged(player, value) return true end

-- The pet page's attribute buttons call the functions of UIOperation.
ClientPet_ExtDataInLua = { UIOperation = {} }
function ClientPet_ExtDataInLua.UIOperation.setStaAddEnable(on) end
function ClientPet_ExtDataInLua.UIOperation.CancelAddPoint() end
function ClientPet_ExtDataInLua.UIOperation.send2SA() end
function ClientPet_ExtDataInLua.calGUI(pet) return true end
function ClientPet_ExtDataInLua.afterCChangePoint(pet) return true end

PetManage = { pets = {} }
function PetManage.PetDataInitialize(pet) return true end
function PetManage.AddPet(pet) PetManage.pets[#PetManage.pets + 1] = pet return true end
function PetManage.RemovePet(pet)
    for i, p in ipairs(PetManage.pets) do
        if p == pet then table.remove(PetManage.pets, i) return true end
    end
    return false
end

ClientPlayer_PlayerExtData = {}
function ClientPlayer_PlayerExtData.initialize(player) return true end
function ClientPlayer_PlayerExtData.Lua_UpdataDataExt(player, data) return true end

ClientPlayer_PlayerExtDataInLua = {}

UIOperation = {}
function UIOperation.setStaAddEnable() return false end
function UIOperation.CancelAddPoint() end
function UIOperation.send2SA() end

-- A player's extension data as the scripts keep it.
function LookUpExtData(player) return ClientPlayer_PlayerExtDataInLua end
