"""Housing's sample data:

  site/gui/homeconfig.xml    the housing maps by style, the unit sizes (5
                             rooms a unit, 2 units a building) and the item
                             ids of the key kinds
  scenarios/housing.scn      the game server's side of renting a house,
                             asking for it, moving an item and a pet in and
                             out, feeding, paying the rent and copying a key

and, added to the item table and the string table, the keys (kind flags
0x10 chief key, 0x20 sub key, 0x40 title deed), the two rent payment items
and the housing texts (zones 5 to 11 keep no name)."""
from sample import items, strings

CHIEF_KEY = 760
SUB_KEY = 761
TITLE_DEED = 762
CHIEF_KEY2 = 763
SUB_KEY2 = 764
TITLE_DEED2 = 765
DORM_PAY = 16281
APARTMENT_PAY = 16282

items.ITEMS += [
    items.item(CHIEF_KEY, "宿舍主钥匙", 0x40000, "打开宿舍的主钥匙。", count=1, flag=0x10, icon=3),
    items.item(SUB_KEY, "宿舍副钥匙", 0x40000, "打开宿舍的副钥匙。", count=1, flag=0x20, icon=3),
    items.item(TITLE_DEED, "房契", 0x40000, "房屋的契约。", count=1, flag=0x40, icon=3),
    items.item(CHIEF_KEY2, "公寓主钥匙", 0x40000, "打开公寓的主钥匙。", count=1, flag=0x10, icon=3),
    items.item(SUB_KEY2, "公寓副钥匙", 0x40000, "打开公寓的副钥匙。", count=1, flag=0x20, icon=3),
    items.item(TITLE_DEED2, "公寓房契", 0x40000, "公寓的契约。", count=1, flag=0x40, icon=3),
    items.item(DORM_PAY, "宿舍租金券", 0x20000, "支付一周的宿舍租金。", count=50, icon=4, sound=5),
    items.item(APARTMENT_PAY, "公寓租金券", 0x20000, "支付一周的公寓租金。", count=50, icon=4, sound=5),
]

ZONES = {0: "东区宿舍", 1: "西区宿舍", 2: "南区宿舍", 3: "北区宿舍", 4: "湖畔宿舍", 100: "中心公寓", 200: "山顶别墅"}

HOUSING_STRINGS = [("HOME_ZONE_%d" % zone, name) for zone, name in ZONES.items()] + [
    ("HOME_BUILD", "栋"),
    ("HOME_UNIT", "单元"),
    ("HOME_ROOM", "室"),
    ("HOME_BED", "床"),
    ("HOME_ADDRESS", "地址："),
    ("HOME_DEADLINE", "租期："),
    ("HOME_OWE", "已欠租"),
    ("STRING_WEEK", "周"),
    ("HOME_ITEM_SLOT", "物品格："),
    ("HOME_PET_SLOT", "宠物格"),
    ("HOME_ENERGY", "饲料："),
    ("HOME_ON_QUERY", "正在查询房屋信息……"),
    ("HOME_KEY_INVALID", "钥匙已失效。"),
    ("HOME_CANNOT_OPENITEM", "欠租太久，不能打开物品箱。"),
    ("HOME_CANNOT_OPENPET", "欠租太久，不能打开宠物箱。"),
    ("HOME_CANNOT_REST", "欠租太久，不能休息。"),
    ("HOME_PLAYER_NOREST", "还要等%d分钟才能休息。"),
    ("HOME_ONLINE_INFOMATION", "你的房屋已欠租。"),
    ("HOME_STOP_FEEDPET", "饲料用完了，停止喂养。"),
    ("HOME_CANCLERENT_SUCCEED", "退租成功。"),
    ("HOME_RENT_SUCCEED", "租房成功：%s"),
    ("HOME_PAY_WEEK_INFO", "已交%d周租金。"),
    ("HOME_CHANGE_LOCK", "%s已换锁。"),
    ("HOME_PLAYER_SETUSE", "%s已设为自用。"),
    ("HOME_PLAYER_SETSALE", "%s已挂牌出售。"),
]


