"""The sample world map's scene (the level table's row 2, "town", and its
grid come from items.py and levels.py):

  site/level/town/town.3sg   the ground, lit objects in an Nconstpos
                                  group (one black, kept white by the level
                                  environment), and the level's
                                  configuration with fog, ambient light, one
                                  light and its view distance"""

TOWN_3SG = """<node class="Group" name="town">
  <node class="Ntransform" name="ground"/>
</node>
<node class="Nconstpos" name="lamps">
  <node class="Ntransform" name="lamp1" NodeColor="0.9, 0.8, 0.5, 1"/>
  <node class="Ntransform" name="lamp2" NodeColor="0, 0, 0, 1"/>
</node>
<node class="Nlevelconfig" name="config">
  <fog near="20" far="120" color="(0.55,0.65,0.8)"/>
  <ambient color="(0.6,0.6,0.6)"/>
  <light type="3"><diffuse value="1,0.95,0.85,1"/></light>
  <viewfrustum near="0.5" far="150"/>
</node>
"""


def write_sample(write):
    write("site/level/town/town.3sg", TOWN_3SG.encode("ascii"))
