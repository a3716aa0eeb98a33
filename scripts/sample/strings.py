"""The sample world's string table and resource tables, on the download site:

  site/config/stringres.xml          every text the client shows, by key
                                     (written in UTF-8 here, stored as code
                                     page 936)
  site/config/title.xml              title names
  site/config/marriagetitle.xml      marriage titles with their notes
  site/config/filterChatKeyword.xml  words refused in chat
  site/config/filterNameKeyword.xml  words refused in names and the
                                     character ranges names may use
  site/config/texiao.xml             the named visual effects
  site/config/icon.xml               icon rectangles and the mouse cursors
  site/skin/image/icon/*.png         the icon sheet and the lock marks
  site/skin/image/cursor/*.png       cursor images
  site/config/soundres.xml           sound effects by id and the music lists
  site/sound/*.wav                   short tones for the sounds and music"""
import math
import struct
import zlib

# (key, text, flag, colour or None). Flag bits: 1 keeps the text out of the
# chat log, 2 shows it on the hint line, 4 in a message box. Colours are the
# signed decimal of 0xAARRGGBB.
STRINGS = [
    ("STRING_OK", "确定", 0, None),
    ("STRING_CANCEL", "取消", 0, None),
    ("STRING_ACCEPT", "接受", 0, None),
    ("STRING_REFUSE", "拒绝", 0, None),
    ("STRING_WILL", "愿意", 0, None),
    ("STRING_UNWILL", "不愿意", 0, None),
    ("CLIENT_VERSION", "风之谷 0.1", 1, None),
    ("EXIT_GAME", "确定要退出游戏吗？", 1, None),
    ("SCREEN_SHOT_OK", "截图已保存到 %s", 2, None),
    ("SCREEN_SHOT_FAIL", "截图保存失败", 2, -65536),
    ("LOGIN_WAIT", "正在登录，请稍候……", 1, None),
    ("LOGIN_REGISTER_URL", "https://example.invalid/register", 1, None),
    ("LOGIN_BACKPASS_URL", "https://example.invalid/password", 1, None),
    ("ERROR_CONNECT", "无法连接服务器，请稍后再试。", 5, None),
    ("ERROR_IDPWD_EMPTY", "请输入帐号和密码。", 5, None),
    ("ERROR_ROLEFULL", "角色数量已满。", 5, None),
    ("ERROR_SELECT2GAME", "进入游戏失败。", 5, None),
    ("ERROR_KICKED", "你已被踢出游戏。", 5, None),
    ("ERROR_LOGIN2ND", "帐号已在别处登录。", 5, None),
    ("ERROR_SELCHAR", "选择角色失败。", 5, None),
    ("ERROR_SELCHAR_ONLINE", "该角色已在线。", 5, None),
    ("SELECT_NOROLE", "你还没有角色，请先创建一个。", 5, None),
    ("FATIGUE_SELECT_LOG", "你已连续游戏一小时。", 2, None),
    ("FATIGUE_SELECT_LOG1", "你已连续游戏三小时，请注意休息。", 2, None),
    ("NOERROR", "成功", 1, None),
    ("ITEM_FULL", "背包已满。", 2, None),
    ("PET_FULL", "宠物栏已满。", 2, None),
    ("STRING_ENCHANT_SUCCESS", "附魔成功！", 2, -256),
    ("TEAM_OTHERJOIN", "%s 加入了队伍。", 2, None),
    ("INVALID_CHAR_IN_NAME", " %'\"\\<>&", 1, None),
    ("STRING_VALID", "名字中含有非法字符。", 1, None),
    ("CHAT_FIND_KEYWORD", "聊天内容含有不文明用语。", 1, None),
    ("NEW_NAME_FIND_KEYWORD", "名字含有不允许的词语。", 1, None),
    ("NAME_NULL", "无", 0, None),
    ("STRING_DAY", "天", 0, None),
    ("STRING_HOUR", "小时", 0, None),
    ("STRING_MINUTE", "分", 0, None),
    ("STRING_SECOND", "秒", 0, None),
    ("STRING_SEX_MALE", "男", 0, None),
    ("STRING_SEX_FEMALE", "女", 0, None),
    ("STRING_STAR0", "☆☆☆☆", 0, None),
    ("STRING_STAR1", "★☆☆☆", 0, None),
    ("STRING_STAR2", "★★☆☆", 0, None),
    ("STRING_STAR3", "★★★☆", 0, None),
    ("STRING_STAR4", "★★★★", 0, None),
    ("STRING_NPC_WEAPON", "武器店", 0, None),
    ("STRING_NPC_ARMOR", "防具店", 0, None),
    ("STRING_NPC_CONSUME", "杂货店", 0, None),
    ("PROFESSION_NAME_NORMAL", "全部", 0, None),
    ("PROFESSION_NAME_MINE", "采矿", 0, None),
    ("PROFESSION_NAME_WOOD", "伐木", 0, None),
    ("PROFESSION_NAME_HERB", "采药", 0, None),
    ("PROFESSION_NAME_UNKNOWN", "未知专业", 0, None),
    ("STRING_MINE_DESC", "在矿脉中采集矿石。", 0, None),
    ("STRING_WOOD_DESC", "砍伐树木获得木材。", 0, None),
]
STRINGS += [("STRING_JOB_%d" % i, name, 0, None) for i, name in enumerate(["战士", "游侠", "法师", "牧师", "刺客", "工匠"])]
STRINGS += [("STRING_RACE_" + key, name, 0, None) for key, name in
            [("HUMAN", "人类"), ("ANIMAL", "动物"), ("VEGETAL", "植物"), ("MACHINE", "机械"), ("INSECT", "昆虫"),
             ("SPECIAL", "特殊")]]
