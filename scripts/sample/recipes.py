"""The sample world's manufacture recipes, on the download site (texts
written in UTF-8 here, stored as code page 936):

  site/config/ManufactureRecipe.xml  one "recipe" element per recipe
  site/config/ManufactureRecipe.bin  the same records as the binary cache
                                     (58 packed little-endian bytes, two
                                     icons, then the name and description
                                     led by 16-bit lengths)

Both files come from the records below, so they hold the same table."""
import struct

DECL = '<?xml version="1.0" encoding="gb2312"?>\n'


def esc(text):
    return (text.replace("&", "&amp;").replace('"', "&quot;")
            .replace("<", "&lt;").replace(">", "&gt;"))


def recipe(id, type, name, desc, sub=0, exp=0, materials=(), products=(), time=0, icon1=1, icon2=1):
    return dict(id=id, type=type, name=name, desc=desc, sub=sub, exp=exp, materials=list(materials),
                products=list(products), time=time, icon1=icon1, icon2=icon2)


# Materials are (item id, count); products are (item id, ratio), three
# slots with 0 for none. Items are those of the sample item table.
RECIPES = [
    recipe(1, 201, "青铜剑铸造", "用铁矿石铸造青铜剑。", sub=1, exp=0, materials=[(301, 5)],
           products=[(2, 100), (0, 0), (0, 0)], time=5, icon1=102, icon2=401),
    recipe(2, 201, "精良青铜剑铸造", "可能铸出精良的青铜剑。", sub=1, exp=300, materials=[(301, 8), (201, 1)],
           products=[(0, 0), (2, 70), (3, 30)], time=8, icon1=102, icon2=301),
    recipe(5, 201, "青铜盔铸造", "用铁矿石打造头盔。", sub=2, exp=100, materials=[(301, 4)],
           products=[(4, 100), (0, 0), (0, 0)], time=4, icon1=103, icon2=401),
    recipe(1, 210, "还丹炼制", "炼制小还丹或大还丹。", sub=1, exp=0, materials=[(301, 1), (202, 1)],
           products=[(0, 0), (101, 80), (102, 20)], time=3, icon1=201, icon2=202),
]


def ordered():
    """The records in key order (type, then id), as the client's table
    keeps them."""
    return sorted(RECIPES, key=lambda r: (r["type"], r["id"]))


def recipe_xml():
    lines = [DECL, "<root>\n"]
    for r in ordered():
        attrs = [("id", r["id"]), ("ProfessionType", r["type"]), ("ProfessionSub", r["sub"]), ("exp", r["exp"])]
        for i, (material, count) in enumerate(r["materials"], 1):
            attrs += [("material%d" % i, material), ("materialcount%d" % i, count)]
        for i, (product, ratio) in enumerate(r["products"], 1):
            attrs += [("product%d" % i, product), ("productratio%d" % i, ratio)]
        attrs += [("time", r["time"]), ("icon1", r["icon1"]), ("icon2", r["icon2"]),
                  ("name", esc(r["name"])), ("desc", esc(r["desc"]))]
        lines.append("<recipe " + " ".join('%s="%s"' % (k, v) for k, v in attrs) + "/>\n")
    lines.append("</root>\n")
    return "".join(lines).encode("gbk")


def text(value):
    data = value.encode("gbk")
    return struct.pack("<H", len(data)) + data


def recipe_bin():
    out = b""
    for r in ordered():
        materials = (r["materials"] + [(0, 0)] * 6)[:6]
        products = (r["products"] + [(0, 0)] * 3)[:3]
        out += struct.pack("<HHII", r["id"], r["type"], r["sub"], r["exp"])
        out += struct.pack("<6I", *[m for m, _ in materials]) + struct.pack("<6B", *[c for _, c in materials])
        out += struct.pack("<3I", *[p for p, _ in products]) + struct.pack("<3B", *[q for _, q in products])
        out += struct.pack("<B", r["time"]) + struct.pack("<II", r["icon1"], r["icon2"])
        out += text(r["name"]) + text(r["desc"])
    return out


def write_sample(write):
    write("site/config/ManufactureRecipe.xml", recipe_xml())
    write("site/config/ManufactureRecipe.bin", recipe_bin())
