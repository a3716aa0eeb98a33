"""Scenario files of the protocol test server (data/sample/scenarios/).

road.scn is the main road as far as the client goes today: the login
server sees the connection and the login handshake. Later work extends it
with the login reply, character select and the world."""

ROAD = """\
# The main road, step by step, as the test server plays it.
# The client connects to the login server and sends its handshake.
expect login CONNECTED
expect login LOGIN_HANDSHAKE
mark login-handshake
"""

# The handshakes of all three servers, for the client's end-to-end test:
# the client connects to each role in turn with a fixed identity.
HANDSHAKES = """\
# A fixed identity: account "hero", digest bytes A0..AF, version 1.2.3.4.
expect login CONNECTED
expect login LOGIN_HANDSHAKE account="hero" version=0x01020304 \
digest="\\xA0\\xA1\\xA2\\xA3\\xA4\\xA5\\xA6\\xA7\\xA8\\xA9\\xAA\\xAB\\xAC\\xAD\\xAE\\xAF"
mark login-done
expect select CONNECTED
expect select SELECT_HANDSHAKE account="hero" sm_key=0x11223344 sm_index=0x55667788 ticket=0xCAFEBABE
mark select-done
expect game CONNECTED
expect game GAME_HANDSHAKE account="hero" sm_key=0x11223344 sm_index=0x55667788 zero=0 ticket=0xCAFEBABE
send-raw game 0120
close game
mark game-done
"""


def write_sample(write):
    write("scenarios/road.scn", ROAD.encode("ascii"))
    write("scenarios/handshakes.scn", HANDSHAKES.replace("\\\n", "").encode("ascii"))