STRINGS += [("STRING_ITEM_" + key, name, 0, None) for key, name in
            [("HELM", "头盔"), ("BODY", "衣服"), ("LEG", "护腿"), ("FOOT", "鞋子"), ("WEAPON", "武器"),
             ("RING", "戒指"), ("EXPENDABLE", "消耗品"), ("MATERIAL", "材料"), ("QUEST", "任务物品")]]

# The character select dialogs, the wait bar's results and the trade input.
STRINGS += [
    ("NAME", "名字", 0, None),
    ("NAME_LEN_VALID", "%s的长度必须是1到%d个字节。", 5, None),
    ("STRING_PLAYER_LVL", "%d级", 0, None),
    ("STRING_MAKE_SUCCESS", "制作成功！", 2, -256),
    ("STRING_MAKE_FAIL", "制作失败。", 2, None),
    ("STRING_ENCHANT_FAIL", "附魔失败。", 2, None),
    ("STRING_DISENCHANT_SUCCESS", "分解成功！", 2, -256),
    ("STRING_DISENCHANT_FAIL", "分解失败。", 2, None),
    ("TRADE_INPUT_MAX_ERROR", "输入的数量超出范围。", 4, None),
]
# The rest of the professions, their descriptions and the item texts.
STRINGS += [("PROFESSION_NAME_" + key, name, 0, None) for key, name in
            [("HUNT", "狩猎"), ("FISH", "钓鱼"), ("WEAPON", "武器制造"), ("ARMOR", "防具制造"), ("SILK", "裁缝"),
             ("TOY", "玩具制造"), ("ELECTRICITY", "机械制造"), ("ORNAMENT", "首饰制造"), ("CONSUME", "烹饪"),
             ("DISENCHANT", "分解")]]
STRINGS += [("STRING_%s_DESC" % key, text, 0, None) for key, text in
            [("COLLECT", "收集散落的材料。"), ("HERB", "在野外采集草药。"), ("HARVEST", "收割田里的作物。"),
             ("HUNT", "狩猎野兽获得皮毛。"), ("FISH", "在水边钓鱼。"), ("GUN", "制造枪械。"), ("BLUNT", "制造钝器。"),
             ("SHARP", "制造利器。"), ("COTTON", "缝制棉布护甲。"), ("LEATHER", "鞣制皮革护甲。"),
             ("SILK", "织造丝绸衣物。"), ("TOY", "制作玩具。"), ("ELECTRICITY", "组装机械。"),
             ("ORNAMENT", "打造首饰。"), ("MEDICINE", "调配药剂。"), ("FOOD", "烹饪食物。"),
             ("DISENCHANT", "把装备分解成材料。")]]
