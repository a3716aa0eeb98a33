"""The mailbox's sample data:

  site/gui/mail_inbox.xml     the inbox tab: the two tabs, six letter rows
                              (a cell each and the name, title, time and
                              money labels), the page label and buttons
  site/gui/mail_receive.xml   the open letter: name, title, text, twelve
                              attachment cells, the money cell and the
                              forward, reply, return and close buttons
  site/gui/mail_send.xml      the writing tab: the two tabs, recipient (with
                              its friend-list button), title, money and text
                              edits, the money check boxes, twelve
                              attachment cells, postage and gold labels and
                              the send and cancel buttons
  site/config/icon.xml        the letter icons 413 (plain), 414 (money) and
                              415 (items or pets) on squares of the sheet
  scenarios/mail.scn          the server's letters; the player opens the
                              mailbox, takes a cash-on-delivery letter's
                              attachments and money, replies, forwards one,
                              returns one, deletes one and sends a letter
                              with two items and a pet
  fixtures/mail/*.bin         title lists (685) and letter contents (687)
                              at and past their limits
  site/script/client/mail.lua the postage rates the scripts set

and their texts in the string table."""
import struct

from sample import strings

GUI = "site/gui/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

MAIL_STRINGS = [
    ("MAIL_INBOX_GET_MAIL_LIST_ERROR", "读取信件列表失败。", 0, None),
    ("MAIL_INBOX_GET_MAIL_LIST_UNKNOW_ERROR", "读取信件列表时发生未知错误。", 0, None),
    ("MAIL_INBOX_GETMALLCONTEXT_ERROR", "读取信件失败。", 0, None),
    ("MAIL_INBOX_GETMALLCONTEXT_NOT_EXIST", "信件不存在。", 0, None),
    ("MAIL_INBOX_DEL_MAIL_UNKNOW_ERROR", "删除信件时发生未知错误。", 0, None),
    ("MAIL_INBOX_DEL_MAIL_NOT_EXIST", "要删除的信件不存在。", 0, None),
    ("MAIL_INBOX_DEL_MAIL_CANNOT_DELETE", "这封信件不能删除。", 0, None),
    ("MAIL_INBOX_BACKTOMAIL_OK", "信件已退回给 %s。", 0, None),
    ("MAIL_INBOX_BACKTOMAIL_MAIL_FULL", "%s 的信箱已满，不能退信。", 0, None),
    ("MAIL_INBOX_BACKTOMAIL_UNKNOW_ERROR", "退信时发生未知错误。", 0, None),
    ("MAIL_ID_ERROR", "信件编号错误。", 0, None),
    ("MAIL_INBOX_REDAY_MINUTE", "%d时%d分", 1, None),
    ("MAIL_INBOX_REDAY_HOUR", "%d天%d时", 1, None),
    ("MAIL_INBOX_REDAY", "%d天", 1, None),
    ("MAIL_INBOX_MONEY_NEED", "付款%d", 1, None),
    ("MAIL_RECEIVE_BACK", "退信", 1, None),
    ("MAIL_RECEIVE_DELETE", "删除", 1, None),
    ("MAIL_INBOX_NOTENOUGH_MONEY", "金钱不足，不能付款。", 1, None),
    ("MAIL_INBOX_PAYMONEY_WARRRING", "取出这 %d 件附件需要付款 %d，确定吗？", 1, None),
    ("MAIL_INBOX_GETITEM_FROM_MALL_BAG_FULL", "背包已满，不能取出物品。", 0, None),
    ("MAIL_INBOX_GETPET_FROM_MALL_BAG_FULL", "宠物栏已满，不能取出宠物。", 0, None),
    ("MAIL_MAX_MENORY", "身上的金钱将超过上限。", 0, None),
    ("MAIL_INBOX_GET_ITEM_SUCCESS", "取出了 %s。", 0, None),
    ("MAIL_INBOX_GET_PET_SUCCESS", "取出了宠物 %s。", 0, None),
    ("MAIL_INBOX_GET_MONEY_SUCCESS", "取出了金钱 %d。", 0, None),
    ("MAIL_INBOX_GETITEM_FROM_MALL_NOT_EXIST", "附件已不存在。", 0, None),
    ("MAIL_INBOX_GETITEM_FROM_MALL_NO_MONEY", "金钱不足，不能付款。", 0, None),
    ("MAIL_INBOX_PROMPT_MONEY", "金钱 %d", 1, None),
    ("PRICE_TO_FIX", "修理价格 %d", 1, None),
    ("PET_SHOW_LEVEL", "等级 %d", 1, None),
    ("PET_SHOW_RACE", "种族 %s", 1, None),
    ("MAIL_RECEIVE_NOT_TRANS_NEED_MONEY", "付款信件不能转发。", 0, None),
    ("MAIL_RECEIVE_NOT_TRANS_GM_MAIL", "GM信件不能转发。", 0, None),
    ("MAIL_RECEIVE_NOT_TRANS_SYSTEM_MAIL", "系统信件不能转发。", 0, None),
    ("MAIL_RECEIVE_TRANS", "转发：", 1, None),
    ("MAIL_RECEIVE_NOT_REVERT_GM_MAIL", "GM信件不能回复。", 0, None),
    ("MAIL_RECEIVE_NOT_REVERT_SYSTEM_MAIL", "系统信件不能回复。", 0, None),
    ("MAIL_RECEIVE_REVERT", "回复：", 1, None),
    ("MAIL_RECEIVE_NOT_BACK_GM_MAIL", "GM信件不能退回。", 0, None),
    ("MAIL_RECEIVE_NOT_BACK_SYSTEM_MAIL", "系统信件不能退回。", 0, None),
    ("MAIL_RECEIVE_BACK_TO_SELF", "不能把信退给自己。", 0, None),
    ("MAIL_INBOX_TO_BAKC_WARRRING", "确定要把信退给 %s 吗？", 1, None),
    ("MAIL_INBOX_INIT_TITLE", "无标题", 1, None),
    ("MAIL_INBOX_SEND_MONEY_TITLE", "寄出金钱", 1, None),
    ("MAIL_INBOX_PAY_MONEY_TITLE", "收信人付款", 1, None),
    ("GIVE_ITEM_NOTMAILSEND", "这件物品不能邮寄。", 0, None),
    ("MAIL_RECEIVE_NAME", "收信人", 1, None),
    ("MAIL_TITLE", "标题", 1, None),
    ("NORMAL_MAIL_CONTEXT_MAX_LEN", "信件内容不能超过%d个字节。", 5, None),
    ("MAIL_SEND_NEGATIVE_MONEY", "金钱不能为负数。", 0, None),
    ("MAIL_SEND_OVERFLOW_MONEY", "金钱超过上限。", 0, None),
    ("MAIL_SEND_TO_SELF", "不能给自己写信。", 0, None),
    ("STRING_TITLE_VALID", "标题含有不允许的字符。", 0, None),
    ("STRING_CONTENT_VALID", "内容含有不允许的字符。", 0, None),
    ("MAIL_SEND_NOTENOUGH_MONEY", "金钱不足，不能寄信。", 0, None),
    ("MAIL_SEND_MONEY_WARRRING", "确定寄出金钱 %d 给 %s 吗？", 1, None),
    ("MAIL_SEND_PAYMONEY_WARRING", "确定要 %s 付款 %d 吗？", 1, None),
    ("MAIL_SEND_NEEDNOTPAYMONEY_WARRING", "确定寄出这封信吗？", 1, None),
    ("MAIL_SEND_OK", "信件已寄给 %s。", 0, None),
    ("MAIL_SEND_UNKNOW_ERROR", "寄信时发生未知错误。", 0, None),
    ("MAIL_SEND_NAME_NOT_EXIST", "收信人不存在。", 0, None),
    ("MAIL_SEND_NO_MONEY", "金钱不足，不能寄信。", 0, None),
    ("MAIL_SEND_NO_ITEM", "附件已不存在。", 0, None),
    ("MAIL_SEND_RECVBOX_FULLL", "收信人的信箱已满。", 0, None),
    ("FRIEND_LIST_EMPTY", "好友列表是空的。", 0, None),
]

