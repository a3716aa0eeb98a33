"""The guild's and the wedding's sample data:

  site/gui/guild.xml             the guild dialog: the guild name, the
                                 announcement, four member columns (name,
                                 level, job, rank) with clickable headers,
                                 the show-offline check box and the manage,
                                 invite, leave or kick, promote and demote
                                 buttons
  site/gui/guildmanage.xml       the chairman's page: six rank name edits
                                 with their buttons, the guild name and the
                                 announcement edit with OK and Cancel
  site/gui/weddingTimeTable.xml  the day's twelve wedding slots in five
                                 columns and the book, guests, raise and
                                 cancel buttons
  site/gui/weddingGuest.xml      the guest list: name and gift columns, the
                                 two sort buttons and the invite buttons

  scenarios/guild.scn            the player founds the guild "Owls" at the
                                 guild NPC, the members are listed, a player
                                 is invited and a member promoted, a rank is
                                 renamed and the announcement set; then the
                                 day's wedding slots arrive, the player books
                                 slot 0, and guests are invited by friends,
                                 by name and by id

and their texts in the string table."""
from sample import strings

GUI = "site/gui/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

GUILD_STRINGS = [
    # Rank names used when the guild gives none (a rank name holds at most
    # 14 bytes: the first two are longer and are cut).
    ("GUILD_RANK_NORMEM", "新入帮的普通帮众", 1, None),
    ("GUILD_RANK_ADVMEM", "1级高级帮众成员", 1, None),
    ("GUILD_RANK_NOROFF", "堂主", 1, None),
    ("GUILD_RANK_ADVOFF", "长老", 1, None),
    ("GUILD_RANK_MASTER2", "副帮主", 1, None),
    ("GUILD_RANK_MASTER", "帮主", 1, None),
    ("GUILD_KICK", "开除", 1, None),
    ("GUILD_QUIT", "退出", 1, None),
    ("GUILD_ANNOUNCE", "暂无公告", 1, None),
    ("GUILD_ANNOUNCEINDISMISS", "【帮会解散中】%s", 1, None),
    ("GUILD_ERROR_ALREADYJOIN", "你已经加入了帮会。", 1, None),
    ("GUILD_ERROR_NAMETOOLONG", "名字太长了。", 1, None),
    ("GUILD_ERROR_NAMEEMPTY", "请输入名字。", 1, None),
    ("GUILD_ADDMEMBER_DLG", "请输入要邀请的玩家名字：", 1, None),
    ("GUILD_ADDMEMBER_DLG_NAME", "邀请", 1, None),
    ("GUILD_ADDMEMBER_DLG_ID", "编号", 1, None),
    ("GUILDINVITE_ALREADY_JOINED", "%s已经是本帮成员。", 0, None),
    ("GUILD_NEED_VICECHAIRMAN", "帮主离开前需要先任命副帮主。", 0, None),
    ("GUILD_LEAVEGUILD_DLG_CONFIRM", "确定要退出帮会吗？", 1, None),
    ("GUILD_KICKMEMBER_DLG_CONFIRM", "确定要开除 %s 吗？", 1, None),
    ("GUILD_ERROR_NORIGHT", "你没有这个权限。", 0, None),
    ("GUILD_VICECHAIRMAN_EXIST", "已经有副帮主了。", 0, None),
    ("GUILD_CREATEGUILDSUCCESS", "帮会 %s 创建成功！", 0, None),
    ("GUILD_JOINEDGUILD", "你加入了帮会 %s。", 0, None),
    ("GUILD_NEWMEMBER", "%s 加入了帮会（%s）。", 0, None),
    ("GUILD_OUTIMFORMATION", "%s 被 %s 开除出帮会。", 0, None),
    ("GUILD_ERROR_MEMBERNOTEXIST", "没有这个成员。", 0, None),
    ("GUILD_LEAVE_SELF", "你离开了帮会。", 0, None),
    ("GUILD_BECOME_CHAIRMAN", "你成为了帮主。", 0, None),
    ("GUILD_LEAVE_OTHER", "%s 离开了帮会（%s）。", 0, None),
    ("GUILD_RANK_CHANGE", "%s 的职位变了（%s）：%s", 0, None),
    ("GUILDMEMBER_ONLINE", "帮众 %s 上线了（%s）。", 0, None),
    ("GUILDMEMBER_OFFLINE", "帮众 %s 下线了。", 0, None),
    ("GUILD_RANKNAME_CHANGE_CHAIRMAN", "帮主的称号改为 %s。", 0, None),
    ("GUILD_RANKNAME_CHANGE", "第%d级职位的称号改为 %s。", 0, None),
    ("GUILD_ANNOUNCE_CHANGE", "帮会公告：%s", 0, None),
    ("GUILD_DISMISS_CANCEL", "帮会解散已取消。", 0, None),
    ("GUILD_DISMISS_OK", "帮会已解散。", 0, None),
    ("GUILD_DISMISS_REQUEST_OK_SELF", "你申请了解散帮会。", 0, None),
    ("GUILD_DISMISS_REQUEST_OK_OTHER", "帮主申请了解散帮会。", 0, None),
    ("GUILD_DISMISS_WAITING", "帮会将在%s后解散。", 0, None),
    ("GUILD_INVITEJOIN", "%s 邀请你加入帮会 %s，是否同意？", 1, None),
    ("GUILD_ERROR_CREATE", "创建帮会失败。", 0, None),
    ("GUILD_ERROR_INVITE", "邀请失败。", 0, None),
    ("GUILD_CREATE_NAME_EXIST", "帮会名字已存在。", 0, None),
    ("GUILD_ERROR_FULL", "帮会数量已满。", 0, None),
    ("GUILD_ERROR_NOTEXIST", "帮会不存在。", 0, None),
    ("GUILD_ERROR_INVITEALREADYJOIN", "对方已经加入了帮会。", 0, None),
    ("GUILD_ERROR_MEMBERFULL", "帮会人数已满。", 0, None),
    ("GUILD_ERROR_OFFLINE", "对方不在线。", 0, None),
    ("GUILD_ERROR_INVITEANSWER", "对方拒绝了邀请。", 0, None),
    ("GUILD_ERROR_RIGHT", "权限不足。", 0, None),
    ("GUILDINVITE_SEND_SUCCEED", "邀请已发出。", 0, None),
    ("GUILDBACK_GUILD_SERVER_ERROR", "帮会服务器错误。", 0, None),
    ("GUILDBACK_NO_IN_GUILD", "你不在帮会中。", 0, None),
    ("GUILDBACK_GUILD_NOT_FIND", "找不到帮会。", 0, None),
    ("GUILDINVITE_MEMBERFULL", "帮会人数已满，不能邀请。", 0, None),
    ("GUILDINVITE_NO_POPEDOM", "你没有邀请的权限。", 0, None),
    ("GUILDINVITE_NAME_ERROR", "名字错误。", 0, None),
    ("GUILDINVITE_ALREADY_IN", "对方已在其他帮会。", 0, None),
    ("GUILDKICK_NO_POPEDOM", "你没有开除的权限。", 0, None),
    ("GUILDKICK_RANK_NOENOUGH", "职位不够，不能开除。", 0, None),
    ("GUILDKICK_NO_IN_GUILD", "对方不在帮会中。", 0, None),
    ("GUILD_CREATE_NAME_CHECK_ERROR", "帮会名字不可用。", 0, None),
    ("GUILDINVITE_ALREADY_JOIN", "%s已经加入了帮会。", 0, None),
    ("GUILDINVITE_PLAYER_NOT_FIND", "找不到%s。", 0, None),
    ("GUILDINVITE_NOT_ACCEPT", "%s拒绝了邀请。", 0, None),
    ("ALREADY_JOIN_PLAYERDBID", "编号%d的玩家", 1, None),
    ("ALREADY_JOIN_PLAYERERROR", "该玩家", 1, None),
    ("GUILD_ERROR_RANKNAMETOOLONG", "称号最多%d个字节。", 0, None),
    ("GUILD_ERROR_RANKNAMEEMPTY", "请输入称号。", 0, None),
    ("GUILD_ANNOUNCE_TOOLONG", "公告最多%d个字节。", 0, None),
    # The wedding dialogs.
    ("APPLY_WEDDING_NOT_ITEM", "你还没有伴侣，不能预定婚礼。", 0, None),
    ("APPLY_WEDDING_INPUT_GUEST_MAX", "请输入宾客人数：", 1, None),
    ("WEDDING_GUEST_NUM_CONFINE", "宾客人数须在%d到%d之间。", 0, None),
    ("WEDDING_GUEST_ADD_CONFINE", "宾客人数须大于%d且不超过%d。", 0, None),
    ("CHECK_DEL_WEDDING_APPLY", "确定要取消婚礼预定吗？", 1, None),
    ("WEDDING_GIFT_NULL", "无", 1, None),
    ("WEDDING_GIFT_SMALL", "小礼", 1, None),
    ("WEDDING_GIFT_MIDDLING", "中礼", 1, None),
    ("WEDDING_GIFT_BIG", "大礼", 1, None),
    ("WEDDING_GIFT_NOTIFY", "%s 送来了%s。", 0, None),
    ("ADD_PLAYER_TO_GUEST", "请输入宾客的名字或编号：", 1, None),
    ("ADD_GUEST_FULL", "宾客人数已满。", 1, None),
    ("WEDDING_GUEST_NONESELF", "不能邀请自己或伴侣。", 1, None),
    ("WEDDING_GUEST_DBID", "编号无效。", 1, None),
]