STRINGS += [("STRING_ITEM_" + key, name, 0, None) for key, name in
            [("MASK", "面具"), ("HAND", "手套"), ("BACK", "披风"), ("OFFHAND", "副手"), ("NECKLACE", "项链"),
             ("RIDE", "坐骑"), ("SKILLBOOK", "技能书"), ("RECIPE", "配方"), ("TELEPORT", "传送物品"), ("VIP", "会员物品"),
             ("QUEST_USE", "任务使用物品"), ("GIFT", "礼物"), ("GATHER", "采集工具"), ("MANUFACTURE", "制造工具"),
             ("GEM", "宝石")]]
STRINGS += [("ITEM_SHELLCHANGE", "外观变换", 0, None)]
STRINGS += [("STRING_ATKTYPE_" + key, name, 0, None) for key, name in
            [("BLUNT", "钝击"), ("SHARP", "锐利"), ("RANGE_P", "远程物理"), ("RANGE_M", "远程魔法")]]
STRINGS += [("STRING_DEFTYPE_" + key, name, 0, None) for key, name in
            [("SILK", "丝绸"), ("FELT", "毛毡"), ("COTTON", "棉布")]]
STRINGS += [("STRING_SLOTTYPE_" + key, name, 0, None) for key, name in
            [("EQUIP", "装备栏"), ("INVENTORY", "背包"), ("BANK", "仓库"), ("SALE", "出售栏"), ("RESTORE", "回购栏"),
             ("TRADENPC", "商店"), ("TRADEPLAYER", "交易栏")]]
STRINGS += [("STRING_PRO_" + key, name, 0, None) for key, name in
            [("STR", "力量"), ("VIT", "体质"), ("AGI", "敏捷"), ("INT", "智力"), ("ATK", "攻击"), ("DEF", "防御"),
             ("SKILLATK", "技能攻击"), ("SKILLDEF", "技能防御"), ("VEL", "速度"), ("HIT", "命中"), ("DODGE", "闪避"),
             ("CSTRIKE", "暴击"), ("CRTATK", "暴击伤害"), ("BLOCK", "格挡"), ("POINT", "属性点"), ("LVL", "等级"),
             ("EXP", "经验"), ("HP", "生命"), ("MP", "魔法"), ("HPMAX", "生命上限"), ("MPMAX", "魔法上限"),
             ("ATKTYPE", "攻击类型"), ("DEFTYPE", "防御类型"), ("COATK", "合击"), ("LUCK", "幸运"), ("RAGE", "怒气"),
             ("RACE", "种族"), ("FULL", "饱食度"), ("FAITH", "忠诚度"), ("EX_DMG_P", "额外物理伤害"),
             ("EX_DMG_M", "额外魔法伤害"), ("EX_CURE", "额外治疗"), ("SF_DMG_P", "物理伤害减免"),
             ("SF_DMG_M", "魔法伤害减免"), ("SF_CURE", "治疗加成"), ("TITLE", "称号"), ("JOB", "职业"),
             ("MOVESPEED", "移动速度"), ("REGENHP", "生命恢复"), ("REGENMP", "魔法恢复"), ("REGENRAGE", "怒气恢复")]]
STRINGS += [("STRING_PETJOB_%d" % i, name, 0, None) for i, name in enumerate(["攻击型", "防御型", "辅助型"])]

