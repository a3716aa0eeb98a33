"""The own player's property record in the sample world: the texts the
equipment page shows for it (the level-up hint, the student number of a
database id, the pet limits of the rebirth tiers) and the pet limits the
scripts name. The page's controls are in equipment.py's layout; the
script side (ClientPlayer_PlayerExtData and the point rules) in user.py."""
from . import strings

# Flag 0: every text goes to the chat log, where the tests read it.
strings.STRINGS += [
    ("ROLE_LEVEL_UP", "恭喜你升到了%d级！", 0, None),
    ("STUDENT_NUMBER", "%d届%s%d班%d号", 0, None),
    ("REBIRTH_DRIVE_PET", "可带宠物%d只", 0, None),
    ("REBIRTH_EXPLORE_PET", "可派出探险宠物%d只", 0, None),
]

PET_LIMITS_LUA = """-- How many pets a player may take along and send exploring, by the
-- rebirth tier of the player's switch word (none: the default).
DEFAULT_DRIVE_PET_LIMIT = 3
REBIRTH_DRIVE_PET_LIMIT_1 = 4
REBIRTH_DRIVE_PET_LIMIT_2 = 5
REBIRTH_DRIVE_PET_LIMIT_3 = 6
DEFAULT_EXPLORE_PET_LIMIT = 1
REBIRTH_EXPLORE_PET_LIMIT_1 = 2
REBIRTH_EXPLORE_PET_LIMIT_2 = 3
REBIRTH_EXPLORE_PET_LIMIT_3 = 4
"""


def write_sample(write):
    write("site/script/client/pet_limits.lua", PET_LIMITS_LUA.encode())