GUILD_COLUMNS = [("name", 10, 110), ("level", 124, 40), ("profession", 168, 70), ("position", 242, 80)]
GUILD_BUTTONS = [("manage", "管理"), ("add", "邀请"), ("del", "退出"), ("advance", "提升"), ("reduce", "降低")]

GUILD_XML = HEAD + """<window version="1" id="guild" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-170,-180,340,360" align="2,2,0,0" />
    <statictext id="guild.static.guildname" caption=""><rect value="10,26,200,16" /></statictext>
    <statictext id="guild.statictext.announce" caption="公告"><rect value="10,46,60,16" /></statictext>
    <edit id="guild.edit.announce"><rect value="10,64,316,40" /></edit>
""" + "".join(f"""    <statictext id="guild.statictext.{name}" caption="{caption}"><rect value="{x},108,{w},16" /></statictext>
    <listbox id="guild.listbox.{name}" itemwidth="{w - 4}" itemheight="16"><rect value="{x},126,{w},170" /></listbox>
""" for (name, x, w), caption in zip(GUILD_COLUMNS, ("名字", "等级", "职业", "职位"))) + """    <checkbox id="guild.checkbox.showoffline" caption="显示离线"><rect value="10,300,120,20" /></checkbox>
""" + "".join(f"""    <button id="guild.button.{name}" caption="{caption}"><rect value="{10 + 64 * i},326,60,24" /></button>
""" for i, (name, caption) in enumerate(GUILD_BUTTONS)) + "</window>\n"