# The servers' result codes by name (the login and select screens show the
# text of a code's name). Names the sample has a text for above keep it.
RESULT_CODES = """
NOERROR ERROR_UNDECIDED ERROR_VERSION ERROR_ONLINE ERROR_EXPIRED ERROR_BLOCK ERROR_ID_PWD ERROR_ACCOUNTID
ERROR_ROLEID ERROR_ACCOUNTADD ERROR_ROLEADD ERROR_MAPID ERROR_STATE ERROR_LOGIN2ND ERROR_SQL ERROR_SELCHAR
ERROR_SERVERID ERROR_ROLEFULL ERROR_ROLEDBFULL ERROR_ROLENAME ERROR_REDUPROLENAME ERROR_COLINFO
ERROR_COLSIZE_OVERFLOW ERROR_BADIP ERROR_OFFLINE ERROR_OVERSERVERMAX ERROR_BIRTHSITEID ERROR_ROLEALEADYDELETE
ERROR_ROLENOTDELETE ERROR_ADVPASSWORD ERROR_ROLEINDEX ERROR_DELETETIME ERROR_REG_BADKEY ERROR_REG_OVERMAX
ERROR_REG_REREG ERROR_REG_NODEFINE ERROR_KICKED ERROR_TEAM_FULL ERROR_TEAM_CAPTAIN_BUSY ERROR_LOST TYPE_AGREE
TYPE_REFUSE TYPE_KICKOUT TYPE_LEAVE TYPE_SUCCESS ERROR_QUEUE_FULL ERROR_MONEY_SHORTAGE ERROR_ITEM_SHORTAGE
ERROR_PLACE TRADEPLAYER_TARGETBUSY TRADEPLAYER_FAILED TRADEPLAYER_SUCCESS TRADEPLAYER_DISTANCE
TRADEPLAYER_REFUSED TRADEPLAYER_CANCEL TRADEPLAYER_TARGETFULL_ITEM TRADEPLAYER_TARGETFULL_PET
TRADEPLAYER_TARGETFULL_GOLD TRADEPLAYER_SELFFULL_ITEM TRADEPLAYER_SELFFULL_PET TRADEPLAYER_SELFFULL_GOLD
TRADE_SWITCH_IS_OFF ERROR_CREATENETCHAN ERROR_MAILADD ERROR_BINARYDATASIZE ERROR_ROLELOCKED ERROR_SQL_PREPARE
ERROR_SQL_BEGIN GIVE_FAILED GIVE_GIVER_CANCEL GIVE_TARGET_REFUSE GIVE_DISTANCE GIVE_TARGET_ITEMFULL
GIVE_TARGET_GOLDFULL GIVE_TARGET_PETFULL GIVE_ITEMFULL GIVE_GOLDFULL GIVE_PETFULL GIVE_GIFT_OK GIVE_ITEM_OK
GIVE_TARGET_OFFLINE GIVE_NOT_FRIEND_FOR_GIFT SKILL_TEACH_CANT_LEARN SKILL_TEACH_REFUSE SKILL_TEACH_ERROR
SKILL_TEACH_SUCC SET_INVISIBLE SET_VISIBLE TAMEPET_LESSLEVEL ITEM_FULL PET_FULL VIP_BANK_FULL VIP_INVENTORY_FULL
ERROR_NO_EMPTY_HOLE ERROR_COMPOSITE_NOEFFECT ERROR_COMPOSITE_CORDLEVELLOW ERROR_UPGRADE_QUALITY ERROR_HOLE_FULL
FRIEND_NOTFOUND PLAYER_COUNT PLAYER_EACH_OTHER_DIS_OVER WEDDING_TIME_AlREADY_APPLY WEDDING_GOLD_NOT_ENOUGH
NOT_HAVE_APPLY_WEDDING_ITEM WEDDING_GUEST_FULL WEDDING_ADD_GUEST_NO_ONLINE WEDDING_CHANGE_WAIT_TIME
WEDDING_RENEW_WAIT_TIME DUEL_BE_REFUSED DUEL_APPLY_BE_SENDED DUEL_CLOSED DUEL_LAMSTER CAN_NOT_PK
PK_TARGET_HAVE_SAFE_CARD PK_SAFECARD_INVALID_IN_FREEPK_MAP PET_RUNAWAY PET_IDLE TARGET_BUSY_NOW
CAN_NOT_USE_ITEM_LIKE_THIS PK_START SKILL_NEED_LEARN_LOW SKILL_ALREADY_LEARN TAMEPET_INVALID_ID
TAMEPET_INVALID_TYPE TAMEPET_MOBRARE CHATLOG_OVER_QUICK NPC_BUSY TITLE_ALREADY_EXIST TITLE_NOT_EXIST
BATTLE_AUDIENCE_FULL EMPTY_BOX TEAMADD_INTEAM TELEPORT_NOTCAPTAIN BANK_DEPOSIT_ERROR BANK_WITHDRAW_ERROR
MALL_CLOSED MALL_AMOUNT_NOT_ENOUGH MALL_ERROR_WHEN_SQL MALL_POINT_NOT_ENOUGH MALL_BONUS_NOT_ENOUGH
UNKONWN_MALL_ITEM KICK_ACCOUNTLOCK KICK_ROLELOCK KICK_SERVERSHUTDOWN KICK_BYGM BATTLEDEAD_PUNISH
BATTLEDEAD_PUNISH_DOUBLE ERROR_NO_GMSERVER ADD_FRIEND_NOACCEPT TRADE_SELF_PET_MISSING TRADE_TARGET_PET_MISSING
TRADE_SELF_ITEM_MISSING TRADE_TARGET_ITEM_MISSING ERROR_LUA_TEAM_CAN_BATTLE BATTLEBONUS_SUCCESS BATTLEBONUS_FAILED
BATTLEBONUS_TIMEOUT BATTLEBONUS_AGAIN MAIL_CLOSED MALL_SHOPPING_OK SKILL_ROOM_FULL ITEM_LOCK_CAN_USE
MOVESPEED_CHECK_ERROR PLAYER_IN_BATTLE SUMMON_SUCCEED FRIEND_TARGET_SWITCHOFF ERROR_LOCKED_BY_PHONE ERROR_SL_FULL
ERROR_SS_FULL SKILLCAST_BREAK SKILLCAST_FAIL USEITEM_BREAK USEITEM_FAIL PROCESS_NOT_ENOUGH_MP SEND_SMS_SUCCESS
SEND_SMS_FAILED TELEPORET_SUCCEED TELEPORET_FAILED RESPONSION_REJECT TRADE_GOODS_CONFIRM_FAIL
SEND_SMS_NO_POINT_FAILED INCREASE_POINT_SUCCEED INCREASE_POINT_FAILED REQUESTPLAYERINFO_TIME PK_SUCCEED_GET
PK_FAILED_LOSE PK_AVOID_ROBBERY PK_YOU_HAVE_SAFE_CARD BATTLEDEAD_PUNISH_NO PK_LEVEL_LIMIT PK_AVOID_ROB_INSURANCE
PK_SUCCEED_NO_GET PK_GET_PRIZE_FAILED PK_REDUCE_REPUTATION PK_ATTACKER PK_DEFFENDER PK_NO_ITEM_CAN_BE_ROBBED
PK_INV_FULL PK_IN_SAFE_MAP PK_IN_SAFE_STATE PK_HAVE_NO_PK_BUF PK_UP_LEVEL_BEYOND_LIMIT PK_DOWN_LEVEL_BEYOND_LIMIT
PK_SELF_HAVE_ANGEL_BUFFER PK_OTHER_HAVE_ANGEL_BUFFER HOMEERR_KEY_OVERDUE HOMEERR_OWNER_ERROR HOMEERR_SALING_ERROR
HOMEERR_MONEY_ERROR HOMEERR_HOME_NOEXSIT HOMEERR_HOME_FULL HOMEERR_HOME_ENERGYMAXOVER HOMEERR_HOME_ENERGYOVER
HOMEERR_HOME_ITEMSLOTOVER HOMEERR_HOME_PETSLOTOVER HOME_CANNOT_CANCLERENT HOME_CANNOT_OPENITEM HOME_CANNOT_REST
HOME_CANNOT_OPENPET HOME_CANNOT_FEEDPET HOME_NO_KEY HOMEERR_HOME_POS_BEUSED HOMEERR_HOME_POS_EMPTY
STALL_CAN_NOT_BUY BATTLEDEAD_PUNISH_FAITH_CAN_NOT_CHANGE BATTLEDEAD_PUNISH_DOUBLE_FAITH_CAN_NOT_CHANGE
CAN_NOT_PK_TARGET FRIEND_REQUEST_ADD_FRIEND STALLBUY_SELFFULL_GOLD ERROR_PET_DATA_VER ERROR_PET_DATA_LENGTH
PROCESS_NOT_ENOUGH_THEW CANNOTGETUNIQUEITEM ERROR_COMPOSITE_PETEVOLUTIONMISMATCH ERROR_COMPOSITE_PETFUSEMISMATCH
ERROR_COMPOSITE_PETITEM2MISMATCH ERROR_COMPOSITE_PETITEM3MISMATCH ERROR_COMPOSITE_PLAYERLEVELMISMATCH
""".split()
_RESULT_TEXTS = {
    "ERROR_UNDECIDED": "未知错误。", "ERROR_VERSION": "客户端版本过旧，请更新。", "ERROR_ONLINE": "帐号已在线。",
    "ERROR_EXPIRED": "帐号已过期。", "ERROR_BLOCK": "帐号已被封停。", "ERROR_ID_PWD": "帐号或密码错误。",
    "ERROR_ROLENAME": "角色名不可用。", "ERROR_REDUPROLENAME": "角色名已被使用。", "ERROR_OFFLINE": "对方不在线。",
    "ERROR_OVERSERVERMAX": "服务器人数已满。", "ERROR_DELETETIME": "角色还不能删除。", "ERROR_LOST": "与服务器断开连接。",
    "ERROR_MONEY_SHORTAGE": "金钱不足。", "ERROR_ITEM_SHORTAGE": "物品不足。", "TRADEPLAYER_SUCCESS": "交易成功。",
    "TRADEPLAYER_FAILED": "交易失败。", "TRADEPLAYER_CANCEL": "交易已取消。", "GIVE_ITEM_OK": "赠送成功。",
    "KICK_ACCOUNTLOCK": "帐号已锁定。", "KICK_ROLELOCK": "角色已锁定。", "KICK_SERVERSHUTDOWN": "服务器即将关闭。",
    "KICK_BYGM": "你被管理员请出了游戏。", "NPC_BUSY": "对方正忙。", "TARGET_BUSY_NOW": "目标正忙。", "PROCESS_NOT_ENOUGH_MP": "法力不足。",
}
_HAVE = {key for key, _, _, _ in STRINGS}
for _name in RESULT_CODES:
    if _name not in _HAVE:
        # Errors and kicks in a message box, everything else on the hint line.
        _flag = 5 if _name.startswith(("ERROR_", "KICK_")) else 2
        STRINGS.append((_name, _RESULT_TEXTS.get(_name, "服务器返回：" + _name), _flag, None))

