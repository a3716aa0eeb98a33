"""The friend list's and the team's sample data:

  site/gui/soce_friend.xml    the friend list: four list columns (name, job,
                              level, favour) and the add, delete, chat,
                              summon and teleport buttons
  site/gui/summon_msgbox.xml  the point-cost question: OK, Cancel and the
                              check box of the free road
  site/gui/team.xml           the team window: five member rows (portrait
                              cell and model place, six labels, kick or quit
                              button, captain button from row 1), the team
                              name and its button
  site/gui/teamportrait.xml   the member portraits: four of them, each a
                              cell, a 40 x 40 model place, a name and two
                              bars
  site/gui/soce_demand.xml    two social pages of the character panel, each
  site/gui/soce_prestige.xml  with the panel's four tabs

  scenarios/friends.scn       the game server lists two friends; the player
                              adds a friend by name and one by id, the server
                              sends two friend requests and the player
                              accepts the first, summons a friend through
                              the point-cost question, and renames the team
                              of three it leads

and their texts in the string table."""
from sample import strings

GUI = "site/gui/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

SOCIAL_STRINGS = [
    ("FRIENDLIST_FULL", "好友数量已达上限（%d）。", 0, None),
    ("ADD_FRIEND_HINT", "请输入要添加的好友名字或编号：", 1, None),
    ("ADD_FRIEND_BUTTON_NAME", "按名字", 1, None),
    ("ADD_FRIEND_BUTTON_ID", "按编号", 1, None),
    ("DEL_FRIEND", "确定要删除好友 %s 吗？", 1, None),
    ("FRIEND_NOT_ONLINE", "好友不在线。", 0, None),
    ("FRIEND_ADDSELF", "不能添加自己为好友。", 0, None),
    ("FRIEND_ALREADYEXIST", "对方已经是你的好友。", 0, None),
    ("FRIEND_TARGET_SWITCHOFF", "对方拒绝添加好友。", 0, None),
    ("FRIEND_ADD", "%s 成为你的好友（%s）。", 0, None),
    ("FRIEND_DEL", "%s 已从好友中删除（%s）。", 0, None),
    ("FRIEND_ONLINE", "好友 %s 上线了（%s）。", 0, None),
    ("FRIEND_OFFLINE", "好友 %s 下线了。", 0, None),
    ("FRIENDSHIP_TO_OTHER_ADD", "你对 %s 的好感度升到 %d。", 0, None),
    ("FRIENDSHIP_TO_OTHER_SUB", "你对 %s 的好感度降到 %d。", 0, None),
    ("FRIENDSHIP_TO_SELF_ADD", "%s 对你的好感度升到 %d。", 0, None),
    ("FRIENDSHIP_TO_SELF_SUB", "%s 对你的好感度降到 %d。", 0, None),
    ("FRIEND_ROLE_DEL", "好友 %s 的角色已删除。", 0, None),
    ("FRIEND_REQUEST", "%s 想加你为好友，是否同意？", 1, None),
    ("FRIEND_OTHERADD", "%s 把你加为好友（%s）。", 0, None),
    ("FRIEND_OTHERADD_HINT", "也把 %s 加为好友吧。", 0, None),
    ("FRIEND_AUTO_REQUEST", "%s 把你加为好友，是否也加对方为好友？", 1, None),
    ("TEAM_BUTTON_QUIT", "离开", 1, None),
    ("TEAM_BUTTON_KICK", "踢出", 1, None),
    ("TEAM_SETCAPTAIN_STATEERROR", "现在不能转让队长。", 0, None),
]

COLUMNS = [("name", 10, 110), ("job", 124, 70), ("lvl", 198, 40), ("favortoother", 242, 60)]
BUTTONS = [("addfri", "添加"), ("delfri", "删除"), ("sendfri", "密语"), ("summon", "召唤"), ("teleport", "传送")]

SOCE_FRIEND_XML = HEAD + """<window version="1" id="soce_friend" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-160,-150,320,300" align="2,2,0,0" />
""" + "".join(f"""    <listbox id="friend.listbox.{name}" itemwidth="{w - 4}" itemheight="16"><rect value="{x},28,{w},220" /></listbox>
""" for name, x, w in COLUMNS) + "".join(f"""    <button id="friend.button.{name}" caption="{caption}"><rect value="{10 + 60 * i},260,56,24" /></button>
""" for i, (name, caption) in enumerate(BUTTONS)) + "</window>\n"

SUMMON_MSGBOX_XML = HEAD + """<window version="1" id="summon_msgbox" closebutton="0" helpbutton="0" windowz="5">
    <rect value="-130,-60,260,120" align="2,2,0,0" />
    <label id="summon_msgbox.label.text" caption="此操作需要消耗点数"><rect value="10,10,240,40" /></label>
    <checkbox id="summon_msgbox.checkbox.1" caption="不再提示"><rect value="10,54,160,22" /></checkbox>
    <button id="summon_msgbox.button.ok" caption="确定"><rect value="30,84,80,24" /></button>
    <button id="summon_msgbox.button.cancel" caption="取消"><rect value="150,84,80,24" /></button>
</window>
"""


