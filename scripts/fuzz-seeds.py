#!/usr/bin/env python3
"""Writes real-sized seed inputs for the fuzz targets into
build/fuzz/seeds/<target>/: the sample data (data/sample/), the files the
tests' fixture scripts write (models, water, terrains, patches), images and
DDS files made by ImageMagick's convert at game sizes, and folders for the
targets that read several files at once (FuzzFiles.h: the first file, then
each further one after a line "#file <name>"), and the files the engine's own
writers make (scene trees, level and core configurations, dialog layouts,
pass records, texture maps, skins and models), written by the development
tool fuzz-seed-writer when a build holds it (build it with
`cmake --build --preset test --target fuzz-seed-writer`).

  scripts/fuzz-seeds.py [target...]     (default: every target it knows)

Merge the seeds into a kept corpus with the target's minimising merge, which
keeps only inputs that reach new code:

  build/fuzz/tests/fuzz_<t> -merge=1 -max_len=262144 tests/fuzz/corpus/<t> build/fuzz/seeds/<t>
"""
import io
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
OUT = os.path.join(ROOT, "build", "fuzz", "seeds")
MAX = 262144


def tool(*argv, cwd=None):
    subprocess.run(list(argv), check=True, cwd=cwd, stdout=subprocess.DEVNULL)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def png_grey(side_x, side_y, value, bits=8):
    """A grey PNG made with zlib alone; value(column, row) in 0..1."""
    rows = b""
    for j in range(side_y):
        if bits == 8:
            rows += b"\0" + bytes(int(round(255 * value(i, j))) & 0xFF for i in range(side_x))
        else:
            rows += b"\0" + b"".join(struct.pack(">H", int(round(65535 * value(i, j)))) for i in range(side_x))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side_x, side_y, bits, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def convert(tmp, name, *argv):
    path = os.path.join(tmp, name)
    tool("convert", *argv, path)
    return read(path)


def folder(first, files):
    """One input holding several files (FuzzFiles.h)."""
    out = first
    for name, data in files:
        out += b"\n#file " + name.encode() + b"\n" + data
    return out


class Seeds:
    def __init__(self, wanted):
        self.wanted = set(wanted)
        self.count = {}

    def add(self, target, name, data):
        if self.wanted and target not in self.wanted:
            return
        if len(data) > MAX:
            return
        os.makedirs(os.path.join(OUT, target), exist_ok=True)
        with open(os.path.join(OUT, target, name), "wb") as f:
            f.write(data)
        self.count[target] = self.count.get(target, 0) + 1


def images(seeds, tmp):
    # Game-sized pictures: a photo-like gradient with noise for the lossy
    # codecs, DDS in the block formats with mip levels and as a cube map.
    picture = ["-size", "256x256", "plasma:red-blue", "-seed", "7"]
    jpeg = convert(tmp, "p.jpg", *picture, "-quality", "85")
    jpeg_progressive = convert(tmp, "pp.jpg", *picture, "-interlace", "JPEG", "-quality", "70")
    jpeg_grey = convert(tmp, "g.jpg", *picture, "-colorspace", "Gray", "-quality", "90")
    jpeg_cmyk = convert(tmp, "c.jpg", "-size", "64x64", "gradient:cyan-yellow", "-colorspace", "CMYK")
    tool("convert", "-size", "256x256", "gradient:white-black", "-alpha", "set", "PNG32:" + tmp + "/p.png")
    png = read(os.path.join(tmp, "p.png"))
    dds = {}
    for kind in ("dxt1", "dxt3", "dxt5", "none"):
        dds[kind] = convert(tmp, kind + ".dds", "-size", "128x128", "plasma:green-yellow", "-seed", "3",
                            "-define", "dds:compression=" + kind, "-define", "dds:mipmaps=7")
    dds["nomips"] = convert(tmp, "n.dds", "-size", "256x128", "gradient:red-black", "-define",
                            "dds:compression=dxt5", "-define", "dds:mipmaps=0")
    sample = os.path.join(ROOT, "data", "sample", "art", "images")
    for name, data in (("jpeg_baseline", jpeg), ("jpeg_progressive", jpeg_progressive), ("jpeg_grey", jpeg_grey),
                       ("jpeg_cmyk", jpeg_cmyk)):
        seeds.add("image_codecs", name, b"\0" + data)
        seeds.add("image_codecs", name + "_probed", b"\5" + data)
    seeds.add("image_codecs", "png_rgba_256", b"\1" + png)
    for name, data in dds.items():
        seeds.add("image_codecs", "dds_" + name, b"\6" + data)
        seeds.add("image_codecs", "dds_" + name + "_probed", b"\5" + data)
        seeds.add("d3d9_dds", name + ".dds", data)
        seeds.add("dds_layout", name + ".dds", data)
    for kind, file in ((1, "logo.png"), (3, "spark.gif"), (6, "tile.dds")):
        seeds.add("image_codecs", "sample_" + file.replace(".", "_"), bytes([kind]) + read(os.path.join(sample, file)))
    return jpeg, png, dds