# The letter icons on squares of the icon sheet: (icon, square).
MAIL_ICONS = [(413, 3), (414, 4), (415, 5)]


def _set_strings():
    index = {row[0]: i for i, row in enumerate(strings.STRINGS)}
    for row in MAIL_STRINGS:
        if row[0] not in index:
            strings.STRINGS.append(row)
    strings.EXTRA_ICONS.extend(MAIL_ICONS)


_set_strings()


def _tabs(prefix):
    return (f'    <checkbox id="{prefix}.checkbox.0" caption="收件箱"><rect value="8,6,70,22" /></checkbox>\n'
            f'    <checkbox id="{prefix}.checkbox.1" caption="写信"><rect value="82,6,70,22" /></checkbox>\n')


def _inbox_row(row):
    y = 34 + 40 * row
    return (f'    <label id="mail.inbox.label.name{row}"><rect value="52,{y},80,18" /></label>\n'
            f'    <label id="mail.inbox.label.title{row}"><rect value="52,{y + 18},150,18" /></label>\n'
            f'    <label id="mail.inbox.label.time{row}"><rect value="206,{y},90,18" /></label>\n'
            f'    <label id="mail.inbox.label.moneyneed{row}"><rect value="206,{y + 18},90,18" /></label>\n')


INBOX_XML = HEAD + """<window version="1" id="mail_inbox" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-310,-170,300,330" align="2,2,0,0" />
""" + _tabs("mail.inbox") + """    <cell id="mail.inbox.cell.left" cellwidth="38" cellheight="38" count="6" rowspace="2"><rect value="8,34,38,240" /></cell>
""" + "".join(_inbox_row(r) for r in range(6)) + """    <button id="mail.inbox.button.leftpage" caption="&lt;"><rect value="80,290,30,24" /></button>
    <label id="mail.inbox.label.page" caption="1 / 1"><rect value="116,293,68,18" /></label>
    <button id="mail.inbox.button.rightpage" caption="&gt;"><rect value="190,290,30,24" /></button>
</window>
"""