TITLES = [(1, "新手"), (2, "冒险者"), (3, "勇士")]
# Further attributes of a title by id (icon, use conditions), as text.
TITLE_DETAILS = {}
MARRIAGE_TITLES = [(1, "新婚", "结婚第一天的称号"), (2, "恩爱夫妻", "结婚一百天的称号")]
CHAT_WORDS = ["坏话", "骗子", "badword"]
NAME_WORDS = ["GM", "管理员", "客服"]

EFFECTS = [
    # (name, duration, needs target, arrive time)
    ("levelup", 2.0, 0, 0.0),
    ("heal", 1.5, 0, 0.0),
    ("arrow", 0.0, 1, 0.6),
    ("aura", 0.0, 0, 0.0),
    # The characters' own: level-up, the quality results, footstep dust.
    ("shengji", 2.0, 0, 0.0),
    ("pingzhisuccess01", 1.5, 0, 0.0),
    ("pingzhifail01", 1.5, 0, 0.0),
    ("footdust", 0.8, 0, 0.0),
    # Battles and teleports: the start announced at the user, the scene's
    # start and end, the teleport kinds' effects.
    ("battlestart0", 1.0, 0, 0.0),
    ("battlestart1", 1.5, 0, 0.0),
    ("battleend1", 1.5, 0, 0.0),
    # The battle's result at the user, its ending pause and the star of a
    # combatant leaving far from the field's centre.
    ("battlewin", 2.0, 0, 0.0),
    ("battlelose", 2.0, 0, 0.0),
    ("battleend0", 1.0, 0, 0.0),
    ("star", 1.0, 0, 0.0),
    ("teleport", 1.0, 0, 0.0),
    ("chuansong01", 1.5, 0, 0.0),
    # A round's playback: the hit flash, the die modes' flights and ends,
    # the taming pull.
    ("renwu", 0.4, 0, 0.0),
    ("battle_die_rotatefar", 1.0, 0, 0.0),
    ("battle_die_rotatefly", 1.0, 0, 0.0),
    ("battle_die_disappear", 1.0, 0, 0.0),
    ("shanyao01", 1.0, 0, 0.0),
    ("bianpao02f", 1.0, 0, 0.0),
    ("battletame", 0.5, 0, 0.0),
    ("battle_hit", 0.5, 0, 0.0),
]