def _team_row(row):
    y = 28 + 48 * row
    parts = [
        f'    <cell id="team.cell.member{row}" cellwidth="40" cellheight="40" count="1"><rect value="8,{y},40,40" /></cell>\n',
        f'    <button id="team.button.memberp{row}" caption=""><rect value="8,{y},40,40" /></button>\n',
    ]
    for i, name in enumerate(("name", "nick", "mems", "jobs", "lvls", "lvl")):
        parts.append(f'    <label id="team.label.member{row}{name}"><rect value="{52 + 40 * i},{y + 12},38,16" /></label>\n')
    parts.append(f'    <button id="team.button.member{row}" caption="离开"><rect value="296,{y + 8},50,24" /></button>\n')
    if row > 0:
        parts.append(f'    <button id="team.button.captain{row}" caption="队长"><rect value="350,{y + 8},40,24" /></button>\n')
    return "".join(parts)


TEAM_XML = HEAD + """<window version="1" id="team" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-200,-150,400,300" align="2,2,0,0" />
""" + "".join(_team_row(r) for r in range(5)) + """    <edit id="team.edit.name"><rect value="8,270,200,24" /></edit>
    <button id="team.button.name" caption="改名"><rect value="212,270,60,24" /></button>
</window>
"""


def _portrait(p):
    y = 4 + 52 * p
    return (f'    <cell id="teamportrait.cell.member{p}" cellwidth="40" cellheight="40" count="1"><rect value="4,{y},40,40" /></cell>\n'
            f'    <button id="teamportrait.button.member{p}" caption=""><rect value="4,{y},40,40" /></button>\n'
            f'    <label id="teamportrait.statictext.member{p}name"><rect value="48,{y},80,16" /></label>\n'
            f'    <progressbar id="teamportrait.hp.member{p}" caption=""><rect value="48,{y + 20},80,8" /></progressbar>\n'
            f'    <progressbar id="teamportrait.mp.member{p}" caption=""><rect value="48,{y + 32},80,8" /></progressbar>\n')


TEAMPORTRAIT_XML = HEAD + """<window version="1" id="teamportrait" closebutton="0" helpbutton="0" windowz="2">
    <rect value="4,120,140,212" />
""" + "".join(_portrait(p) for p in range(4)) + "</window>\n"


def _page(name, caption):
    tabs = "".join(f'    <checkbox id="{name}.checkbox.{i}" caption="{i}"><rect value="{4 + 54 * i},4,50,22" /></checkbox>\n'
                   for i in range(4))
    return (HEAD + f'<window version="1" id="{name}" closebutton="1" helpbutton="0" windowz="3">\n'
            f'    <rect value="-120,-140,240,280" align="2,2,0,0" />\n' + tabs +
            f'    <label id="{name}.label.title" caption="{caption}"><rect value="10,40,220,20" /></label>\n'
            "</window>\n")


LAYOUTS = [
    ("soce_friend.xml", SOCE_FRIEND_XML),
    ("summon_msgbox.xml", SUMMON_MSGBOX_XML),
    ("team.xml", TEAM_XML),
    ("teamportrait.xml", TEAMPORTRAIT_XML),
    ("soce_demand.xml", _page("soce_demand", "需求")),
    ("soce_prestige.xml", _page("soce_prestige", "声望")),
]


def _set_strings():
    index = {row[0]: i for i, row in enumerate(strings.STRINGS)}
    for row in SOCIAL_STRINGS:
        if row[0] in index:
            strings.STRINGS[index[row[0]]] = row
        else:
            strings.STRINGS.append(row)


_set_strings()


# The friends the server lists: (id, name, level, online).
FRIENDS = [(10, "Bo", 20, 1), (30, "Cy", 12, 0)]


def _friend_record(dbid, name, level, online):
    record = bytearray(233)
    record[0:4] = dbid.to_bytes(4, "little")
    encoded = name.encode("cp936")
    record[4:4 + len(encoded)] = encoded
    record[26] = 1
    record[27] = level
    record[232] = online
    return bytes(record)


def _hex(data):
    return "".join("\\x%02x" % b for b in data)


def friends_scenario():
    records = b"".join(_friend_record(*f) for f in FRIENDS)
    return "".join([
        "# The friend list and the team window against the game server.\n",
        "expect game CONNECTED\n",
        "expect game GAME_HANDSHAKE\n",
        'send game FRIEND_LIST count=%d tail="%s"\n' % (len(FRIENDS), _hex(records)),
        "mark friends-listed\n",
        'expect game FRIEND_ADD_NAME name="Dee"\n',
        "mark added-by-name\n",
        "expect game FRIEND_ADD_ID dbid=77\n",
        "mark added-by-id\n",
        'send game FRIEND_ADD dbid=77 name="Dee" level=9\n',
        'send game FRIEND_REQUEST dbid=501 tail="Old\\x00"\n',
        'send game FRIEND_REQUEST dbid=502 tail="New\\x00"\n',
        "mark two-requests\n",
        "expect game FRIEND_ANSWER dbid=501 answer=1\n",
        "mark first-answered\n",
        "expect game FRIEND_SUMMON dbid=10\n",
        "mark summoned\n",
        'expect game TEAM_RENAME name="Wolves"\n',
        "mark team-renamed\n",
    ])


def write_sample(write):
    for name, text in LAYOUTS:
        write(GUI + name, text.encode("cp936"))
    write("scenarios/friends.scn", friends_scenario().encode("ascii"))