def _rank_row(r):
    y = 56 + 28 * r
    return (f'    <edit id="guildmanage.edit.rankname{r}"><rect value="10,{y},150,22" /></edit>\n'
            f'    <button id="guildmanage.button.rankname{r}" caption="改名"><rect value="166,{y},60,22" /></button>\n')


GUILDMANAGE_XML = HEAD + """<window version="1" id="guildmanage" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-120,-160,240,380" align="2,2,0,0" />
    <label id="guildmanage.label.guildname" caption="帮会"><rect value="10,28,50,20" /></label>
    <statictext id="guildmanage.static.guildnametext" caption=""><rect value="64,28,160,20" /></statictext>
""" + "".join(_rank_row(r) for r in range(6)) + """    <statictext id="guildmanage.static.guildannounceBG" caption=""><rect value="8,226,224,108" /></statictext>
    <edit id="guildmanage.edit.guildannounce"><rect value="10,228,220,104" /></edit>
    <button id="guildmanage.button.ok" caption="确定"><rect value="40,344,70,24" /></button>
    <button id="guildmanage.button.cancel" caption="清空"><rect value="130,344,70,24" /></button>
</window>
"""

WEDDING_COLUMNS = [("time", 10, 158), ("bridegroom", 170, 84), ("bride", 256, 84), ("state", 342, 64),
                   ("guestmax", 408, 66)]