def sample_files(seeds):
    sample = os.path.join(ROOT, "data", "sample")
    seeds.add("vfs_cfg", "sample_vfs.cfg", read(os.path.join(sample, "vfs.cfg")))
    seeds.add("vfs_pack", "sample_sounds.rvp", read(os.path.join(sample, "packs", "sounds.rvp")))
    seeds.add("vfs_zip", "sample_scripts.zip", read(os.path.join(sample, "packs", "scripts.zip")))
    # The own portrait's table.
    seeds.add("game_portrait_table", "sample_portrait.xml", read(os.path.join(sample, "site", "config", "portrait.xml")))
    # The scripted plays of the sample game.
    seeds.add("game_play_style", "sample_play_style.xml", read(os.path.join(sample, "site", "config", "play_style.xml")))
    # The skill page's tables, each behind its selector byte.
    for selector, name in enumerate(["skillbase.bin", "skillbase.xml", "buffinfo.xml", "skillres.xml"]):
        seeds.add("game_skill_tables", "sample_" + name.replace(".", "_"),
                  bytes([selector]) + read(os.path.join(sample, "site", "config", name)))
    # The profession table of the sample game.
    seeds.add("game_profession_table", "sample_profession.xml",
              read(os.path.join(sample, "site", "config", "profession.xml")))
    # A second of 16-bit stereo tone, the kind the game plays.
    for channels, width, rate in ((2, 2, 22050), (1, 1, 11025)):
        data = io.BytesIO()
        with wave.open(data, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(width)
            w.setframerate(rate)
            frames = b""
            for i in range(rate):
                v = math.sin(i * 2 * math.pi * 440 / rate)
                one = struct.pack("<h", int(v * 20000)) if width == 2 else bytes([int(128 + v * 100)])
                frames += one * channels
            w.writeframes(frames)
        seeds.add("audio_wav", "tone_%dch_%dbit.wav" % (channels, width * 8), data.getvalue())
    # The forum's table.
    seeds.add("game_forum_table", "sample_bbs", read(os.path.join(sample, "site", "config", "bbs.xml")))


def fixture_files(seeds, tmp):
    tests = os.path.join(ROOT, "tests")
    models = os.path.join(tmp, "models")
    os.makedirs(models)
    names = ["two_group.model", "keyframe.model", "kf_walk.model", "kf_node.model", "soup_two.model",
             "vertices_21844.model", "vertices_21845.model", "grass_three.model", "two_group.opt", "ext0.opt",
             "kf_file.opt", "kf_ext0.opt", "kf_v1.opt", "key_overflow.model", "keyframe_repeat.model"]
    tool(sys.executable, os.path.join(tests, "engine", "scene", "data", "model_fixtures.py"), "write", models, *names)
    for name in names:
        data = read(os.path.join(models, name))
        if name.endswith(".model"):
            seeds.add("model_stream", name, data)
        seeds.add("drawable_file", name, data)
        if name.startswith("k"):
            seeds.add("keyframe_file", name, data)

    water = os.path.join(tmp, "water")
    os.makedirs(water)
    names = ["one_row.water", "shore1.water", "shore_length3.water", "closing4.water", "two_lines.water",
             "too_many_vertices.water", "huge_shore.water"]
    tool(sys.executable, os.path.join(tests, "engine", "nodes", "data", "water_fixtures.py"), water, *names)
    for name in names:
        seeds.add("water_file", name, read(os.path.join(water, name)))

    terrain = os.path.join(tmp, "terrain")
    tool(sys.executable, os.path.join(tests, "engine", "landscape", "data", "terrain_fixtures.py"), "write", terrain,
         "hm_ramp_65_8.png", "hm_bump_129_16.png", "lightmap.png", "grass.png", "alpha_grass.png", "pvs")
    for name in ("pvs_ok.pvs", "pvs_wide_b.pvs"):
        seeds.add("terrain_pvs", name, read(os.path.join(terrain, name)))
    small_terrain(seeds, terrain)

    patches = os.path.join(tmp, "patches")
    tool(sys.executable, os.path.join(tests, "engine", "landscape", "data", "patch_fixtures.py"), "write", patches,
         "2", "2", "0,0", "-1,0")
    for spec in ("0.0", "-1.0"):
        base = os.path.join(patches, "patch." + spec)
        xml, hm = read(os.path.join(base, "patch.xml")), read(os.path.join(base, "patch.hm"))
        seeds.add("paged_patch", "patch_" + spec, struct.pack("<H", len(xml)) + xml + hm)

    gui = os.path.join(tests, "engine", "gui", "data")
    for name in ("layouts/versioned.xml", "layouts/old.xml", "dialog/dialog.xml"):
        seeds.add("gui_layout", name.replace("/", "_"), read(os.path.join(gui, name)))
    for name in ("guistyle.xml", "dialog/guistyle.xml"):
        seeds.add("gui_style", name.replace("/", "_"), read(os.path.join(gui, name)))
        seeds.add("gui_window_style", name.replace("/", "_"), read(os.path.join(gui, name)))
    return models


def small_terrain(seeds, terrain):
    """Terrain folders: a description and the images it names."""
    hm65, hm129 = read(os.path.join(terrain, "hm_ramp_65_8.png")), read(os.path.join(terrain, "hm_bump_129_16.png"))
    light, grass, alpha = (read(os.path.join(terrain, n)) for n in ("lightmap.png", "grass.png", "alpha_grass.png"))
    pvs = read(os.path.join(terrain, "pvs_ok.pvs"))

    def description(hm, extra="", scale="2,5,3"):
        return ("<terrain><heightmap file=\"/fuzzterrain/" + hm + "\"><scale value=\"" + scale +
                "\"/></heightmap><lightmap file=\"/fuzzterrain/lightmap.png\"/>" + extra + "</terrain>").encode()

    details = ("<allpatch count=\"4\">" + "".join(
        "<patch><detail texture=\"/fuzzterrain/grass.png\" alpha=\"/fuzzterrain/alpha_grass.png\" scale=\"8\"/>"
        "</patch>" for _ in range(4)) + "</allpatch>")
    seeds.add("terrain_files", "ramp65", folder(description("hm.png", details + "<pvs file=\"/fuzzterrain/t.pvs\"/>"),
                                                [("hm.png", hm65), ("lightmap.png", light), ("grass.png", grass),
                                                 ("alpha_grass.png", alpha), ("t.pvs", pvs)]))
    seeds.add("terrain_files", "bump129_16bit", folder(description("hm.png", "", "1,40,1"),
                                                       [("hm.png", hm129), ("lightmap.png", light)]))
    wide = png_grey(65, 33, lambda i, j: 0.5)
    seeds.add("terrain_files", "not_square", folder(description("hm.png"), [("hm.png", wide)]))
    return hm65, light


def scenes(seeds, tmp, models):
    model = read(os.path.join(models, "two_group.model"))
    keyframes = read(os.path.join(models, "kf_walk.model"))
    hm = png_grey(33, 33, lambda i, j: (i + j) / 64.0)
    sky = convert(tmp, "sky.dds", "-size", "64x64", "gradient:skyblue-white", "-define", "dds:compression=dxt1")
    level = (b"<node class=\"Group\" name=\"level\">\n"
             b" <node class=\"Nlandscape\" file=\"/fuzzscene/terrain.xml\"/>\n"
             b" <node class=\"Nskybox\" textures=\"/fuzzscene/sky.dds,/fuzzscene/sky.dds,/fuzzscene/sky.dds,/fuzzscene/sky.dds,/fuzzscene/sky.dds,/fuzzscene/sky.dds\"/>\n"
             b" <node class=\"Ncluster\" file=\"/fuzzscene/house.cluster\"/>\n"
             b" <node class=\"Neditsector\" file=\"/fuzzscene/room.3sg\" collidefile=\"/fuzzscene/room.model\"/>\n"
             b" <node class=\"Ntransform\" matrix=\"1 0 0 0 0 1 0 0 0 0 1 0 2 0 2 1\">\n"
             b"  <node class=\"Nkeyframe\" file=\"/fuzzscene/walk.model\"/>\n"
             b" </node>\n"
             b"</node>\n")
    terrain = (b"<terrain><heightmap file=\"/fuzzscene/hm.png\"><scale value=\"2,5,3\"/></heightmap>"
               b"<lightmap file=\"/fuzzscene/hm.png\"/></terrain>")
    cluster = b"<node class=\"Group\"><node class=\"Ncluster\" file=\"/fuzzscene/scene.3sg\"/></node>"
    room = b"<node class=\"Group\" name=\"room\"><node class=\"Node\" Desc=\"inside\"/></node>"
    seeds.add("scene_file_tree", "level_folder",
              folder(level, [("terrain.xml", terrain), ("hm.png", hm), ("sky.dds", sky), ("house.cluster", cluster),
                             ("room.3sg", room), ("room.model", model), ("walk.model", keyframes)]))


def writer_seeds(seeds):
    """Seeds the engine's writers make, through the fuzz-seed-writer tool of
    the test or fuzz build; left out (with a note) when neither holds it."""
    for build in ("test", "fuzz"):
        exe = os.path.join(ROOT, "build", build, "tools", "fuzz-seed-writer")
        if os.access(exe, os.X_OK):
            break
    else:
        print("no fuzz-seed-writer built: the writers' seeds are left out", file=sys.stderr)
        return
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, LP_NUM_THREADS="0", ALSOFT_DRIVERS="null", ASAN_OPTIONS="detect_leaks=0")
        # The tool logs what it reads back; the seeds it kept count here. A
        # seed that no longer reads back is left out and named.
        done = subprocess.run([exe, tmp] + sorted(seeds.wanted), cwd=tmp, env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, errors="replace")
        for line in done.stderr.splitlines():
            if "left out" in line:
                print("fuzz-seed-writer: " + line, file=sys.stderr)
        for target in sorted(os.listdir(tmp)):
            folder = os.path.join(tmp, target)
            if not os.path.isdir(folder):
                continue
            for name in sorted(os.listdir(folder)):
                seeds.add(target, "writer_" + name, read(os.path.join(folder, name)))


