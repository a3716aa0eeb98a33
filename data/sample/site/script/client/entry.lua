-- The sample game's start script: the client runs it once the GUI is up.
function OnIdle()
end

-- Character materials: the engine hands each character's texture map (or
-- texture) to these constructors, which fill t.skin2. The sample's
-- characters show their texture's colours as they are, unlit, depth
-- tested, both faces.
local function characterPass(t)
    local p = t.skin2:addNewTech('default'):addPass()
    p._bEnableLight = false
    p._bEnableFog = false
    p._bEnableZTest = true
    p._bEnableZWrite = true
    p._nCullMode = CULLMODE_NONE
    p._nStageCount = 1
    local s = p:getStage(0)
    s._OpColor._nOperate = TEXTUREOP_REPLACE s._OpColor._nArg1 = TEXTUREARG_TEXTURE s._OpColor._nScaler = 1
    s._OpAlpha._nOperate = TEXTUREOP_REPLACE s._OpAlpha._nArg1 = TEXTUREARG_TEXTURE s._OpAlpha._nScaler = 1
    return p
end

function createSkin2_CharacterTexmap(t, texmap)
    characterPass(t):getTextureDef(0):copyFromTexmap(texmap)
end

function createSkin2_CharacterNormal(t, texture)
    characterPass(t):getTextureDef(0):copyFrom(texture)
end
