"""The world's mouse and keyboard sample data:

  site/gui/repeatTimes.xml  the repeat-times dialog: the label
                            "input.label.times" and the button
                            "repeatTimes.button.cancel"

and, added to the string table that strings.py writes, the hints of the
team, trade and PK requests and the repeat count's text."""
from sample import strings

HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

REPEAT_TIMES_XML = HEAD + """<window version="1" id="repeatTimes" closebutton="0" helpbutton="0" windowz="4">
    <rect value="-90,60,180,64" align="2,0,0,0" />
    <label id="input.label.times" caption=""><rect value="10,8,160,20" /></label>
    <button id="repeatTimes.button.cancel" caption="Cancel"><rect value="55,34,70,22" /></button>
</window>
"""

# Flag 0: the hints go to the chat log.
strings.STRINGS += [
    ("REPEAT_TIME", "自动战斗剩余 %d 回合", 0, None),
    ("PLAYER_NOT_IDLE", "你现在不能这样做。", 0, None),
    ("TEAM_ALREADYINTEAM", "你已经在队伍中了。", 0, None),
    ("TEAM_TARGET_NOTEAM", "对方没有队伍。", 0, None),
    ("TEAM_FULL", "队伍已满。", 0, None),
    ("TEAM_SWITCH_OFF", "对方不接受入队申请。", 0, None),
    ("TEAM_REQUESTJOINOTHER", "你向%s申请入队，请等待%s的回复。", 0, None),
    ("TEAM_REQUESTJOINOTHER_SYS", "已向%s发出入队申请。", 0, None),
    ("TRADEPLAYER_OVERDISTANCE", "距离太远，不能交易。", 0, None),
    ("TRADE_SWITCH_IS_OFF", "对方不接受交易。", 0, None),
    ("TRADEPLAYER_APPLY_OK", "交易申请已发出。", 0, None),
    ("PK_NOT_TEAM_CAPTION", "只有队长才能发起挑战。", 0, None),
    ("CAN_NOT_PK", "现在不能挑战。", 0, None),
    ("YOU_ARE_IN_SAME_TEAM", "你们在同一个队伍中。", 0, None),
    ("SWITCH_DUEL_OFF_SELF", "你关闭了切磋。", 0, None),
    ("SWITCH_DUEL_OFF_TARGET", "对方关闭了切磋。", 0, None),
    ("SKILL_USE_NOT_BATTLING_TARGET", "不能对战斗中的目标使用。", 0, None),
    ("STRING_NEED_MASUBSKILL", "需要%s", 0, None),
]


def write_sample(write):
    write("site/gui/repeatTimes.xml", REPEAT_TIMES_XML.encode("ascii"))