def record_seeds(seeds):
    """Server records at their full sizes for the handler-row targets that
    list their ids in a table of ids: for each id, its size from the test
    server's message table (64 bytes when the table lacks it), the record
    after its id naming the targets' user (7, 7), and once more the other
    player (8, 8); the first byte selects the id as the target does."""
    import re
    table = "".join(open(os.path.join(ROOT, "tools", "testserver", name), encoding="utf-8").read()
                    for name in ("MessageTableWorld.cpp", "MessageTableBattleTrade.cpp", "MessageTableDialogs.cpp"))
    sizes = {}
    for name, ident, size in re.findall(r'\{"(\w+)", (\d+), (\d+), false', table):
        sizes.setdefault(int(ident), int(size))
    for target in ("game_world_misc_records",):
        source = os.path.join(ROOT, "tests", "fuzz", "game", "world", target + ".cpp")
        ids = [int(x) for x in re.search(r"Ids\[\] = \{([^}]*)\}", open(source).read()).group(1).split(",")]
        for index, ident in enumerate(ids):
            body = max(sizes.get(ident, 64) - 2, 0)
            for who, key in (("user", 7), ("other", 8)):
                data = bytearray(body)
                if body >= 8:
                    data[0:8] = struct.pack("<II", key, key)
                seeds.add(target, "record_%d_%s" % (ident, who), bytes([index]) + bytes(data))


def main(argv):
    if shutil.which("convert") is None:
        sys.exit("ImageMagick's convert is needed")
    seeds = Seeds(argv)
    with tempfile.TemporaryDirectory() as tmp:
        images(seeds, tmp)
        sample_files(seeds)
        models = fixture_files(seeds, tmp)
        scenes(seeds, tmp, models)
    record_seeds(seeds)
    writer_seeds(seeds)
    for target in sorted(seeds.count):
        print("%-28s %d seeds" % (target, seeds.count[target]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