RECEIVE_XML = HEAD + """<window version="1" id="mail_receive" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-10,-170,300,330" align="2,2,0,0" />
    <label id="mail.receive.label.name"><rect value="10,8,200,18" /></label>
    <label id="mail.receive.label.title"><rect value="10,28,280,18" /></label>
    <editlog id="mail.receive.editlog.content" rowspace="2"><rect value="10,50,280,110" /></editlog>
    <cell id="mail.receive.cell.item" cellwidth="38" cellheight="38" count="12" colspace="2" rowspace="2"><rect value="10,166,238,78" /></cell>
    <cell id="mail.receive.cell.money" cellwidth="38" cellheight="38" count="1"><rect value="252,166,38,38" /></cell>
    <button id="mail.receive.button.trans" caption="转发"><rect value="10,290,64,24" /></button>
    <button id="mail.receive.button.revert" caption="回复"><rect value="80,290,64,24" /></button>
    <button id="mail.receive.button.back" caption="退信"><rect value="150,290,64,24" /></button>
    <button id="mail.receive.button.close" caption="关闭"><rect value="220,290,64,24" /></button>
</window>
"""

SEND_XML = HEAD + """<window version="1" id="mail_send" closebutton="1" helpbutton="0" windowz="3">
    <rect value="-310,-170,300,330" align="2,2,0,0" />
""" + _tabs("mail.send") + """    <edit id="mail.send.edit.name" maxlength="20"><rect value="60,34,180,20" /></edit>
    <button id="mail.send.button.down" caption="v"><rect value="244,34,20,20" /></button>
    <edit id="mail.send.edit.title" maxlength="30"><rect value="60,58,230,20" /></edit>
    <edit id="mail.send.editlog.content" multiline="1" maxlength="500"><rect value="10,82,280,90" /></edit>
    <checkbox id="mail.send.checkbox.sendmoney" caption="寄"><rect value="10,178,40,20" /></checkbox>
    <checkbox id="mail.send.checkbox.paymoney" caption="付"><rect value="54,178,40,20" /></checkbox>
    <label id="mail.send.label.text1"><rect value="98,178,80,20" /></label>
    <edit id="mail.send.edit.money" maxlength="9"><rect value="180,178,110,20" /></edit>
    <cell id="mail.send.cell.item" cellwidth="38" cellheight="38" count="12" colspace="2" rowspace="2"><rect value="10,202,238,78" /></cell>
    <label id="mail.send.label.need.money"><rect value="10,284,80,18" /></label>
    <label id="mail.send.label.have.money"><rect value="96,284,100,18" /></label>
    <button id="mail.send.button.send" caption="寄出"><rect value="150,304,64,22" /></button>
    <button id="mail.send.button.cancel" caption="取消"><rect value="220,304,64,22" /></button>
</window>
"""

