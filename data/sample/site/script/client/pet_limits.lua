-- How many pets a player may take along and send exploring, by the
-- rebirth tier of the player's switch word (none: the default).
DEFAULT_DRIVE_PET_LIMIT = 3
REBIRTH_DRIVE_PET_LIMIT_1 = 4
REBIRTH_DRIVE_PET_LIMIT_2 = 5
REBIRTH_DRIVE_PET_LIMIT_3 = 6
DEFAULT_EXPLORE_PET_LIMIT = 1
REBIRTH_EXPLORE_PET_LIMIT_1 = 2
REBIRTH_EXPLORE_PET_LIMIT_2 = 3
REBIRTH_EXPLORE_PET_LIMIT_3 = 4