ICON_SIZE = 38
# The lock mark's square inside an icon square: from 12 up to 26.
LOCK_MARK = (12, 26)
ICONS = [(i, (200 - 40 * i) % 256, (60 * i) % 256, (90 + 30 * i) % 256) for i in range(6)]
# Icons of other modules that reuse a square of the sheet: (id, square).
EXTRA_ICONS = []
CURSORS = [(0, "normal", 0, 0), (1, "normal", 0, 0), (2, "hand", 6, 0), (3, "attack", 2, 2), (4, "talk", 8, 8)]

SOUNDS = [(1, 440.0), (2, 523.3), (3, 659.3), (6, 392.0), (7, 349.2), (8, 880.0), (9, 784.0), (10, 1046.5)]
# The main toolbar's button clicks (item 15, quest 16, team 17, friend 18,
# system 19, trade 21) and the action sounds of the gathering professions
# (1000 + the profession type: mining, logging, herbs, hunting, fishing).
SOUNDS += [(15, 587.3), (16, 622.3), (17, 698.5), (18, 740.0), (19, 830.6), (21, 932.3)]
SOUNDS += [(1000 + kind, 220.0 + 10 * i) for i, kind in enumerate((101, 102, 104, 106, 107))]
MUSIC = {"bgm_login": ["login"], "bgm_select": ["select"], "bgm_battle": ["battle1", "battle2"]}


