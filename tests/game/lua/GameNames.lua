-- The game's Lua vocabulary as the game's scripts rely on it, checked after
-- the game's registration: every global number, every constant table with
-- exactly its fields, the table fields that must not be globals too, every
-- class with its base, its properties and their access, its member
-- functions and how many arguments they take, and the global functions.
--
-- GameNames.check(instances, pending) answers two lists: what is missing or
-- wrong, and the steps not registered yet (pending, as the native side
-- reports them; the names of those steps are not checked). instances maps
-- a class name to an object of that class.
GameNames = {}

GameNames.expected = {
    -- Global numbers.
    globals = {
        MAX_MONEY_ONBODY = 10000000, MAX_MONEY_INBANK = 20000000, ROLE_GUILDEXP_MAX = 99999999,
        ROLE_GUILDRP_MAX = 1000000000, ROLE_REPUTATION_MIN = -65536, ROLE_REPUTATION_MAX = 65536,
        MAX_BATTLE_ROLE = 30, MAX_RAGE = 3000, FUNC_ITEM_USER_BATTLECHAR_MOB = 0,
        FUNC_ITEM_USER_BATTLECHAR_PLAYER = 1, FUNC_ITEM_USER_BATTLECHAR_PET = 2,
        FUNC_ITEM_USE_TARGET_SELF = 0, FUNC_ITEM_USE_TARGET_PLAYER = 1, FUNC_ITEM_USE_TARGET_NPC = 2,
        FUNC_ITEM_USE_TARGET_ITEM = 3, FUNC_ITEM_USE_TARGET_EQUIP = 4, FUNC_ITEM_USE_TARGET_PET = 5,
        FUNC_ITEM_USE_TARGET_MONSTER = 6, FUNC_ITEM_USE_TARGET_PET_OTHER = 7, FUNC_ITEM_USE_TARGET_SKILL = 8,
        SKILLPROPERTY_PASSIVE = 1, SKILLPROPERTY_UNIQUE = 2, SKILLPROPERTY_PRIOR_FUNC1 = 4,
        SKILLPROPERTY_AURA1 = 16, SKILLPROPERTY_AURA2 = 32, SKILLPROPERTY_WEAPON = 64,
        SKILLPROPERTY_RANGE = 128, SKILLPROPERTY_PRIOR_FUNC2 = 256, SKILLPROPERTY_PRIOR_FUNC3 = 512,
        SKILLPROPERTY_NO_NORMAL = 1024, SKILLPROPERTY_AUTO_REPEAT = 2048, SKILLPROPERTY_PRIOR = 772,
        TARGETTYPE_DEAD = 1, TARGETTYPE_SELFONLY = 64, TARGETTYPE_CANNOT_RESETTARGET = 512,
        TARGETTYPE_ALLY = 16, TARGETTYPE_NONESELF = 128, TRADE_MODEL_CONSUME = 11,
        SKILLTYPE_ATTACK_MELEE = 3, SKILLTYPE_ATTACK_RANGE = 4, SKILLTYPE_DEBUFF = 2, MAX_ROLEPET_NUM = 20,
        SKILLFUNC_COUNT = 3, TITLEFUNC_COUNT = 3, FUNC_NONE = 0, ITEM_CONDITION_COUNT = 3,
        ITEM_FUNC_COUNT = 8, EQUIP_HOLE_COUNT = 4, PRO_BASE_COUNT = 4, MAX_PETSKILL_NUM = 10,
        TEAMMEMBER_COUNT = 5, BUFFFUNC_NONE = 0, BUFFFUNC_DATAEXT = 1, BUFFFUNC_DODGE_ZERO = 2,
        BUFFFUNC_SKILL_FREE = 3, BUFFFUNC_PROTECT = 4, BUFFFUNC_CRAZY = 5, BUFFFUNC_SLEEP = 6,
        BUFFFUNC_CURE = 7, BUFFFUNC_DMG = 8, BUFFFUNC_ADDMP = 9, BUFFFUNC_INVINCIBLE = 10,
        BUFFFUNC_MIRROR_P = 11, BUFFFUNC_MIRROR_M = 12, BUFFFUNC_TAUNT = 13, BUFFFUNC_MULTI_ATTACK = 14,
        BUFFFUNC_LIFELEECH = 15, BUFFFUNC_MANALEECH = 16, BUFFFUNC_ESCAPE_FAIL = 17, BUFFFUNC_STUN = 18,
        BUFFFUNC_IMMUNIT_P = 19, BUFFFUNC_IMMUNIT_M = 20, BUFFFUNC_DEFEND = 21, BUFFFUNC_TYPECOUNT = 22,
        BUFFFUNC_COUNT = 3, MOBTYPE_NORMAL = 1, MOBTYPE_BABY = 2, MOBTYPE_RARE = 3, MOBTYPE_CAPTAIN = 4,
        MOBTYPE_ELITE = 5, MOBTYPE_BOSS = 6, MOBTYPE_VIP = 255, SKILLRANGE_TARGET0 = 0,
        SKILLRANGE_TARGET_ALL = 1, SKILLRANGE_TARGET4 = 2, SKILLRANGE_TARGET6 = 3, SKILLRANGE_TARGET8 = 4,
        SKILLRANGE_TARGET_RAND1 = 5, SKILLRANGE_TARGET_RAND2 = 6, SKILLRANGE_TARGET_RAND3 = 7,
        SKILLRANGE_TARGET_RAND4 = 8, SKILLRANGE_TARGET_RAND5 = 9, SKILLRANGE_TARGET_COLUMN = 10,
        SKILLRANGE_TARGET_ROW = 11, SKILLRANGE_TARGET_ROW1 = 12, SKILLRANGE_ALL = 13, LUA_MSG_C2A = 1,
        LUA_MSG_C2M = 2, LUA_MSG_A2C_PLAYER = 3, LUA_MSG_A2C_TEAM = 4, LUA_MSG_A2C_BATTLE = 5,
        LUA_MSG_A2C_BATTLE_ATTACK = 6, LUA_MSG_A2C_BATTLE_DEFEND = 7, LUA_MSG_A2C_BROADCAST = 8,
        LUA_MSG_A2C_BROADCAST_ALL = 9, LUA_MSG_A2C_BROADCAST_MAP = 10, LUA_MSG_A2M = 11,
        LUA_MSG_A2C_BROADCAST_GUILD = 12, LUA_MSG_A2C_BROADCAST_GUILD_ALL = 13, LUA_MSG_M2C_PLAYER = 14,
        LUA_MSG_M2A = 16, LUA_MSG_M2A_ALL = 17, FUNC_ACTION_ITEM = 1, FUNC_ACTION_ITEM_BATTLE = 2,
        FUNC_ACTION_ITEM_CONDITION_C = 3, FUNC_ACTION_ITEM_CONDITION_LOG = 4,
        FUNC_ACTION_ITEM_CONDITION_S = 5, FUNC_ACTION_A2C_DO_LUA = 6, FUNC_ACTION_BATTLE_BONUS = 7,
        FUNC_ACTION_CLIENT_DO_LUA = 8, FUNC_ACTION_ITEM_ADD_PROMPT_C = 9, FUNC_ACTION_SKILL = 10,
        FUNC_ACTION_SKILL_BATTLE = 11, FUNC_ACTION_SKILL_CONDITION_C = 12,
        FUNC_ACTION_SKILL_CONDITION_LOG = 13, FUNC_ACTION_SKILL_CONDITION_S = 14, FUNC_CLICK_ITEM = 15,
        FUNC_CLICK_SKILL = 16, FUNC_CONDITION_ALL = 0, FUNC_CONDITION_USER = 1, FUNC_CONDITION_TARGET = 2,
        CHARTYPE_PLAYER = 0, CHARTYPE_USER = 1, CHARTYPE_PET = 2, CHARTYPE_NPC = 3, MOVESPEED_STANDARD = 768,
        BATTLE_MAX_BATTLE_ROLE = 30, BATTLE_MAX_BATTLE_ROLE_HALF = 15, FATIGUE_TYPE_NORMAL = 0,
        FATIGUE_TYPE_DE = 1, FATIGUE_TYPE_NO = 2,
    },
    tables = {
        VIPTYPE = {
            VIPTYPE_HP = 0, VIPTYPE_MP = 1, VIPTYPE_DOUBLEEXP_A = 2, VIPTYPE_DOUBLEEXP_B = 3,
            VIPTYPE_DOUBLEEXP_C = 4, VIPTYPE_DOUBLEITEM_A = 5, VIPTYPE_DOUBLEITEM_B = 6,
            VIPTYPE_DOUBLEITEM_C = 7, VIPTYPE_PK = 8, VIPTYPE_EXTRA_INV_ROOM = 9,
            VIPTYPE_EXTRA_BANK_ROOM = 10, VIPTYPE_EXTRA_PET_ROOM = 11, VIPTYPE_EXTRA_SKILL_ROOM = 12,
            VIPTYPE_PET_HP_MP_BUFFER = 13, VIPTYPE_NOT_TO_DIE = 14, VIPTYPE_EXTRA_PET_EXP_A = 15,
            VIPTYPE_EXTRA_PET_EXP_B = 16, VIPTYPE_EXTRA_PET_EXP_C = 17, VIPTYPE_MEET_ENEMY_RATE = 18,
            VIPTYPE_FISHING_EFFICIENCY = 19, VIPTYPE_HERBALISM_EFFICIENCY = 20,
            VIPTYPE_MINING_EFFICIENCY = 21, VIPTYPE_COOKING_EFFICIENCY = 22,
            VIPTYPE_BLACKSMITHING_EFFICIENCY = 23, VIPTYPE_TAILORING_EFFICIENCY = 24,
            VIPTYPE_EXTRA_EQUIP_EFFECT = 25, VIPTYPE_EXTRA_POINT = 26, VIPTYPE_TELEPORT_POINT = 27,
            VIPTYPE_EXTRA_STRENGTH = 28, VIPTYPE_EXTRA_VITALITY = 29, VIPTYPE_EXTRA_AGILITY = 30,
            VIPTYPE_EXTRA_INTELLECT = 31, VIPTYPE_EXTRA_HP_LIMIT = 32, VIPTYPE_EXTRA_MP_LIMIT = 33,
            VIPTYPE_EXTRA_CRITICAL_HIT_RATE = 34, VIPTYPE_EXTRA_VELOCITY = 35, VIPTYPE_MP_GATHER = 36,
        },
        RACE = {
            RACE_HUMAN = 1, RACE_ANIMAL = 2, RACE_VEGETAL = 4, RACE_MACHINE = 8, RACE_ELEMENT = 16,
            RACE_SPECIAL = 32, RACE_COUNT = 6,
        },
        EQUIPTYPE = {
            EQUIP_WEAPON = 7, EQUIP_COUNT = 12,
        },
        ITEMFUNC = {
            FUNC_QUALITY = 61, FUNC_HOLE = 62, FUNC_EMBED_GEM = 63, FUNC_EXTRA_UPGRADE_LUCK = 96,
            FUNC_EXTRA_MAKE_HOLE_LUCK = 97, FUNC_EXTRA_EMBED_LUCK = 98, FUNC_SAFE_UPGRADE = 101,
            FUNC_SAFE_MAKING_HOLE = 107, FUNC_SAFE_EMBEDDING = 108, FUNC_VIP_BREAK_GUARD = 132,
            FUNC_EQUIP_DATAEXT = 1, FUNC_USE_ATK_P = 16, FUNC_USE_ATK_M = 17, FUNC_USE_CURE = 18,
            FUNC_USE_ADDMP = 19, FUNC_USE_ADDRAGE = 20, FUNC_USE_ADDBUFF = 21, FUNC_USE_DISPEL = 22,
            FUNC_USE_REVIVE = 23, FUNC_USE_ADDBUFFSELF = 24, FUNC_USE_SKILL = 25, FUNC_USE_ATK_P_CURHP = 26,
            FUNC_USE_ATK_P_ANTIDEFEND = 27, FUNC_USE_SUMMONMOB = 28, FUNC_USE_ATK = 29, FUNC_USE_TAME = 30,
            FUNC_EXECUTE_LUA = 100, FUNC_EXECUTE_LUA_SKILL = 137, FUNC_BATTLE_DEAD = 150,
            FUNC_BATTLE_DODGE = 151, FUNC_BATTLE_BLOCK = 152, FUNC_BATTLE_MIRROR = 153,
            FUNC_BATTLE_CRTATK = 154, FUNC_BATTLE_COATK = 155, FUNC_BATTLE_CRTATK_M = 159,
            FUNC_BATTLE_ATK_PROTECTOR = 160, FUNC_BATTLE_ATKM_PROTECTOR = 161,
        },
        FUNCAFFECTMODE = {
            FUNCAFFECTMODE_INC_ABS = 0, FUNCAFFECTMODE_INC_PERCENT = 1, FUNCAFFECTMODE_DEC_ABS = 2,
            FUNCAFFECTMODE_DEC_PERCENT = 3,
        },
        CONDITION = {
            CONDITION_STR = 14, CONDITION_VIT = 15, CONDITION_INT = 16, CONDITION_AGI = 17,
            CONDITION_LEVEL = 1, CONDITION_JOB = 2, CONDITION_SEX = 3,
        },
        PLAYER_PROPERTY = {
            PRO_STR = 0, PRO_VIT = 1, PRO_AGI = 2, PRO_INT = 3, PRO_STA = 4, PRO_ATK = 5, PRO_DEF = 6,
            PRO_MATK = 7, PRO_MDEF = 8, PRO_VEL = 9, PRO_HIT = 10, PRO_DODGE = 11, PRO_CSTRIKE = 12,
            PRO_CRTATK = 13, PRO_BLOCK = 14, PRO_POINT = 15, PRO_DB_STR = 16, PRO_DB_VIT = 17,
            PRO_DB_AGI = 18, PRO_DB_STA = 19, PRO_DB_INT = 20, PRO_LVL = 21, PRO_EXP = 22, PRO_HP = 23,
            PRO_MP = 24, PRO_HPMAX = 25, PRO_MPMAX = 26, PRO_ATKTYPE = 27, PRO_DEFTYPE = 28, PRO_COATK = 29,
            PRO_LUCK = 30, PRO_RAGE = 31, PRO_RACE = 32, PRO_FULL = 33, PRO_FAITH = 34, PRO_EX_DMG_P = 35,
            PRO_EX_DMG_M = 36, PRO_EX_CURE = 37, PRO_SF_DMG_P = 38, PRO_SF_DMG_M = 39, PRO_SF_CURE = 40,
            PRO_TITLE = 41, PRO_JOB = 42, PRO_REBIRTH = 43, PRO_L3_DMG_P = 44, PRO_WEAPONTYPE = 45,
            PRO_MOVESPEED = 46, PRO_REGENHP = 63, PRO_REGENMP = 64, PRO_REGENRAGE = 65,
        },
        BUFFTYPE = {
            BUFFTYPE_SELF = 0, BUFFTYPE_OFFENCE = 1, BUFFTYPE_DEFENCE = 2, BUFFTYPE_DEBUFF = 3,
            BUFFTYPE_CONTROL = 4, BUFFTYPE_AURA1 = 5, BUFFTYPE_AURA2 = 6, BUFFTYPE_DMG = 7,
            BUFFTYPE_COUNT = 8,
        },
        SKILLCOMMON = {
            SKILLCOMMON_NONE = 0, SKILLCOMMON_MELEE = 1, SKILLCOMMON_RANGE = 2, SKILLCOMMON_DEFENCE = 3,
            SKILLCOMMON_PROTECT = 4, SKILLCOMMON_SUMMONPET = 5, SKILLCOMMON_CALLBACKPET = 6,
            SKILLCOMMON_ESCAPE = 7, SKILLCOMMON_ITEM = 8, SKILLCOMMON_TAMEPET = 9,
            SKILLCOMMON_AUTOREVIVE = 10, SKILLCOMMON_COUNT = 11,
        },
        MOBTALKCONDITION = {
            MOBTALKCONDITION_ATKSTART = 0, MOBTALKCONDITION_ATKESC = 1, MOBTALKCONDITION_ATKCO = 2,
            MOBTALKCONDITION_ATKCRT = 3, MOBTALKCONDITION_ATKTARGETDEAD = 4, MOBTALKCONDITION_DEFSTART = 5,
            MOBTALKCONDITION_DEFHP25 = 6, MOBTALKCONDITION_DEFCOUNTER = 7,
        },
        SKILLTYPE = {
            SKILLTYPE_BUFF = 0, SKILLTYPE_CURE = 1, SKILLTYPE_DEBUFF = 2, SKILLTYPE_ATTACK_MELEE = 3,
            SKILLTYPE_ATTACK_RANGE = 4, SKILLTYPE_SUMMON = 5, SKILLTYPE_REVIVE = 6,
        },
        PROFESSION_TYPE = {
            GATHER_SKILL_MINE = 101, GATHER_SKILL_HERB = 104, GATHER_SKILL_FISH = 107,
            GATHER_SKILL_WOOD = 102, GATHER_SKILL_HUNT = 106, MANUFACTURE_SKILL_WEAPON = 201,
            MANUFACTURE_SKILL_ARMOR = 204, MANUFACTURE_SKILL_CONSUME = 210, MANUFACTURE_SKILL_ORNAMENT = 209,
            MANUFACTURE_SKILL_TOY = 207, MANUFACTURE_SKILL_SILK = 206, MANUFACTURE_SKILL_ELECTRICITY = 208,
            MANUFACTURE_SKILL_DISENCHANT = 212,
        },
        CHATTYPE = {
            CHAT_CUR_MAP = 12, CHAT_TEAM = 3, CHAT_GUILD = 4, CHAT_GM_BROADCAST = 11, CHAT_GAMEMANAGER = 7,
            CHAT_HELP = 13, CHAT_SYSTEM = 8, CHAT_NORMAL = 0, CHAT_PLAYER = 1, CHAT_PLAYER_FEEDBACK = 2,
            CHAT_PUBLIC = 5, ERROR_TARGET_OFFLINE = 9,
        },
        NMSGTYPE = {
            GML2C_PLAYER_LOGIN_GUARD_PWD = 935, GMC2L_GUARD_PWD_RESULT = 936, GML2C_WRONG_GUARD_PWD = 937,
        },
        CLIENT_CUSTOM_EVENT = {
            CLIENTEVENT_1ST_TIME_ENTERGAME = 0, CLIENTEVENT_QUEST = 1, CLIENTEVENT_LEVELUP = 2,
            CLIENTEVENT_LEARNSKILL = 3, CLIENTEVENT_PROFESSION = 4, CLIENTEVENT_ADD_MOBCARD = 5,
            CLIENTEVENT_ADD_TITLE = 6, CLIENTEVENT_LEAVE_GAME = 7, CLIENTEVENT_FRIEND_LIST = 8,
            CLIENTEVENT_ENTER_GAME = 9, CUSTOMEVENT_USERMOVE = 16, CUSTOMEVENT_ADD_ITEM = 17,
            CUSTOMEVENT_STALL = 18, CUSTOMEVENT_CANCEL_STALL = 19, CUSTOMEVENT_ENTER_BATTLEFIELD = 20,
            CUSTOMEVENT_LEAVE_BATTLEFIELD = 21, CUSTOMEVENT_USERSTOPMOVE = 22,
            CUSTOMEVENT_SET_CLICKMOVING = 23, CUSTOMEVENT_WINDOW_RESIZE = 24, CUSTOMEVENT_FRIEND_DELETE = 25,
            CUSTOMEVENT_PLAYER_INVISIBLE = 26, CUSTOMEVENT_PLAYER_VISIBLE = 27,
            CUSTOMEVENT_PLAYER_GUILD_DATA = 28, CUSTOMEVENT_NPC_APPEAR = 29,
            CUSTOMEVENT_UPDATE_SPEEDBAR = 30, CUSTOMEVENT_TELEPORT_OK = 31, CUSTOMEVENT_SHOW_MSGBOX = 32,
            CUSTOMEVENT_ADD_PET = 33, CUSTOMEVENT_DEL_PET = 34, CUSTOMEVENT_BATTLE_ROUND_BIGIN = 35,
            CUSTOMEVENT_BATTLE_ROUND_END = 36, CUSTOMEVENT_BATTLE_ROUND_PLAYBACK = 37,
            CUSTOMEVENT_FRIEND_ADD = 38,
        },
        GUIEVENT = {
            GUIEVENT_MOUSEON = 1, GUIEVENT_MOUSELEAVE = 2, GUIEVENT_MOUSECLICK = 3,
            GUIEVENT_MOUSERIGHTCLICK = 4, GUIEVENT_MOUSEDOUBLECLICK = 5, GUIEVENT_MOUSEDRAG = 6,
            GUIEVENT_MOUSEDRAG_BEGIN = 7, GUIEVENT_MOUSEDRAG_END = 8, GUIEVENT_HYPERTEXT = 9,
            GUIEVENT_MOUSERIGHTDOWN = 10, GUIEVENT_MOUSELEFTDOWN = 11, GUIEVENT_DESTROYDATA = 12,
            GUIEVENT_WINDOWZCHANGE = 13, GUIEVENT_SCROLL = 14, GUIEVENT_SELECTCHANGE = 15,
        },
        COMPOSITE_MODE = {
            MODE_EQUIP_QULITY = 0, MODE_EQUIP_HOLE = 1, MODE_EQUIP_GEM = 2,
        },
        MOUSECONTROLTYPE = {
            MOUSEOPERATIONTYPE_MOUSEON = 0, MOUSEOPERATIONTYPE_MOUSECLICK = 1,
        },
        MOUSESTATUSTYPE = {
            MOUSESTATUSTYPE_MOUSECLICK_PLAYER = 0, MOUSESTATUSTYPE_MOUSECLICK_USER = 1,
            MOUSESTATUSTYPE_MOUSECLICK_PET = 2, MOUSESTATUSTYPE_MOUSECLICK_NPC = 3,
            MOUSESTATUSTYPE_MOUSECLICK_DLGITEM = 4, MOUSESTATUSTYPE_MOUSECLICK_DLGPET = 5,
            MOUSESTATUSTYPE_MOUSECLICK_DLGEQUIP = 6, MOUSESTATUSTYPE_MOUSECLICK_DLGSKILL = 7,
            MOUSESTATUSTYPE_MOUSECLICK_DLGPORTRAITUSER = 8, MOUSESTATUSTYPE_MOUSECLICK_DLGPORTRAITPET = 9,
            MOUSESTATUSTYPE_MOUSECLICK_BATTLEPLAYER = 10, MOUSESTATUSTYPE_MOUSECLICK_BATTLEPET = 11,
            MOUSESTATUSTYPE_MOUSECLICK_BATTLEMONSTER = 12, MOUSESTATUSTYPE_MOUSEON_CHAR = 13,
        },
        BATTLECHAR = {
            BATTLECHAR_MOB = 0, BATTLECHAR_PLAYER = 1, BATTLECHAR_PET = 2,
        },
        ITEMTYPE = {
            ITEM_HELM = 1, ITEM_MASK = 2, ITEM_BODY = 4, ITEM_HAND = 8, ITEM_FOOT = 16, ITEM_LEG = 32,
            ITEM_BACK = 64, ITEM_NECKLACE = 128, ITEM_RING = 256, ITEM_WEAPON = 512, ITEM_OFFHAND = 1024,
            ITEM_RIDE = 2048,
        },
        MOUSEOPERATION = {
            MOUSEOPERATION_NONE = 0, MOUSEOPERATION_REQUEST2JOINTEAM = 1,
            MOUSEOPERATION_REQUESTTRADEPLAYER = 2, MOUSEOPERATION_TRADEPLAYER = 3,
            MOUSEOPERATION_GUILDINVITE = 4, MOUSEOPERATION_PK = 5, MOUSEOPERATION_USERADDFRIEND = 6,
            MOUSEOPERATION_USERADDTEACHER = 7, MOUSEOPERATION_GIVE = 8, MOUSEOPERATION_GIVEPET = 9,
            MOUSEOPERATION_TEACHSKILL = 10, MOUSEOPERATION_USESKILL = 11, MOUSEOPERATION_FIX = 12,
            MOUSEOPERATION_ENCHANT = 13, MOUSEOPERATION_FIX_USE_ITEM = 14, MOUSEOPERATION_USE_ITEM = 15,
            MOUSEOPERATION_DUEL = 16, MOUSEOPERATION_USE_ITEM_IN_BATTLE = 17,
            MOUSEOPERATION_BATTLE_AUDIENCE = 18, MOUSEOPERATION_OPEN_STALL = 19,
            MOUSEOPERATION_DUELVERBAL = 20, MOUSEOPERATION_PKVERBAL = 21, MOUSEOPERATION_COUNT = 22,
        },
        CURSORTYPE = {
            CURSORTYPE_COUNT = 35,
        },
        BATTLETYPE = {
            BATTLETYPE_PVE = 0, BATTLETYPE_QUEST = 1, BATTLETYPE_PVP = 2, BATTLETYPE_GUILDWAR = 3,
            BATTLETYPE_DUEL = 4, BATTLETYPE_NPC = 5, BATTLETYPE_GM = 6, BATTLETYPE_LUA = 7,
            BATTLETYPE_DUELVERBAL = 8, BATTLETYPE_PVPVERBAL = 9,
        },
    },
    -- Classes: base, properties with their access ('ro' or 'rw'), member
    -- functions with the kinds of their parameters ('n' number, 's' text,
    -- 'b' boolean; '' none). A class of a step that has not registered yet
    -- names that step.
    classes = {
        GUI_dot = { props = {}, methods = {} },
        ManufactureRecipe = { props = {}, methods = {} },
        CharFormulaParam = { props = 'CharFormulaParam', methods = {} },
        LuaBufferFuncData = { props = { _nFunc = 'ro', _nValue = 'ro' }, methods = {} },
        FriendCard = { props = { nDBID = 'ro', sName = 'ro', cJob = 'ro', cLvl = 'ro', wMapID = 'ro' }, methods = {} },
        FriendInfo = { props = { bOnline = 'ro', friendCard = 'ro' }, methods = {} },
        LuaBufferData = { props = { _nIndex = 'rw', _nID = 'rw', _nTime = 'rw' }, methods = {} },
        ISkillDB = { props = {}, methods = { getSkillInfo = 'nn' } },
        SkillData_Ver0 = { props = { _cPos = 'rw', _cLevel = 'rw', _wSkillID = 'rw' }, methods = {} },
        SkillData = { base = 'SkillData_Ver0', props = { _wEnchantSkillID = 'rw', _wRate = 'rw' }, methods = {} },
        SkillInfo = {
            props = { _wID = 'rw', _cLevel = 'rw', _wNeedTarget = 'rw', _cType = 'rw', _nSpeed = 'rw', _wUseMP = 'rw',
                      _wUseRage = 'rw', _nUseItem = 'rw', _sName = 'ro' },
            methods = { GetSkillFunc1 = '', GetSkillFunc2 = '', GetSkillFunc3 = '', GetSkillFunc = 'n',
                        GetSkillValueX = 'n', GetSkillValueY = 'n', checkSkillProperty = 'n',
                        checkNeedTargetType = 'n' },
        },
        ExtData = { props = { _nHPMax = 'ro', _nMPMax = 'ro', _wStr = 'rw', _wVit = 'rw', _wAgi = 'rw', _wInt = 'rw' },
                    methods = {}, constructible = true },
        MPID = { props = { _Key = 'ro', _Index = 'ro' }, methods = {}, meta = { '__eq', '__tostring' } },
        PlayerData = {
            props = { nDBID = 'ro', cSex = 'ro', cJob = 'rw', Level = 'rw', wAddPoint = 'rw', dwExp = 'rw', dwGold = 'rw',
                      dwDeposit = 'rw', nGuildDBID = 'ro', nReputation = 'rw', wStr = 'rw', wVit = 'rw', wAgi = 'rw',
                      wInt = 'rw', nHP = 'rw', nMP = 'rw', wSta = 'rw', MapID = 'ro', nAccountLV = 'ro', cTitle = 'ro',
                      nTheme_ID = 'rw', nTheme_Hard = 'rw', bFatigue = 'ro', nRebirthTime = 'rw' },
            methods = { sName = '' },
            meta = { '__tostring' },
        },
        PetData_Ver0 = {
            props = { _cPos = 'ro', _nMobID = 'ro', _cLevel = 'rw', _nExp = 'rw', _wFaith = 'ro', _nHP = 'rw', _nMP = 'rw',
                      _wStr = 'rw', _wVit = 'rw', _wAgi = 'rw', _wInt = 'rw', _wStrRate = 'rw', _wVitRate = 'rw',
                      _wAgiRate = 'rw', _wIntRate = 'rw', _wAddPoint = 'rw', _cSkillMax = 'rw' },
            methods = { getName = '', getLearnedSkillID = 'n', getLearnedSkillLevel = 'n' },
        },
        PetData = { base = 'PetData_Ver0', props = { _nRebirth = 'rw', _bFromLv1 = 'rw' }, methods = {} },
        PetStallInfo = { base = 'PetData', props = { _nPrice = 'ro', _cIndex = 'ro' }, methods = {} },
        MobExtInfo = { props = { ID = 'ro', SubID = 'ro', AI = 'ro' }, methods = {} },
        MobBaseInfo = {
            props = { ID = 'ro', Type = 'ro', Race = 'ro', Job = 'ro', AtkType = 'ro', DefType = 'ro', StrBase = 'ro',
                      VitBase = 'ro', AgiBase = 'ro', StaBase = 'ro', IntBase = 'ro', StrRateMob = 'ro',
                      VitRateMob = 'ro', AgiRateMob = 'ro', StaRateMob = 'ro', IntRateMob = 'ro',
                      _wStrRatePetMin = 'ro', _wVitRatePetMin = 'ro', _wAgiRatePetMin = 'ro', _wStaRatePetMin = 'ro',
                      _wIntRatePetMin = 'ro', _wStrRatePetMax = 'ro', _wVitRatePetMax = 'ro', _wAgiRatePetMax = 'ro',
                      _wStaRatePetMax = 'ro', _wIntRatePetMax = 'ro', _cTitle = 'ro' },
            methods = { Name = '' },
        },
        Profession = { props = { nExp = 'ro', nExpUpperLimit = 'ro' }, methods = {} },
        BuffInfo = {
            props = { _nID = 'ro', _cType = 'ro', _cLevel = 'ro', _cStackMax = 'ro' },
            methods = { getFunc = 'n', getValueX = 'n', getValueY = 'n' },
        },
        TitleInfo = { props = {}, methods = { GetTitleInfoFunc = 'n', GetTitleInfoValueX = 'n', GetTitleInfoValueY = 'n' } },
        GuildMemberData = {
            props = { nDBID = 'rw', nContribute = 'rw', cRank = 'rw', cJob = 'ro', wLvl = 'ro', wMapID = 'ro',
                      cOnline = 'ro' },
            methods = { sName = '' },
        },
        GuildData = {
            props = { nDBID = 'ro', nChairmanDBID = 'ro', nRP = 'rw' },
            methods = { sName = '', sAnnouce = '', getTenet = '', setTenet = 's', getRankName = 'n' },
        },
        ItemInfoClient = {
            base = 'ItemInfoBase',
            props = { sName = 'ro', sDesc = 'ro', wIcon = 'ro', wSoundPick = 'ro', wShow = 'ro' },
            methods = { isTrade = '' },
        },
        BuffInfoClient = {
            base = 'BuffInfo',
            props = { _nIcon = 'ro', _nFx_Init_Pos = 'ro', _nFx_Hold_Pos = 'ro', _sName = 'ro', _sDesc = 'ro',
                      _sFx_Init = 'ro', _sFx_Hold = 'ro', _sSound_Init = 'ro' },
            methods = {},
        },
        ManufactureRecipeClient = {
            base = 'ManufactureRecipe', props = { _nIconID1 = 'ro', _nIconID2 = 'ro' }, methods = {},
        },
        SkillInfoClient = { base = 'SkillInfo', props = {}, methods = {} },
        SpeedBarInfo = { props = { _wSkillId = 'rw', _cSkillLvl = 'rw' }, methods = {} },
        ActionBarInfo = {
            base = 'SpeedBarInfo', props = { _cSkillMaxLvl = 'rw' },
            methods = { Validate = false, GetIcon = '', Prompt = false, Use = false, UpdateToCell = false,
                        UpdateToSpeedBar = false },
        },
        l3Image = { props = {}, methods = {} },
        CGame = {
            props = {},
            methods = { NPCContact = false, LookupNpcByDbID = 'n', GetNPCInfo = 'n', OpenPetDlg = false,
                        OpenItemDlg = false, SetMouseOperation = false, getMouseOperation = '',
                        ChangeAmbient = false, GetNlevelconfig = '' },
        },
        -- Characters are checked by class only (no character is made here).
        ClientNPC = { step = 'client characters', classOnly = true, base = 'ClientChar', props = {}, methods = {} },
        ClientPet = { step = 'client characters', classOnly = true, base = 'ClientChar', props = {}, methods = {} },
        ClientNPCData = { props = { MPID = 'ro', iPosX = 'ro', iPosZ = 'ro' }, methods = { sName = '' } },
        ClientPetData = { step = 'ClientPetData', props = {}, methods = {} },
        CClientTeam = { step = 'team', props = {}, methods = {} },
        -- The log-server link: its report builders are only looked up
        -- (calling one queues a record).
        NetIOToLog = {
            props = {},
            methods = { SendGuildWarResultLog = false, SendGuildWarTurnOnLog = false, SendGuildWarTurnOffLog = false,
                        SendRoleContributeChangeLog = false, SendRoleRpChangeLog = false,
                        SendGuildRpChangeLog = false, SendHomePayByItem = false, SendEnchantItemProcessLog = false,
                        SendEnchantItemOverMaxLog = false, SendEnchantMapTeleportLog = false,
                        SendRoleUseRpChangeLog = false, SendRoleContributeChangeRPLog = false,
                        SendRoleTradeByContributeLog = false },
        },
        COnePeriod = {
            props = {},
            methods = { inPeriod = 'nn', getOpen = '', getStartTime = '', getEndTime = '' },
        },
        CSmsPeriod = {
            props = {},
            methods = { timeOKToSendSMS = 'nn', getID = '', setAllowAllTime = '', isAllowAllTime = '', Period = 'n',
                        setOpen = 'nb', setStartTime = 'nn', setEndTime = 'nn' },
        },
        SMSPersonalInfo = {
            props = {},
            methods = { getID = '', getRoleID = '', getArea = '', setArea = 'n', getPhoneNumber = '',
                        setPhoneNumber = 's', getSelfIntroduce = '', setSelfIntroduce = 's', setOpenSMS = 'b',
                        getOpenSMS = '' },
        },
        CSmsTemplate = {
            props = {},
            methods = { getID = '', getName = '', setName = 's', setContent = 's', getContent = '' },
        },
        CSmsInfoToFriend = { props = { _personalInfo = 'rw', _smsPeriod = 'rw' }, methods = {} },
        CSmsSetup = {
            props = { _smsInfoToFriend = 'rw' },
            methods = { getSmsTemplate = 'n', inBlacklist = 'n', addToBlacklist = 'n', delFromBlacklist = 'n',
                        setTemplate = 'nbs' },
        },
    },
    -- Global functions with the kinds of their parameters; the ones marked
    -- false are only looked up (calling them changes the program's state).
    functions = {
        GetCharParam = false, OperateAnd = 'nn', HighUint32 = 'n', LowUint32 = 'n', ShiftRight = 'nn',
        ShiftLeft = 'nn', MakeUint32 = 'nn', luaBitOr = 'nn', luaBitAnd = 'nn', CalcAffectByPercentAbs = 'nnn',
        CalcAffectByMode = 'nnn', SMWholeRunTime = '', SetGCCollectTime = false,
        SetFatigueTime_DE = false, SetFatigueTime_NO = false, SetFatigueCallNormal = false,
        SetFatigueCallDE = false, SetFatigueCallNO = false,
        GetSkillInfo = 'nn', GetClientSkill = 'n', SetSelectCamera = false, ChangeLook = false,
    },
    -- The scripts' free functions by the step, library group or dialog
    -- class that registers them (the names of those not registered yet are
    -- reported apart); all are only looked up.
    libraries = {
        ['game free functions'] = {
            'GetGame', 'GetUser', 'PlayerGetMPID_Key', 'PlayerGetMPID_Index', 'IsBattling', 'LookupPlayer',
            'LookupPlayerByDBID', 'LookupPlayerByName', 'MoveTo', 'isMobGenGrid', 'GetMapNameByID',
            'GetCurServerIndex', 'GetAccount', 'GetRoleName', 'getTime', 'getWindowWidth', 'getWindowHeight',
            'setCameraPerspective', 'setCustomCursor', 'l3Kernel_LoadResource', 'getDirGui', 'getDirConfig',
            'AddCartoon', 'GetString', 'ShowHint', 'ShowHintDirect', 'ShowFixHintDirect', 'ShowChatLog',
            'AddTalk', 'FindChatKeyword', 'SendChat', 'SendGuardPwdResult', 'MsgBox', 'getJobString',
            'getProfessionName', 'Time2String', 'GetItemInfoClient', 'getItemInfo', 'getItemInfoByGemId',
            'getItemIconIDByItemID', 'isEquipItem', 'isStackable', 'createItemPromptBase', 'createItemPrompt',
            'getMobBaseInfo', 'getMobIconIDByMobID', 'playEffect', 'DelEffect', 'playSoundByName',
            'playSoundByID', 'GetSmsTemplateCount', 'GetSmsSetup', 'SendSms', 'SmsSetArea', 'SmsSetPhoneNumber',
            'SmsSetSelfIntroduce', 'SmsSetOpenSMS', 'SmsSetAllowAllTime', 'SmsSetOpen', 'SmsSetStartTime',
            'SmsSetEndTime', 'SmsAddToBlacklist', 'SmsDelFromBlacklist', 'SmsSetTemplate', 'Msg_Send',
        },
        ['small map'] = { 'getDlgMap', 'getDlgSmallMap' },
        ['inventory functions'] = {
            'getInvItem', 'setInvItemIsLock', 'GetItemCount', 'GetItemUseCount', 'updataEquipData',
            'GetShowSmsHint', 'SetShowSmsHint',
        },
        ['equipment comparison functions'] = { 'showCompareEquipPrompt' },
        ['chat functions'] = { 'ShowChatFace' },
        ['composite box functions'] = { 'isHaveFunc', 'calcCompositeGold', 'modeCheck', 'checkEquipMatch' },
        ['skill records'] = { 'getBuffInfoFromC', 'SetEnchantSkill', 'ClearEnchantSkill' },
        ['CDlgManufacture'] = { 'SetManufactureShow', 'SetManufactureStop' },
        ['free functions'] = { 'delCompleteTask' },
        ['social functions'] = {
            'GetPopMenuTargetPlayer', 'luaUpdateTeamInfor', 'GetFriendCount', 'GetFriendDBIDByIndex',
            'GetFriendNameByIndex', 'GetFriendNameByDBID', 'GetFriendMapIDByIndex', 'GetFriendList',
            'GetSmsInfoToFriendByIndex',
        },
        ['mail functions'] = { 'SetRateOfSendingItem', 'SetRateOfSendingPet' },
        ['guild functions'] = { 'GetGuildPlayerList', 'setGuildCreatLv', 'setGuildCreatMoney' },
        ['home functions'] = {
            'checkShowHomeDebt', 'getHomeDormPayItemId', 'setHomeDormPayItemId', 'getHomeApartmentItemId',
            'setHomeApartmentItemId',
        },
        ['forum functions'] = { 'openBBS', 'registerBBS', 'colseBBS' },
    },
}

-- The character-parameter record: twelve groups of six read-only values.
do
    local props = {}
    for _, group in ipairs({ 'HP', 'MP', 'Atk', 'Def', 'MAtk', 'MDef', 'Vel', 'Dod', 'Hit', 'Crt', 'Blk', 'Cst' }) do
        for _, suffix in ipairs({ 'Base', 'StrFactor', 'VitFactor', 'AgiFactor', 'IntFactor', 'LvlFactor' }) do
            props[group .. suffix] = 'ro'
        end
    end
    GameNames.expected.classes.CharFormulaParam.props = props
end

local function sorted(t)
    local keys = {}
    for k in pairs(t) do keys[#keys + 1] = k end
    table.sort(keys)
    return keys
end

local defaults = { n = 0, s = '', b = false }

local function arguments(kinds)
    local out = {}
    for i = 1, #kinds do out[i] = defaults[kinds:sub(i, i)] end
    return out
end

-- A call with the right number of arguments works; one more is refused.
local function checkArity(problems, what, call, kinds)
    local args = arguments(kinds)
    local ok, err = pcall(call, unpack(args))
    if not ok then
        problems[#problems + 1] = what .. ' refuses ' .. #args .. ' arguments: ' .. tostring(err)
        return
    end
    args[#args + 1] = 0
    if pcall(call, unpack(args)) then
        problems[#problems + 1] = what .. ' takes ' .. #args .. ' arguments'
    end
end

local function checkClass(problems, name, wanted, object)
    local class = rawget(_G, name)
    if type(class) ~= 'table' and type(class) ~= 'userdata' then
        problems[#problems + 1] = 'class ' .. name .. ' missing'
        return
    end
    if wanted.classOnly then
        if wanted.base ~= nil and rawget(_G, wanted.base) == nil then
            problems[#problems + 1] = name .. ': base ' .. wanted.base .. ' missing'
        end
        return
    end
    if object == nil then
        problems[#problems + 1] = 'class ' .. name .. ': no object to check'
        return
    end
    for _, prop in ipairs(sorted(wanted.props)) do
        local access = wanted.props[prop]
        local ok, value = pcall(function() return object[prop] end)
        if not ok or value == nil then
            problems[#problems + 1] = name .. '.' .. prop .. ' missing'
        else
            local written, err = pcall(function() object[prop] = value end)
            if access == 'rw' and not written then
                problems[#problems + 1] = name .. '.' .. prop .. ' not writable: ' .. tostring(err)
            elseif access == 'ro' and (written or not tostring(err):find('read%-only')) then
                problems[#problems + 1] = name .. '.' .. prop .. ' writable'
            end
        end
    end
    for _, method in ipairs(sorted(wanted.methods)) do
        local ok, f = pcall(function() return object[method] end)
        if not ok or type(f) ~= 'function' then
            problems[#problems + 1] = name .. ':' .. method .. ' missing'
        elseif wanted.methods[method] then
            checkArity(problems, name .. ':' .. method, function(...) return f(object, ...) end, wanted.methods[method])
        end
    end
    for _, meta in ipairs(wanted.meta or {}) do
        local mt = getmetatable(object)
        if mt == nil or mt[meta] == nil then problems[#problems + 1] = name .. ' ' .. meta .. ' missing' end
    end
    if wanted.base ~= nil then
        -- An object of the class answers every member its base defines.
        local base = GameNames.expected.classes[wanted.base]
        if rawget(_G, wanted.base) == nil then
            problems[#problems + 1] = name .. ': base ' .. wanted.base .. ' missing'
        elseif base ~= nil then
            for _, method in ipairs(sorted(base.methods)) do
                if type(object[method]) ~= 'function' then
                    problems[#problems + 1] = name .. ' lacks ' .. wanted.base .. ':' .. method
                end
            end
        end
    end
    if wanted.constructible and not pcall(class) then
        problems[#problems + 1] = name .. ' cannot be made'
    end
end

function GameNames.check(instances, pending)
    local e = GameNames.expected
    local problems = {}
    local waiting = {}
    for _, step in ipairs(pending or {}) do waiting[step] = true end
    for _, name in ipairs(sorted(e.globals)) do
        local value = rawget(_G, name)
        if value ~= e.globals[name] then
            problems[#problems + 1] = name .. ' is ' .. tostring(value) .. ', not ' .. e.globals[name]
        end
    end
    for _, name in ipairs(sorted(e.tables)) do
        local fields = e.tables[name]
        local t = rawget(_G, name)
        if type(t) ~= 'table' then
            problems[#problems + 1] = 'table ' .. name .. ' missing'
        else
            for _, field in ipairs(sorted(fields)) do
                if t[field] ~= fields[field] then
                    problems[#problems + 1] = name .. '.' .. field .. ' is ' .. tostring(t[field]) .. ', not ' ..
                                              fields[field]
                end
                -- A field is no global unless it is listed as one too.
                if e.globals[field] == nil and rawget(_G, field) ~= nil then
                    problems[#problems + 1] = field .. ' is a global'
                end
            end
            for field in pairs(t) do
                if fields[field] == nil then problems[#problems + 1] = name .. '.' .. tostring(field) .. ' is extra' end
            end
        end
    end
    -- No LUA_MSG constant has the value 15.
    for name, value in pairs(_G) do
        if type(name) == 'string' and name:find('^LUA_MSG_') and value == 15 then
            problems[#problems + 1] = name .. ' is 15'
        end
    end
    for _, name in ipairs(sorted(e.classes)) do
        local wanted = e.classes[name]
        if wanted.step == nil or not waiting[wanted.step] then checkClass(problems, name, wanted, instances[name]) end
    end
    for _, name in ipairs(sorted(e.functions)) do
        local f = rawget(_G, name)
        if type(f) ~= 'function' then
            problems[#problems + 1] = 'function ' .. name .. ' missing'
        elseif e.functions[name] then
            checkArity(problems, name, f, e.functions[name])
        end
    end
    local missing, byLibrary = GameNames.checkLibraries(pending)
    for _, problem in ipairs(missing) do problems[#problems + 1] = problem end
    GameNames.missingByLibrary = byLibrary
    return problems, pending or {}
end

-- The free functions by library group: a missing name of a registered
-- group is a problem; those of groups not registered yet (pending) are
-- listed as "<group>: <name>".
function GameNames.checkLibraries(pending)
    local waiting = {}
    for _, step in ipairs(pending or {}) do waiting[step] = true end
    local problems, byLibrary = {}, {}
    local libraries = GameNames.expected.libraries
    for _, library in ipairs(sorted(libraries)) do
        for _, name in ipairs(libraries[library]) do
            if type(rawget(_G, name)) ~= 'function' then
                if waiting[library] then
                    byLibrary[#byLibrary + 1] = library .. ': ' .. name
                else
                    problems[#problems + 1] = 'function ' .. name .. ' missing'
                end
            end
        end
    end
    return problems, byLibrary
end
