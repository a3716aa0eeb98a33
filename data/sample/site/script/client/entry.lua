-- The sample game's start script: the client runs it once the GUI is up.
function OnIdle()
end

-- Character materials: the engine hands each character's texture map (or
-- texture) to these constructors, which fill t.skin2. The sample's
-- characters are lit: the material glows a quarter white and takes no
-- ambient or diffuse light, and the stage multiplies the texture by the
-- lit colour four times (the operation on one device, the scale on the
-- other), so a character shows its texture's colours as
-- they are under any light, while a material changed from outside (the
-- highlight's) shows. Depth tested, both faces, alpha from the texture.
local function characterPass(t)
    local p = t.skin2:addNewTech('default'):addPass()
    p._bEnableLight = true
    p._bEnableFog = false
    p._bEnableZTest = true
    p._bEnableZWrite = true
    p._nCullMode = CULLMODE_NONE
    local m = p._Material
    m._Diffuse = Vector4f(0, 0, 0, 1)
    m._Ambient = Vector4f(0, 0, 0, 1)
    m._Specular = Vector4f(0, 0, 0, 1)
    m._Emission = Vector4f(0.25, 0.25, 0.25, 1)
    p._Material = m
    p._nStageCount = 1
    local s = p:getStage(0)
    s._OpColor._nOperate = TEXTUREOP_MODULATE4X s._OpColor._nArg1 = TEXTUREARG_TEXTURE
    s._OpColor._nArg2 = TEXTUREARG_DIFFUSE s._OpColor._nScaler = 4
    s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_TEXTURE s._OpAlpha._nScaler = 1
    return p
end

function createSkin2_CharacterTexmap(t, texmap)
    characterPass(t):getTextureDef(0):copyFromTexmap(texmap)
end

function createSkin2_CharacterNormal(t, texture)
    characterPass(t):getTextureDef(0):addFile(texture)
end

-- The game's scripts beside this one, which the client calls by name:
-- each adds its tables and functions, and a later one builds on the
-- tables of those before it, so the order matters. The number rules of
-- formula.lua win over the simpler ones of professions.lua, and the
-- defaults fill only the formulas neither has; items.lua and task.lua make
-- the tables the item, quest and stall scripts extend; player.lua holds
-- the plain answers that user.lua, pets.lua and world_chars.lua refine.
-- A start script run outside the client (no script folder) loads none.
ClientScripts = {
    'professions.lua', 'formula.lua', 'formula_defaults.lua',
    'charaction.lua', 'battle.lua', 'callback.lua', 'player.lua', 'user.lua',
    'items.lua', 'task.lua', 'quests.lua', 'quest_calls.lua', 'item_prompts.lua', 'item_use.lua',
    'stall_trade.lua', 'messages.lua', 'dialogs.lua', 'fatigue.lua', 'logbook.lua', 'mail.lua',
    'pet_limits.lua', 'pets.lua', 'skills.lua', 'speedbar.lua', 'world_chars.lua',
}

if IsDirectory ~= nil and IsDirectory('/script/client') then
    for _, name in ipairs(ClientScripts) do DoFile('/script/client/' .. name) end
end

-- The client's classes as the scripts reach them. At start every member
-- the sample's scripts rely on is looked up on its class: one log line.
-- The switch describeCharacters (off as shipped) also has each character
-- the client makes asked a few of its members as it initialises, one log
-- line a character: a diagnostic for a developer, which a world full of
-- characters would pay for on every appear.
ClientCheck = {
    describeCharacters = false,
    members = {
        ClientChar = { 'GetCharType', 'GetGridX', 'GetGridZ', 'getLuaBuffer', 'setHeadIcon' },
        ClientPlayer = { 'isReputationRed', 'isHavePkBuf', 'getDrivePetSwitch' },
        ClientUser = { 'checkPetNum', 'makeItemIndexList', 'getMapID', 'getVipDataValue',
                       'traversalLuaBufferFunc' },
        ClientBattleCharState = { 'SetMaxHP', 'SetMaxMP', 'getBuff' },
        CDlgMap = { 'AddMapDot', 'DelMapDot' },
        CDlgSmallMap = { 'AddSmallMapDot', 'DelSmallMapDot', 'GetSmallMapRect', 'SetDotPosition', 'ShowDot' },
    },
}

function ClientCheck.log(text)
    if LogInfo ~= nil then LogInfo(text) end
end

function ClientCheck.missing()
    local missing = {}
    for class, names in pairs(ClientCheck.members) do
        local t = rawget(_G, class)
        for _, name in ipairs(names) do
            if t == nil or t[name] == nil then missing[#missing + 1] = class .. '.' .. name end
        end
    end
    table.sort(missing)
    return missing
end

-- A character's answers: name, kind, level, cell and id; for players also
-- the database id and the reputation mark.
function ClientCheck.describe(char)
    local text = string.format('%s kind %d level %d at (%d, %d) id %s', char.Name, char:GetCharType(), char.Level,
                               char:GetGridX(), char:GetGridZ(), tostring(char.MPID))
    if char:GetCharType() == 0 or char:GetCharType() == 1 then
        text = text .. string.format(' dbid %d red %s', char.DBID, tostring(char:isReputationRed()))
    end
    return text
end

do
    local missing = ClientCheck.missing()
    ClientCheck.log('[ClientCheck] client classes: ' ..
                    (#missing == 0 and 'complete' or ('missing ' .. table.concat(missing, ' '))))
end

Char = Char or {}
if ClientCheck.describeCharacters then
    local initialize = Char.initialize
    function Char.initialize(char)
        local ok, text = pcall(ClientCheck.describe, char)
        if ok then ClientCheck.log('[ClientCheck] ' .. text) end
        if initialize ~= nil then return initialize(char) end
        return true
    end
end

-- The game's vocabulary the sample's scripts rely on: constants, constant
-- tables, record classes and functions, looked up once at start. One log
-- line; the sample world goes on either way.
do
    local names = {
        globals = { 'MAX_MONEY_ONBODY', 'SKILLTYPE_ATTACK_MELEE', 'BUFFFUNC_COUNT', 'LUA_MSG_M2A',
                    'FUNC_ACTION_ITEM', 'FATIGUE_TYPE_NORMAL', 'BATTLE_MAX_BATTLE_ROLE', 'MOVESPEED_STANDARD',
                    'CHARTYPE_NPC' },
        tables = { 'VIPTYPE', 'RACE', 'PLAYER_PROPERTY', 'SKILLTYPE', 'PROFESSION_TYPE', 'BATTLETYPE',
                   'MOUSEOPERATION', 'CURSORTYPE', 'CHATTYPE', 'CLIENT_CUSTOM_EVENT', 'GUIEVENT', 'ITEMTYPE' },
        classes = { 'PlayerData', 'PetData', 'PetStallInfo', 'MobBaseInfo', 'Profession', 'BuffInfo', 'TitleInfo',
                    'GuildData', 'CharFormulaParam', 'LuaBufferData', 'SkillInfo', 'ExtData', 'MPID', 'Item',
                    'GUI_dot', 'ItemInfoClient', 'CSmsSetup', 'BuffInfoClient', 'ManufactureRecipeClient',
                    'NetIOToLog', 'CGame', 'l3Image', 'ClientNPC', 'ClientNPCData', 'ClientPet', 'SpeedBarInfo',
                    'ActionBarInfo', 'SkillInfoClient' },
        functions = { 'GetCharParam', 'MakeUint32', 'ShiftLeft', 'CalcAffectByMode', 'SMWholeRunTime',
                      'SetGCCollectTime', 'GetGame', 'GetUser', 'MoveTo', 'SendChat', 'Msg_Send', 'SendSms',
                      'GetSmsSetup', 'playEffect', 'getInvItem', 'GetItemUseCount', 'ShowChatFace',
                      'GetClientSkill', 'SetSelectCamera' },
    }
    local kinds = { globals = 'number', tables = 'table', classes = 'table', functions = 'function' }
    local missing = {}
    for _, group in ipairs({ 'globals', 'tables', 'classes', 'functions' }) do
        for _, name in ipairs(names[group]) do
            if type(rawget(_G, name)) ~= kinds[group] then missing[#missing + 1] = name end
        end
    end
    if LogInfo ~= nil then
        LogInfo('[GameCheck] game names: ' .. (#missing == 0 and 'complete' or ('missing ' .. table.concat(missing, ' '))))
    end
end
