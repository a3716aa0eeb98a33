"""The forum frame's sample data:

  site/gui/bbsFrame.xml    the forum frame: its close button and the area
                           the web page is laid over
  site/config/bbs.xml      the forum's address (a forum on this machine, given
                           without its closing "/"), the text of its log-out
                           link and of its log-in error, and the password
                           masks and registration address the forum expects

The frame shows no texts of the string table."""

GUI = "site/gui/"
CONFIG = "site/config/"
HEAD = '<?xml version="1.0" encoding="gb2312" ?>\n'

# Where the page goes, in the frame's coordinates.
BROWSER_AREA = (10, 30, 620, 420)

BBS_FRAME_XML = HEAD + """<window version="1" id="bbsframe" closebutton="0" helpbutton="0" windowz="3">
    <rect value="-320,-240,640,460" align="2,2,0,0" />
    <button id="bbsframe.button.close" caption="X"><rect value="610,4,24,22" /></button>
    <window id="Webbrowser.window"><rect value="%d,%d,%d,%d" /></window>
</window>
""" % BROWSER_AREA

FORUM_URL = "http://127.0.0.1:8080/forum"
EXIT_TAG = "退出"
USER_ERROR_TAG = "用户名或密码错误"
# The defaults the client has without these attributes.
OR_MASK = "0x2A5D"
XOR_MASK = "0x71C3"
EMAIL = "forum@ferrowyn.invalid"

BBS_XML = HEAD + """<root>
    <bbsconfig ormask="%s" xormask="%s" email="%s">
        <bbsurl url="%s" />
        <exitTag text="%s" />
        <userErrorTag text="%s" />
    </bbsconfig>
</root>
""" % (OR_MASK, XOR_MASK, EMAIL, FORUM_URL, EXIT_TAG, USER_ERROR_TAG)


def write_sample(write):
    write(GUI + "bbsFrame.xml", BBS_FRAME_XML.encode("cp936"))
    write(CONFIG + "bbs.xml", BBS_XML.encode("cp936"))