LAYOUTS = [("mail_inbox.xml", INBOX_XML), ("mail_receive.xml", RECEIVE_XML), ("mail_send.xml", SEND_XML)]


# --- the server's letters --------------------------------------------------------------

def letter(low, high, sender, title, time, unread, seconds, money, cod, items):
    name = sender.encode("cp936")
    head = title.encode("cp936")
    return (struct.pack("<IIB", low, high, len(name)) + name + struct.pack("<B", len(head)) + head +
            struct.pack("<IBiIIB", time, unread, seconds, money, cod, items))


def title_list(letters, result=0, count=None):
    return struct.pack("<HBBB", 685, result, 0, len(letters) if count is None else count) + b"".join(letters)


def by_id(value, kind, position, value2):
    return struct.pack("<IBBBII", value, kind, position, 0, value2, 0)


def as_record(value, kind, position, record):
    return struct.pack("<IBBB", value, kind, position, len(record)) + record


def content(low, high, text, attachments, result=0, count=None):
    body = text.encode("cp936")
    return (struct.pack("<HBIIH", 687, result, low, high, len(body)) + body +
            struct.pack("<B", len(attachments) if count is None else count) + b"".join(attachments))


DAY = 86400
# The server's letters: (low, high, sender, title, time, unread, seconds,
# money, money to pay, items).
LETTERS = [
    (1, 1, "Bo", "Goods", 1000, 1, 3 * DAY, 500, 300, 1),
    (2, 0, "Cy", "Hello", 2000, 0, 5 * DAY, 0, 0, 0),
    (3, 0, "Dee", "Parcel", 500, 1, 4 * DAY, 0, 0, 1),
    (4, 0, "Eve", "Old note", 100, 0, 2 * DAY, 0, 0, 0),
]


def _hex(data):
    return "".join("\\x%02x" % b for b in data)


def _tail(data):
    return '"%s"' % _hex(data)


def send_request(name, title, text, money, cod, postage, places):
    n, t, c = name.encode("cp936"), title.encode("cp936"), text.encode("cp936")
    return (struct.pack("<B", len(n)) + n + struct.pack("<B", len(t)) + t + struct.pack("<H", len(c)) + c +
            struct.pack("<IIIB", money, cod, postage, len(places)) + bytes(places))


def _strings():
    return {row[0]: row[1] for row in strings.STRINGS}


