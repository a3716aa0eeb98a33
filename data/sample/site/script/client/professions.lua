-- Professions and crafting in the sample world.

-- A level for every 100 points of experience limit, for gathering and
-- making alike.
function formula_gather_expupplimit2lvl(limit) return math.floor(limit / 100) end
function formula_manufacture_expupplimit2lvl(limit) return math.floor(limit / 100) end

-- Every making costs 2 MP; the check never refuses.
function formula_ManufactureCheck_C(user, professionType, recipeId, mp)
    return { bSuccess = true, nProfessionMP = 2 }
end

-- The making types the client lays out itself are 201, 204 and 210; the
-- others come here. The table keeps what the client told it.
Lua_Profession = { told = {} }
local function tell(...) Lua_Profession.told[#Lua_Profession.told + 1] = table.concat({...}, " ") end
function Lua_Profession.recipeRefreshGUIType(professionType) tell("type", professionType) end
function Lua_Profession.recipeRefreshGUIPage(product) tell("page", product and product.nID or 0) end
function Lua_Profession.recipeRefreshType(professionType, tab, current) tell("tab", professionType, tab, current) end
function Lua_Profession.recipeRefreshIcon(professionType) tell("icon", professionType) end
function Lua_Profession.onManufacturePrompt(prompt, recipeId, professionType) tell("prompt", recipeId, professionType) end