WEDDING_BUTTONS = [("apply", "预定"), ("changeguest", "宾客"), ("addguestnum", "加人数"), ("delapply", "取消")]

WEDDING_TIME_TABLE_XML = HEAD + """<window version="1" id="weddingTimeTable" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-240,-190,480,380" align="2,2,0,0" />
""" + "".join(f"""    <listbox id="weddingtimetable.listbox.{name}" itemwidth="{w - 4}" itemheight="25"><rect value="{x},28,{w},306" /></listbox>
""" for name, x, w in WEDDING_COLUMNS) + "".join(f"""    <button id="weddingtimetable.button.{name}" caption="{caption}"><rect value="{60 + 96 * i},344,80,24" /></button>
""" for i, (name, caption) in enumerate(WEDDING_BUTTONS)) + "</window>\n"

GUEST_BUTTONS = [("name", "按名字", 10, 28), ("gift", "按礼物", 124, 28), ("addfriend", "好友", 10, 300),
                 ("applyguild", "帮众", 70, 300), ("apply", "添加", 130, 300), ("renew", "刷新", 190, 300)]

WEDDING_GUEST_XML = HEAD + """<window version="1" id="weddingGuest" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-130,-170,260,340" align="2,2,0,0" />
    <listbox id="weddingguest.listbox.name" itemwidth="110" itemheight="20"><rect value="10,56,114,236" /></listbox>
    <listbox id="weddingguest.listbox.gift" itemwidth="60" itemheight="20"><rect value="124,56,80,236" /></listbox>
""" + "".join(f"""    <button id="weddingguest.button.{name}" caption="{caption}"><rect value="{x},{y},{56 if y == 300 else 110},24" /></button>
""" for name, caption, x, y in GUEST_BUTTONS) + "</window>\n"

LAYOUTS = [
    ("guild.xml", GUILD_XML),
    ("guildmanage.xml", GUILDMANAGE_XML),
    ("weddingTimeTable.xml", WEDDING_TIME_TABLE_XML),
    ("weddingGuest.xml", WEDDING_GUEST_XML),
]


def _set_strings():
    index = {row[0]: i for i, row in enumerate(strings.STRINGS)}
    for row in GUILD_STRINGS:
        if row[0] in index:
            strings.STRINGS[index[row[0]]] = row
        else:
            strings.STRINGS.append(row)


_set_strings()


def _hex(data):
    return "".join("\\x%02x" % b for b in data)


# The user (Ann, database id 1) founds the guild; Bo (21) is listed, Cy (31)
# is invited, Bo is promoted, rank 3 renamed and the announcement set.
GUILD_ID = 900
# The wedding slots start on 2026-12-15 10:00 UTC.
FIRST_SLOT = 1797328800