def xml(lines):
    return ('<?xml version="1.0" encoding="gb2312"?>\n' + "\n".join(lines) + "\n").encode("cp936")


def attr(text):
    return text.replace("&", "&amp;").replace('"', "&quot;").replace("<", "&lt;").replace(">", "&gt;")


def stringres_xml():
    # A module that adds a key already here gives its own wording; the key
    # keeps its place and is written once.
    entries = {}
    for key, text, flag, colour in STRINGS:
        entries[key] = (key, text, flag, colour)
    out = ["<root>"]
    for key, text, flag, colour in entries.values():
        extra = (' flag="%d"' % flag if flag else "") + (' color="%d"' % colour if colour is not None else "")
        out.append('    <string id="%s" str="%s"%s />' % (key, attr(text), extra))
    out.append("</root>")
    return xml(out)


def png(width, height, pixel):
    """An RGBA PNG whose pixel(x, y) gives (r, g, b, a)."""
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def power_of_two(n):
    side = 1
    while side < n:
        side *= 2
    return side


def icon_sheet():
    # One row of squares, each icon one colour with a dark frame, on a
    # transparent sheet of power-of-two sides (the device takes no other
    # texture size).
    def pixel(x, y):
        if x >= ICON_SIZE * len(ICONS) or y >= ICON_SIZE:
            return (0, 0, 0, 0)
        index = x // ICON_SIZE
        _, r, g, b = ICONS[index]
        inner = x % ICON_SIZE
        if inner in (0, ICON_SIZE - 1) or y in (0, ICON_SIZE - 1):
            return (20, 20, 20, 255)
        return (r, g, b, 255)

    return png(power_of_two(ICON_SIZE * len(ICONS)), power_of_two(ICON_SIZE), pixel)


def lock_sheet():
    # The icon sheet's layout with a solid yellow square in the middle of
    # every icon square; the rest is transparent, so the icon shows around it.
    def pixel(x, y):
        inner = x % ICON_SIZE
        if x < ICON_SIZE * len(ICONS) and LOCK_MARK[0] <= inner < LOCK_MARK[1] and LOCK_MARK[0] <= y < LOCK_MARK[1]:
            return (240, 200, 40, 255)
        return (0, 0, 0, 0)

    return png(power_of_two(ICON_SIZE * len(ICONS)), power_of_two(ICON_SIZE), pixel)


def cursor_image(hot_x, hot_y):
    # A 16-pixel arrow-like triangle with its point at the hot spot.
    def pixel(x, y):
        inside = x >= hot_x and y >= hot_y and (x - hot_x) <= (y - hot_y)
        return (255, 255, 255, 255) if inside else (0, 0, 0, 0)

    return png(16, 16, pixel)