def _set_strings():
    # Some keys come with the server's result texts already: housing's own
    # texts replace those rows. Flag 0: every text goes to the chat log.
    index = {row[0]: i for i, row in enumerate(strings.STRINGS)}
    for key, text in HOUSING_STRINGS:
        row = (key, text, 0, None)
        if key in index:
            strings.STRINGS[index[key]] = row
        else:
            strings.STRINGS.append(row)


_set_strings()

HOMECONFIG = """<?xml version="1.0" encoding="gb2312"?>
<homeconfig>
  <mapConfig>
    <level style="0" gui="home_dorm.xml" levelid="9000" />
    <level style="1" gui="home_dorm2.xml" levelid="9100" />
    <level style="100" gui="home_flat.xml" levelid="9200" />
    <level style="101" gui="home_flat.xml" levelid="9201" />
    <level style="102" gui="home_flat.xml" levelid="9202" />
    <level style="103" gui="home_flat.xml" levelid="9203" />
  </mapConfig>
  <homeunit>
    <hun id="1" value="5" />
    <hun id="2" value="2" />
  </homeunit>
  <keychief id="%d" />
  <keysub id="%d" />
  <titledeed id="%d" />
  <gychiefkey id="%d" />
  <gysubkey id="%d" />
  <gytitledeed id="%d" />
</homeconfig>
""" % (CHIEF_KEY, SUB_KEY, TITLE_DEED, CHIEF_KEY2, SUB_KEY2, TITLE_DEED2)

# The player's house: zone 3, address 9 (building 1, unit 1, room 3, bed
# B), rent 100 a week, 250 paid ahead; 30 item slots, 4 pet slots. Fields
# of the 6164-byte house record are named by their offset in the message.
SCENARIO = """# Housing: the client rents a bed, asks for its house, moves an item and a
# pet in and out, feeds the pet, pays the rent and copies a key. The test
# does the client's side at each mark.
mark rent
expect game HOME_RENT_ASK cancel=0 a=3 b=1 c=9
send game HOME_RENT cancelled=0 zone=3 address=9
send game HOME_QUERY id=7 zone=3 address=9 rental=100 last_pay=1000000 balance=250 item_max=30 pet_max=4 energy=80 energy_max=200 feed0=255 feed1=255 feed2=255 feed3=255 feed4=255
mark deposit_item
send game HOME_DEPOSITITEM zone=3 address=9 slot=5 box=2
mark withdraw_item
send game HOME_WITHDRAWITEM zone=3 address=9 item_id=701 item_slot=2 item_count=3 box=2 slot=6
mark deposit_pet
send game HOME_DEPOSITPET zone=3 address=9 slot=0 box=1
mark feed
send game HOME_SETFEEDPET zone=3 address=9 box=1 place=0 flag=1
mark withdraw_pet
send game HOME_SETFEEDPET zone=3 address=9 box=1 place=0 flag=0
send game HOME_WITHDRAWPET zone=3 address=9 box=1 slot=2 pet_id=55 pet_monster=9
mark pay
expect game HOME_PAY_ASK slot=10 weeks=2
send game HOME_PAYRENTAL count=2
mark change_lock
expect game HOME_CHANGE_LOCK_ASK slot=10
mark copy
expect game HOME_COPY_KEY_ASK slot=10
mark rest
expect game HOME_REST_ASK zone=3 address=9 kind=3
mark open
expect game HOME_OPERATE_ASK zone=3 address=9 key=10 operation=2
mark key
expect game HOME_KEY_INFO_ASK zone=4 address=17 lock=77 slot=12
send game HOME_KEY_FUNC zone=4 address=17 lock=77 balance=300 last_pay=1000000 rental=100 item_slots=30 pet_slots=4 energy=150 energy_max=200 valid=1 slot=12
mark vip
expect game HOME_USE_VIP item=13 key=10
"""


def write_sample(write):
    write("site/gui/homeconfig.xml", HOMECONFIG.encode("gbk"))
    write("scenarios/housing.scn", SCENARIO.encode("ascii"))