def _slot(number, groom, bride, groom_name, bride_name, guest_max, start):
    record = bytearray(65)
    record[0] = number
    record[1:5] = groom.to_bytes(4, "little")
    record[5:9] = bride.to_bytes(4, "little")
    for at, name in ((9, groom_name), (30, bride_name)):
        encoded = name.encode("cp936")
        record[at:at + len(encoded)] = encoded
    record[51:53] = guest_max.to_bytes(2, "little")
    for i, value in enumerate((start, start + 3600, start + 7200)):
        record[53 + 4 * i:57 + 4 * i] = value.to_bytes(4, "little", signed=True)
    return bytes(record)


def _guest(dbid, name, gift):
    record = bytearray(26)
    record[0:4] = dbid.to_bytes(4, "little")
    encoded = name.encode("cp936")
    record[4:4 + len(encoded)] = encoded
    record[25] = gift
    return bytes(record)


def guild_scenario():
    slots = _slot(0, 0, 0, "", "", 0, FIRST_SLOT) + _slot(3, 41, 42, "Dee", "Eve", 300, FIRST_SLOT + 3 * 7200)
    guests = _guest(51, "Fay", 2)
    return "".join([
        "# The guild founded and run, then a wedding booked with its guests.\n",
        "expect game CONNECTED\n",
        "expect game GAME_HANDSHAKE\n",
        'expect game GUILD_CREATE name="Owls"\n',
        "mark guild-asked\n",
        'send game GUILD_DATA dbid=%d name="Owls" chairman=1 reason=1\n' % GUILD_ID,
        'send game GUILD_ADDMEMBER dbid=1 name="Ann" rank=5 level=30 reason=2\n',
        'send game GUILD_ADDMEMBER dbid=21 name="Bo" rank=0 level=20 reason=2\n',
        "mark guild-founded\n",
        'expect game GUILD_INVITE_NAME length=3 tail="Cy\\x00"\n',
        "send game GUILD_BACK result=0\n",
        'send game GUILD_ADDMEMBER dbid=31 name="Cy" rank=0 level=12 reason=1\n',
        "mark invited\n",
        "expect game GUILD_RANK_ASK dbid=21 rank=1\n",
        "send game GUILD_RANK dbid=21 rank=1\n",
        "mark promoted\n",
        'expect game GUILD_RANKNAME_ASK rank=3 length=4 tail="%s"\n' % _hex("护法".encode("cp936")),
        'send game GUILD_RANKNAME rank=3 length=4 tail="%s"\n' % _hex("护法".encode("cp936")),
        "mark rank-renamed\n",
        'expect game GUILD_ANNOUNCE_ASK length=7 tail="MeetAt8"\n',
        'send game GUILD_ANNOUNCE tail="MeetAt8\\x00"\n',
        "mark announced\n",
        'send game APPLY_WEDDING count=2 tail="%s"\n' % _hex(slots),
        "mark slots-listed\n",
        "expect game WEDDING_APPLY slot=0 guest_max=300\n",
        'send game APPLY_WEDDING_TIME slot=0 bridegroom=1 bride=2 bridegroom_name="Ann" bride_name="Ben" '
        "guest_max=300 start=%d middle=%d end=%d\n" % (FIRST_SLOT, FIRST_SLOT + 3600, FIRST_SLOT + 7200),
        "mark booked\n",
        "expect game WEDDING_GUESTS_AGAIN\n",
        'send game WEDDING_ADD_GUEST show=1 count=1 tail="%s"\n' % _hex(guests),
        "mark guests-listed\n",
        'expect game WEDDING_GUEST_ASK kind=3 count=1 tail="%s"\n' % _hex((10).to_bytes(4, "little")),
        'expect game WEDDING_GUEST_ASK kind=1 count=1 tail="Gus"\n',
        'expect game WEDDING_GUEST_ASK kind=2 count=1 tail="%s"\n' % _hex((12345).to_bytes(4, "little")),
        "mark guests-invited\n",
    ])


def write_sample(write):
    for name, text in LAYOUTS:
        write(GUI + name, text.encode("cp936"))
    write("scenarios/guild.scn", guild_scenario().encode("ascii"))