def wav(hz, seconds=0.15, rate=22050):
    frames = int(rate * seconds)
    samples = b"".join(
        struct.pack("<h", int(12000 * math.sin(2 * math.pi * hz * i / rate) * min(1.0, (frames - i) / 200.0)))
        for i in range(frames))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(samples), b"WAVE", b"fmt ", 16, 1, 1, rate,
                         rate * 2, 2, 16, b"data", len(samples))
    return header + samples


def write_sample(write):
    write("site/config/stringres.xml", stringres_xml())
    write("site/config/title.xml",
          xml(["<root>"] + ['    <title id="%d" str="%s"%s />' % (i, t, TITLE_DETAILS.get(i, "")) for i, t in TITLES] +
              ["</root>"]))
    write("site/config/marriagetitle.xml",
          xml(["<root>"] + ['    <title id="%d" str="%s" note="%s" />' % m for m in MARRIAGE_TITLES] + ["</root>"]))
    write("site/config/filterChatKeyword.xml",
          xml(["<root>"] + ['    <string str="%s" />' % w for w in CHAT_WORDS] + ["</root>"]))
    write("site/config/filterNameKeyword.xml",
          xml(["<root>", '    <includerange value="#19968-#40869" />', '    <includerange value="a-z" />',
               '    <includerange value="A-Z" />', '    <includerange value="0-9" />'] +
              ['    <string str="%s" />' % w for w in NAME_WORDS] + ["</root>"]))
    effects = ["<root>"]
    for name, duration, target, arrive in EFFECTS:
        effects.append('    <effect effectname="%s" class="Group" duration="%g" needtarget="%d" arrivetarget="%g">' %
                       (name, duration, target, arrive))
        effects.append('        <sound file="/data/sound/effect_%s.wav" start="0" />' % name)
        effects.append("    </effect>")
    effects.append("</root>")
    write("site/config/texiao.xml", xml(effects))

    icons = ["<icons>"]
    for index, _, _, _ in ICONS:
        icons.append('    <icon id="%d" file="/data/skin/image/icon/icon.png" rect="%d,0,%d,%d" />' %
                     (index, index * ICON_SIZE, ICON_SIZE, ICON_SIZE))
    # The lock mark of item slots: a slot's lock label shows this image with
    # the rectangle of the slot's own icon, so the sheet carries the mark in
    # every icon square.
    icons.append('    <icon id="999999" file="/data/skin/image/icon/lock.png" rect="0,0,%d,%d" />' %
                 (ICON_SIZE, ICON_SIZE))
    # Icons other modules add: (icon id, square of the sheet).
    for index, square in EXTRA_ICONS:
        icons.append('    <icon id="%d" file="/data/skin/image/icon/icon.png" rect="%d,0,%d,%d" />' %
                     (index, square * ICON_SIZE, ICON_SIZE, ICON_SIZE))
    for kind, name, hot_x, hot_y in CURSORS:
        icons.append('    <cursor type="%d" hotx="%d" hoty="%d" file="/data/skin/image/cursor/%s.png" />' %
                     (kind, hot_x, hot_y, name))
    icons.append("</icons>")
    write("site/config/icon.xml", xml(icons))
    write("site/skin/image/icon/icon.png", icon_sheet())
    write("site/skin/image/icon/lock.png", lock_sheet())
    for _, name, hot_x, hot_y in CURSORS:
        write("site/skin/image/cursor/%s.png" % name, cursor_image(hot_x, hot_y))

    sounds = ["<root>"]
    for sound_id, hz in SOUNDS:
        sounds.append('    <sound id="%d" path="/data/sound/ui_%d.wav" />' % (sound_id, sound_id))
        write("site/sound/ui_%d.wav" % sound_id, wav(hz))
    for name, _, _, _ in EFFECTS:
        write("site/sound/effect_%s.wav" % name, wav(330.0, 0.3))
    for element, names in MUSIC.items():
        for name in names:
            sounds.append('    <%s path="/data/sound/music_%s.wav" />' % (element, name))
            write("site/sound/music_%s.wav" % name, wav(262.0, 1.0))
    sounds.append("</root>")
    write("site/config/soundres.xml", xml(sounds))
