"""The gathering tool of the sample world, added to the item table that
items.py writes (this module runs before it):

  801  a herb hoe: its first function code 42 names the gathering kind it
       serves (102, the herb point of user.py), its required level is the
       level the player needs in that profession, and its durability is
       what a gathering wears down."""
from sample import items

TOOL_CODE = 42
HERB_POINT = 102

items.ITEMS += [
    items.item(801, "药锄", 0x200000, "采药用的锄头。", level=1, price=40, sold=8, count=100,
               funcs=[(TOOL_CODE, HERB_POINT, 0)], icon=6, sound=3),
]


def write_sample(write):
    pass