def mail_scenario():
    texts = _strings()
    cod_items = [by_id(101, 0, 1, 5), by_id(101, 0, 2, 3)]
    reply_title = texts["MAIL_RECEIVE_REVERT"] + "Goods"
    forward_title = texts["MAIL_RECEIVE_TRANS"] + "Hello"
    # Two inventory items (slots 0 and 1) and the pet of list index 2.
    sent = send_request("Bo", "Gifts", "Two items and a pet", 0, 0, 100 + 10 + 10 + 12 * 100, [0, 1, 102])
    return "".join([
        "# The mailbox against the game server.\n",
        "expect game CONNECTED\n",
        "expect game GAME_HANDSHAKE\n",
        "expect game MAIL_TITLES_ASK\n",
        "send game MAIL_TITLES count=%d tail=%s\n" % (len(LETTERS), _tail(b"".join(letter(*l) for l in LETTERS))),
        "mark mail-listed\n",
        "expect game MAIL_CONTEXT_ASK zero=0 id_low=1 id_high=1\n",
        "send game MAIL_CONTEXT id_low=1 id_high=1 length=0 tail=%s\n" %
        _tail(struct.pack("<B", len(cod_items)) + b"".join(cod_items)),
        "mark cod-opened\n",
        "expect game MAIL_TAKE zero=0 id_low=1 id_high=1 position=1 rest=0\n",
        "send game MAIL_TAKE_RESULT result=0 position=1\n",
        "mark first-taken\n",
        "expect game MAIL_TAKE zero=0 id_low=1 id_high=1 position=2 rest=0\n",
        "send game MAIL_TAKE_RESULT result=0 position=2\n",
        "mark second-taken\n",
        "expect game MAIL_TAKE zero=0 id_low=1 id_high=1 position=0 rest=0\n",
        "send game MAIL_TAKE_RESULT result=0 position=0\n",
        "mark money-taken\n",
        "expect game MAIL_SEND_ASK tail=%s\n" % _tail(send_request("Bo", reply_title, "", 0, 0, 100, [])),
        'send game MAIL_SEND_RESULT result=0 tail="Bo\\x00"\n',
        "mark replied\n",
        "expect game MAIL_CONTEXT_ASK zero=0 id_low=2 id_high=0\n",
        "send game MAIL_CONTEXT id_low=2 id_high=0 length=5 tail=%s\n" % _tail(b"Hello\x00"),
        "mark forward-opened\n",
        'expect game MAIL_FORWARD zero=0 rest=0 id_low=2 id_high=0 recipient="Fay" title=%s\n' %
        _tail(forward_title.encode("cp936")),
        "send game MAIL_FORWARD_RESULT result=0 id_low=2 id_high=0\n",
        "mark forwarded\n",
        "expect game MAIL_CONTEXT_ASK zero=0 id_low=3 id_high=0\n",
        "send game MAIL_CONTEXT id_low=3 id_high=0 length=0 tail=%s\n" % _tail(b"\x01" + by_id(101, 0, 1, 2)),
        "mark return-opened\n",
        "expect game MAIL_RETURN zero=0 id_low=3 id_high=0\n",
        "send game MAIL_RETURN_RESULT result=0 id_low=3 id_high=0\n",
        "mark returned\n",
        "expect game MAIL_CONTEXT_ASK zero=0 id_low=4 id_high=0\n",
        "send game MAIL_CONTEXT id_low=4 id_high=0 length=0 tail=%s\n" % _tail(b"\x00"),
        "mark delete-opened\n",
        "expect game MAIL_DELETE zero=0 id_low=4 id_high=0\n",
        "send game MAIL_DELETE_RESULT result=0 id_low=4 id_high=0\n",
        "mark deleted\n",
        "expect game MAIL_SEND_ASK tail=%s\n" % _tail(sent),
        'send game MAIL_SEND_RESULT result=0 tail="Bo\\x00"\n',
        "mark sent\n",
    ])


# --- the readers' fixtures ---------------------------------------------------------------

def _some_letters(n):
    return [letter(100 + i, 0, "P%d" % i, "T%d" % i, 1000 + i, i % 2, DAY, 0, 0, 0) for i in range(n)]


def fixtures():
    out = {}
    out["titles_50.bin"] = title_list(_some_letters(50))
    out["titles_51.bin"] = title_list(_some_letters(51))
    long_name = letter(9, 0, "N" * 21, "T", 1, 0, DAY, 0, 0, 0)
    out["titles_name21.bin"] = title_list(_some_letters(2) + [long_name])
    cut = _some_letters(3)
    out["titles_cut.bin"] = title_list(cut[:2] + [cut[2][:20]], count=3)
    out["content_text499.bin"] = content(7, 0, "x" * 499, [])
    out["content_text500.bin"] = content(7, 0, "x" * 500, [])
    out["content_attach12.bin"] = content(7, 0, "hi", [by_id(101, 0, i + 1, 1) for i in range(12)])
    out["content_attach13.bin"] = content(7, 0, "hi", [by_id(101, 0, i + 1, 1) for i in range(13)])
    record = bytes(range(121))
    out["content_record121.bin"] = content(7, 0, "hi", [as_record(1, 0, 1, record)])
    out["content_cut.bin"] = content(7, 0, "hi", [by_id(101, 0, 1, 2), by_id(101, 0, 2, 2)])[:-4]
    return out


def write_sample(write):
    for name, text in LAYOUTS:
        write(GUI + name, text.encode("cp936"))
    write("scenarios/mail.scn", mail_scenario().encode("ascii"))
    for name, data in fixtures().items():
        write("fixtures/mail/" + name, data)
    write_rates(write)


# The scripts' postage rates: an item pays its value x 10 / 100 per piece,
# a pet its level x 100.
MAIL_LUA = """-- The mailbox's postage rates (the rate functions come with the mail
-- dialogs; a program without them leaves the rates as they are).
if SetRateOfSendingItem ~= nil then
    SetRateOfSendingItem(10)
    SetRateOfSendingPet(100)
end
"""


def write_rates(write):
    write("site/script/client/mail.lua", MAIL_LUA.encode())
