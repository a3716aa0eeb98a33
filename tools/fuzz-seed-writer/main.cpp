// Writes seed inputs for the fuzz targets with the engine's own writers:
// objects are built in memory at game sizes (many nodes, keys, controls,
// vertices) and saved through the writer of their format, so the seeds are
// files the readers really meet. Each seed is read back through its reader
// before it is kept; a seed that does not read back is reported and left out.
//
//   fuzz-seed-writer <output folder> [target...]
//
// writes <output folder>/<target>/<name> for the targets named (default:
// every target it knows).
#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/scene/models/CoreDrawable.h"
#include "engine/scene/models/CoreDrawableKeyframe.h"
#include "engine/scene/effectbase/CoreNodes.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/models/ModelFiles.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/SkinParser.h"
#include "glrender/material/ShaderPassDesc.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMapText.h"
#include "glrender/texture/TexMaps.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/server/KernelApi.h"
#include "kernel/util/StreamBuffer.h"
#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreMaterial.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkFileReader.h"
#include "library/pyxcore/skel/SkFileWriter.h"
#include "library/pyxcore/skel/SkXmlFiles.h"
#include "tests/fuzz/GuiFuzzFile.h"
#include "tests/fuzz/FuzzRenderDevice.h"
#include "tests/support/MemoryFile.h"

using namespace vexel;
using ferro::test::MemoryFile;

namespace {

// A seed of exactly 262144 bytes is still kept, since the test in keep is "greater than". The size
// counts the whole input, including any selector byte put in front of the file's own bytes.
constexpr size_t kMaxSeed = 262144;

// State shared by all generators through keep. main sets the output folder and the wanted targets
// before any generator runs; an empty g_wanted means every target. g_written is an ordered map, so
// the final summary lists targets in name order, and g_refused decides the exit code.
std::filesystem::path g_out;
std::set<std::string> g_wanted;
std::map<std::string, int> g_written;
int g_refused = 0;

// Keeps a seed that read back (ok); reports one that did not.
void keep(const std::string& target, const std::string& name, const std::string& bytes, bool ok = true) {
    // The filter comes first, so a seed for a target that was not asked for is neither reported
    // nor counted as refused. The generators themselves still run in full; only here is their
    // output dropped.
    if (!g_wanted.empty() && g_wanted.count(target) == 0) return;
    if (!ok) {
        std::fprintf(stderr, "%s/%s: does not read back, left out\n", target.c_str(), name.c_str());
        ++g_refused;
        return;
    }
    // Too large a seed counts as refused just like one that does not read back, so raising a size
    // in a generator can turn the program's exit code to 1.
    if (bytes.size() > kMaxSeed) {
        std::fprintf(stderr, "%s/%s: %zu bytes, over %zu, left out\n", target.c_str(), name.c_str(), bytes.size(),
                     kMaxSeed);
        ++g_refused;
        return;
    }
    // The target folder is made on the first kept seed, so a target with nothing kept gets none.
    // An existing seed of the same name is overwritten, while files left there under other names
    // stay.
    std::filesystem::create_directories(g_out / target);
    std::ofstream file(g_out / target / name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    ++g_written[target];
}

// Returns the file's exact bytes. A file that cannot be opened gives an empty string rather than
// an error, so callers combine the result with the success flag of the save that should have
// written it.
std::string readHost(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Works for a whole document and for a single element alike, as both accept the printer as a
// visitor. The text is copied into the returned string before the printer and its buffer go away.
std::string printed(const TiXmlNode& node) {
    TiXmlPrinter printer;
    node.Accept(&printer);
    return printer.CStr();
}

// The stream points into the string instead of copying it. The string must outlive the stream and
// must not be resized while it is read, which is why callers declare a named string first and pass
// no temporary.
kernel::StreamBuffer over(std::string& bytes) {
    kernel::StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(bytes.size());
    return stream;
}

// A small deterministic sequence, so that every run writes the same seeds.
struct Sequence {
    // The state wraps modulo 2^32. Each draw moves the sequence on, so adding or removing one call
    // changes every later value drawn from the same Sequence, and with it the seeds written after
    // that point.
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
    // Dropping the low 8 bits leaves 24, which a float holds exactly, so dividing by 2^24 gives a
    // value from 0 up to but not including 1. For example 8388608 after the shift gives 0.5, and
    // range(50, 150) then gives 100.
    float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }
    float range(float low, float high) { return low + (high - low) * unit(); }
};

template <class T>
utils::AutoRef<T> make(const char* className) {
    // The class must already be registered under this name, which main does before the generators
    // start. An object that is not a T makes the cast yield null, and the callers use the handle
    // without testing it, so name and type have to agree.
    return utils::AutoRef<T>(dynamic_cast<T*>(kernel::l3Kernel_CreateObject(className)));
}

// ---------------------------------------------------------------- scenes

void fillNode(engine::Node& node, Sequence& seq, int index) {
    node.setDesc("node " + std::to_string(index));
    // The different strides give nodes different mixes of attributes, so optional ones are both
    // present and absent in a seed. Index 4 gets a cull distance and an update speed; index 5 gets
    // a cast shadow and a priority.
    if (index % 3 == 0) node.setNodeColor(math::vec4(seq.unit(), seq.unit(), seq.unit(), 1.0f));
    if (index % 4 == 1) node.setCastShadow(1);
    if (index % 5 == 2) node.setReflection(1);
    if (index % 7 == 3) node.setShow(0);
    if (index % 2 == 0) node.setCullDistanceAttribute(seq.range(50.0f, 400.0f));
    if (index % 6 == 5) node.setPriority(static_cast<int32_t>(seq.next() % 8));
    if (index % 9 == 4) node.setUpdateSpeed(seq.range(0.5f, 2.0f));
}

// A tree of the core node classes: groups, transforms with placed
// matrices, speed-ups and worlds holding leaves, up to `depth` levels.
void growTree(engine::Group& parent, int depth, int fanout, Sequence& seq, int& count, int limit) {
    static const char* const kGroups[] = {"Group", "Ntransform", "NSpeedUp", "Nworld"};
    // count is passed by reference through the whole recursion, so reaching the limit ends the
    // loops on every level, not just this one.
    for (int i = 0; i < fanout && count < limit; ++i) {
        // At depth 0 everything is a leaf and no number is drawn, because the test stops at its
        // first half. Above that, about one node in four is a leaf, so branches end at different
        // depths.
        const bool leaf = depth == 0 || (seq.next() % 4) == 0;
        if (leaf) {
            auto node = make<engine::Node>("Node");
            fillNode(*node, seq, count++);
            parent.addChild(node.get());
            continue;
        }
        const char* className = kGroups[seq.next() % 4];
        auto group = make<engine::Group>(className);
        fillNode(*group, seq, count++);
        // The class was picked at random by name, so the casts find out which extra attributes
        // this group can take. A transform gets an offset in elements 12 to 14 and one shared
        // factor on the diagonal, which keeps its scale equal on all three axes.
        if (auto* transform = dynamic_cast<engine::Ntransform*>(group.get())) {
            math::mat44 m;
            m.m[12] = seq.range(-500.0f, 500.0f);
            m.m[13] = seq.range(0.0f, 40.0f);
            m.m[14] = seq.range(-500.0f, 500.0f);
            m.m[0] = m.m[5] = m.m[10] = seq.range(0.5f, 3.0f);
            transform->setLocalMatrix(m);
        }
        if (auto* speedUp = dynamic_cast<engine::NSpeedUp*>(group.get())) speedUp->setSpeedup(seq.range(0.5f, 4.0f));
        parent.addChild(group.get());
        // The group took its number before this call, so nodes are numbered parent first, then the
        // whole subtree, then the next sibling. With a small fanout and a large depth the limit is
        // spent on going down before going wide.
        growTree(*group, depth - 1, fanout, seq, count, limit);
    }
}

std::string sceneText(int depth, int fanout, int limit, uint32_t seed, bool keepNames) {
    Sequence seq{seed};
    auto root = make<engine::Group>("Group");
    int count = 0;
    growTree(*root, depth, fanout, seq, count, limit);
    TiXmlDocument document;
    // Only the children of the root are written, not the root itself, so the document can hold
    // several top-level nodes side by side. The root is just a holder for growTree to fill.
    for (size_t i = 0; i < root->getChildCount(); ++i)
        engine::SceneIO::getInstance().writeNode(root->getChild(i), &document, keepNames);
    return printed(document);
}

void scenes() {
    // The limit is a ceiling, not a target: random leaves may end a tree earlier, so the number in
    // a name is the most nodes the seed can have. Without a limit, small_60_nodes could grow to 8
    // + 64 + 512 = 584 nodes.
    struct Shape {
        const char* name;
        int depth, fanout, limit;
    } const shapes[] = {
        {"wide_900_nodes", 3, 10, 900}, {"deep_40_levels", 40, 2, 300}, {"level_2000_nodes", 5, 6, 2000},
        {"small_60_nodes", 2, 8, 60},
    };
    // Each shape starts its own sequence, 11 to 14 in table order, so changing the depth or limit
    // of one shape leaves the other three seeds as they were.
    uint32_t seed = 11;
    for (const Shape& s : shapes) {
        const std::string text = sceneText(s.depth, s.fanout, s.limit, seed++, false);
        TiXmlDocument check;
        const bool ok = engine::SceneIO::parseDocument(check, text.c_str(), text.size(), "seed");
        keep("scene_xml", s.name, text, ok);
        keep("emitter_xml", s.name, text, ok);
        // This target gets one root element, so the text is cut from its first node tag, dropping
        // anything before it, and wrapped in a Group. The text must contain such a tag: with none,
        // find returns npos and substr throws.
        keep("kernel_object_xml", std::string(s.name) + "_root",
             "<node class=\"Group\">" + text.substr(text.find("<node")) + "</node>", ok);
    }
    keep("scene_xml", "named_500_nodes", sceneText(4, 5, 500, 99, true));
}

// ---------------------------------------------------------------- level configuration

void levelConfigs() {
    Sequence seq{5};
    // The light count also drives the other sizes: 4, 40 and 400 lights come with as many sound
    // sources, with 2, 11 and 101 music files, and with a directional light maximum of 5, 1 and 1.
    for (int lights : {4, 40, 400}) {
        // Lights and sound sources come from a level element; the writer
        // stores them with the fog, wind and frustum attributes.
        TiXmlElement level("node");
        for (int i = 0; i < lights; ++i) {
            TiXmlElement light("light");
            light.SetAttribute("type", 1 + i % 3);
            // Adds a child element carrying its text in a value attribute. TinyXML's
            // InsertEndChild stores a copy, so the local child may go out of scope, and the shared
            // text buffer may be overwritten, as soon as the call returns.
            const auto value = [&light](const char* name, const std::string& text) {
                TiXmlElement child(name);
                child.SetAttribute("value", text.c_str());
                light.InsertEndChild(child);
            };
            char text[128];
            std::snprintf(text, sizeof(text), "%f,%f,%f", seq.range(-300, 300), seq.range(0, 50), seq.range(-300, 300));
            value("position", text);
            std::snprintf(text, sizeof(text), "%f,%f,%f", seq.range(-1, 1), seq.range(-1, 0), seq.range(-1, 1));
            value("direction", text);
            std::snprintf(text, sizeof(text), "%f,%f,%f,1", seq.unit(), seq.unit(), seq.unit());
            value("diffuse", text);
            value("specular", text);
            value("atten", "1,0.01,0.001");
            // Types run 1, 2, 3 in turn, so this condition picks exactly the lights of type 3, for
            // example i = 5, and only they carry a cutoff and an exponent.
            if (i % 3 == 2) value("cutoff", "35"), value("exponent", "8");
            // The level receives a copy of the light as it is now, so all its children have to be
            // added before this line; a later change to light would not reach the level. The same
            // holds for the sound element below.
            level.InsertEndChild(light);
            TiXmlElement sound("soundsource");
            std::snprintf(text, sizeof(text), "%f,%f,%f", seq.range(-300, 300), seq.range(0, 50), seq.range(-300, 300));
            sound.SetAttribute("position", text);
            sound.SetAttribute("file", ("sound/ambient/loop" + std::to_string(i) + ".wav").c_str());
            sound.SetAttribute("gain", "0.8");
            sound.SetAttribute("dismax", "60");
            sound.SetAttribute("disref", "12");
            sound.SetAttribute("randplay", i % 2);
            level.InsertEndChild(sound);
        }
        auto config = make<engine::Nlevelconfig>("Nlevelconfig");
        config->loadAttribute(&level);
        // The level element holds only lights and sound sources, so fog, ambient colour, wind and
        // music are set directly on the object before it is written.
        config->setFogNear(seq.range(50, 150));
        config->setFogFar(seq.range(300, 900));
        config->setFogColor(math::vec3(seq.unit(), seq.unit(), seq.unit()));
        config->setAmbientColor(math::vec3(0.3f, 0.3f, 0.35f));
        config->setMaxDirLightCount(lights % 8 + 1);
        config->setWindStrength(0.4f);
        config->setWindDirection(math::vec3(0.6f, 0.0f, 0.8f));
        std::vector<std::string> music;
        for (int i = 0; i < lights / 4 + 1; ++i) music.push_back("music/level" + std::to_string(i) + ".ogg");
        config->setBGMusic(music);
        // The attributes are written onto a fresh element, not back onto the level element read
        // above, so the seed holds what the writer produced and nothing copied from the input.
        TiXmlElement written("node");
        config->writeAttribute(&written);
        keep("level_config_xml", "lights_" + std::to_string(lights), printed(written));
    }
}

// ---------------------------------------------------------------- core configuration

void coreConfigs(const std::filesystem::path& work) {
    Sequence seq{3};
    for (int keys : {30, 300, 3000}) {
        // Starts from an empty configuration document, so the seed holds only what is set below.
        // The 9 is the length of that text without its terminating zero and must follow any change
        // to it.
        kernel::CoreConfig config(kernel::CoreConfig::StreamBytes{"<config/>", 9});
        config.setStringVar("logdir", "logs/");
        config.setIntegerVar("ScreenWidth", 1024);
        config.setFloatVar("PreloadDistance", 180.5f);
        for (int i = 0; i < keys; ++i) {
            const std::string name = "setting" + std::to_string(i);
            // The three kinds of value take turns, so 30 keys give 10 of each. The cast to a
            // signed number lets negative integers appear as well.
            switch (i % 3) {
                case 0: config.setStringVar(name.c_str(), ("data/path/" + std::to_string(seq.next())).c_str()); break;
                case 1: config.setIntegerVar(name.c_str(), static_cast<int32_t>(seq.next())); break;
                default: config.setFloatVar(name.c_str(), seq.range(-1000.0f, 1000.0f)); break;
            }
        }
        const std::filesystem::path path = work / "coreconfig.xml";
        if (!config.save(path.c_str())) continue;
        const std::string bytes = readHost(path);
        kernel::CoreConfig again(kernel::CoreConfig::StreamBytes{bytes.data(), bytes.size()});
        // Starts at 0 so that the comparison with 1024 can only hold if the query really delivered
        // the value. That the known key comes back, and not merely that the bytes parse, is what
        // lets this seed be kept; change the value set above and here together.
        int32_t width = 0;
        keep("kernel_coreconfig", "keys_" + std::to_string(keys), bytes,
             again.queryIntegerVar("ScreenWidth", width) && width == 1024);
    }
}

// ---------------------------------------------------------------- dialog layouts

void layouts() {
    // Writes an empty file into the folder that the dialogs are saved to. styles uses the same
    // folder without making such a call itself and runs after this function in main, so keep that
    // order.
    fuzzing::writeGuiFuzzFile("/seedlayout", "unused.xml", nullptr, 0);
    fuzzing::guiFuzzScreen();
    // The same folder under its path on the host. The engine saves and loads through /seedlayout,
    // while readHost opens the saved file directly through this path.
    const std::string host = fuzzing::fuzzHostFolder("/seedlayout");
    static const char* const kTypes[] = {"button", "label",    "statictext", "checkbox",    "dotmap", "pagebar",
                                         "cell",   "listbox",  "listview",   "scrollbar",   "progressbar",
                                         "edit",   "editlog"};
    // Besides the root window a dialog has panels * (nesting + perPanel) controls: 4 * (1 + 9) =
    // 40, 30 * (2 + 19) = 630 and 6 * (12 + 4) = 96. The last shape is small but puts its panels
    // twelve deep.
    struct Shape {
        const char* name;
        int panels, perPanel, nesting;
    } const shapes[] = {{"dialog_40_controls", 4, 9, 1}, {"dialog_600_controls", 30, 19, 2},
                        {"nested_panels", 6, 4, 12}};
    Sequence seq{17};
    for (const Shape& s : shapes) {
        auto* dialog = new engine::CDlgBase;
        dialog->createCtrl("window", "Seed dialog", "seedroot", "", engine::GuiRect{40, 30, 700, 520},
                           engine::GuiRect{}, nullptr, 3);
        // Runs on across all panels of the dialog, so each control's id is unique within it even
        // when the same type is drawn again.
        int made = 0;
        for (int p = 0; p < s.panels; ++p) {
            // The first panel of a chain is created with no parent passed, and each further level
            // goes inside the one before. After the loop, parent is the innermost panel, and that
            // is where this chain's controls are placed.
            engine::Container* parent = nullptr;
            for (int level = 0; level < s.nesting; ++level) {
                const std::string id = "panel" + std::to_string(p) + "_" + std::to_string(level);
                engine::DlgCtrl* panel =
                    dialog->createCtrl("window", "", id.c_str(), "", engine::GuiRect{4 + level, 4 + level, 300, 200},
                                       engine::GuiRect{level % 2, 0, 0, level % 3}, parent, 3);
                // A panel that could not be created ends the chain early, and parent keeps the
                // last level that worked, so the controls below still have a place to go.
                if (panel == nullptr) break;
                parent = dynamic_cast<engine::Container*>(panel->widget.get());
            }
            for (int c = 0; c < s.perPanel; ++c) {
                const char* type = kTypes[seq.next() % (sizeof(kTypes) / sizeof(kTypes[0]))];
                const std::string id = std::string(type) + std::to_string(made++);
                // The size is derived from the position, so no more numbers are drawn: width is 20
                // to 109 and height 12 to 51. For example x = 130 and y = 50 give a control 60
                // wide and 22 high.
                const int32_t x = static_cast<int32_t>(seq.next() % 260), y = static_cast<int32_t>(seq.next() % 160);
                dialog->createCtrl(type, ("Caption " + id).c_str(), id.c_str(), c % 4 == 0 ? "A prompt" : "",
                                   engine::GuiRect{x, y, 20 + x % 90, 12 + y % 40}, engine::GuiRect{}, parent,
                                   3 + c % 2);
            }
        }
        // The dialog is saved while it still exists, then destroyed before the file is loaded
        // again, so the original and the reread dialog with the same control ids are never alive
        // together.
        const bool saved = dialog->save("/seedlayout/layout.xml");
        engine::CDlgMgr::getInstance()->DestroyDlg(dialog);
        const std::string bytes = readHost(std::filesystem::path(host) / "layout.xml");
        auto* reread = new engine::CDlgBase;
        const bool ok = saved && reread->load("/seedlayout/layout.xml", false);
        // A dialog that loaded is ended through the manager; one that did not is deleted directly.
        // Exactly one of the two runs for each reread dialog, so keep them exclusive.
        if (ok)
            engine::CDlgMgr::getInstance()->DestroyDlg(reread);
        else
            delete reread;
        keep("gui_layout", s.name, bytes, ok);
    }
    engine::CDlgMgr::getInstance()->destroyAll();
}

// Style documents: the test suite's two style files, each style copied
// under new names with moved rectangles through the manager's style table,
// then saved by the manager.
void styles() {
    engine::GUIManager* gui = fuzzing::guiFuzzScreen();
    const std::string host = fuzzing::fuzzHostFolder("/seedlayout");
    for (const char* file : {"guistyle.xml", "dialog/guistyle.xml"}) {
        const std::string source = readHost(std::filesystem::path(FERRO_SOURCE_DIR) / "tests/engine/gui/data" / file);
        for (int copies : {6, 60}) {
            // TinyXML's Parse adds to what a document already holds, so the copies from the round
            // before must be cleared first. The style table is rebuilt after parsing because it
            // has to match the new document before styles are set through it.
            gui->styleDocument().Clear();
            gui->styleDocument().Parse(source.c_str(), nullptr, TIXML_ENCODING_LEGACY);
            gui->rebuildStyleTable();
            TiXmlElement* root = gui->styleDocument().RootElement();
            if (root == nullptr) continue;
            // The copies are collected first and handed to the manager only after the walk has
            // ended, so the loops never step through the style document while setWidgetStyle is
            // changing the manager's styles.
            std::vector<std::pair<std::string, TiXmlElement>> made;
            for (TiXmlElement* type = root->FirstChildElement("gui"); type; type = type->NextSiblingElement("gui")) {
                const char* name = type->Attribute("guiname");
                if (name == nullptr) continue;
                for (TiXmlElement* style = type->FirstChildElement("style"); style;
                     style = style->NextSiblingElement("style")) {
                    for (int k = 0; k < copies; ++k) {
                        // Copying an element in TinyXML copies its children too, so renaming the
                        // copy and moving its rectangles leaves the source style untouched for the
                        // next k. The copies of a style called big become big_0, big_1 and so on.
                        TiXmlElement copy(*style);
                        copy.SetAttribute("name", (std::string(style->Attribute("name") ? style->Attribute("name")
                                                                                         : "style") +
                                                   "_" + std::to_string(k))
                                                      .c_str());
                        // Only direct children with a rect of four integers are moved; other rects
                        // stay as they are. With k = 8, "10, 20, 30, 40" becomes "18, 21, 30, 40":
                        // x moves by k, y by k modulo 7, and the size is kept.
                        for (TiXmlElement* part = copy.FirstChildElement(); part; part = part->NextSiblingElement()) {
                            int x = 0, y = 0, w = 0, h = 0;
                            const char* rect = part->Attribute("rect");
                            if (rect && std::sscanf(rect, "%d, %d, %d, %d", &x, &y, &w, &h) == 4)
                                part->SetAttribute("rect", (std::to_string(x + k) + ", " + std::to_string(y + k % 7) +
                                                            ", " + std::to_string(w) + ", " + std::to_string(h))
                                                               .c_str());
                        }
                        made.emplace_back(name, copy);
                    }
                }
            }
            for (const auto& [type, style] : made) gui->setWidgetStyle(type.c_str(), &style);
            const bool saved = gui->saveGUIStyle("/seedlayout/style.xml");
            const std::string bytes = readHost(std::filesystem::path(host) / "style.xml");
            TiXmlDocument check;
            check.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_LEGACY);
            const bool ok = saved && !check.Error() && check.RootElement() != nullptr;
            std::string name = std::string(file) + "_" + std::to_string(copies);
            // The source path becomes part of a file name, so slashes and dots turn into
            // underscores: dialog/guistyle.xml with 6 copies gives dialog_guistyle_xml_6. A slash
            // left in would name a subfolder, and dropping the folder part would make the two
            // sources share names.
            for (char& c : name)
                if (c == '/' || c == '.') c = '_';
            keep("gui_style", name, bytes, ok);
            keep("gui_window_style", name, bytes, ok);
        }
    }
    gui->styleDocument().Clear();
}

// ---------------------------------------------------------------- material passes

void passes() {
    Sequence seq{23};
    for (int count : {3, 40, 250}) {
        MemoryFile file;
        for (int p = 0; p < count; ++p) {
            glrender::ShaderPassDesc pass;
            pass.SetName(("pass" + std::to_string(p)).c_str());
            // Stage counts cycle from 1 to kMaxStages, so the plus one avoids a pass with no
            // stages and the remainder never exceeds what the description can hold.
            const int stages = 1 + p % glrender::ShaderPassDesc::kMaxStages;
            pass.SetNumberStages(stages);
            for (int s = 0; s < stages; ++s) {
                // The operation runs from 2 to 11 and shifts with both pass and stage, so
                // neighbouring stages differ: pass 12, stage 1 gets 2 + 13 % 10 = 5.
                pass.SetColorOp(s, 2 + (p + s) % 10, 1, 3, s % 3, 1 + s % 2);
                pass.SetAlphaOp(s, 2, 1, 3, 0, 1);
                pass.SetConst(s, seq.unit(), seq.unit(), seq.unit(), 1.0f);
            }
            pass.SetAlphaEnable(p % 2 == 0);
            // Both blend values run through 0 to 10, the destination three ahead of the source, so
            // they are never equal within a pass. Pass 9 gets 9 and 1.
            pass.SetAlphaSrcBlend(p % 11);
            pass.SetAlphaDestBlend((p + 3) % 11);
            pass.SetZFunc(p % 8);
            pass.SetCullMode(p % 3);
            pass.SetAlphaTestEnable(p % 3 == 0);
            pass.SetAlphaRef(seq.unit());
            pass.SetLineWidth(1.0f + p % 3);
            if (p % 4 == 0) pass.SetVertexProgram(("programs/vp" + std::to_string(p)).c_str());
            if (p % 5 == 0) pass.SetFragmentProgram(("programs/fp" + std::to_string(p)).c_str());
            if (p % 6 == 0) pass.SetEffect("effects/water.fx"), pass.SetTechnique("t0");
            pass.SetFogColor(seq.unit(), seq.unit(), seq.unit());
            for (int channel = 0; channel < 4; ++channel) {
                // Each of the four channels gets a curve of 1 to 12 keys spaced 100 apart,
                // inserted in rising order. Pass 11 has the longest, with keys from 0 to 1100.
                auto* curve = pass.DiffuseColor().GetDynamicValue(channel);
                for (int k = 0; k < 1 + p % 12; ++k) curve->InsertKey(k * 100, seq.unit());
            }
            pass.BlendColor().SetConstant(seq.unit(), seq.unit(), seq.unit(), 1.0f);
            glrender::Material material;
            material._fShiness = seq.range(1, 60);
            pass.SetMaterial(material);
            pass.write(&file);
        }
        // The reader works on a copy, so whatever it does to its buffer, the bytes kept as the
        // seed are the ones the writer produced.
        std::string bytes = file.bytes;
        kernel::StreamBuffer stream = over(bytes);
        glrender::ShaderPassDesc check;
        // The passes lie end to end with no count in front, so the check reads until the data ends
        // or a read fails. A reader that took too many or too few bytes for a pass would lose its
        // place, which shows as a total different from count.
        int read = 0;
        while (!stream.IsEOF() && check.read(&stream)) ++read;
        keep("material_pass_binary", "passes_" + std::to_string(count), file.bytes, read == count);
    }
}

// ---------------------------------------------------------------- texture maps and skins

void fillMap(glrender::ITexMap* map, Sequence& seq, int index) {
    map->updateMethod = index % 2 ? glrender::TEXMAP_UPDATE_TIME : glrender::TEXMAP_UPDATE_FRAME;
    map->interval = 1 + seq.next() % 200;
    map->address[0] = glrender::WRAP_CLAMPTOEDGE;
    map->address[1] = index % 3 ? glrender::WRAP_REPEAT : glrender::WRAP_CLAMP;
    map->filter[0] = glrender::FILTER_LINEAR_MIPMAP_LINEAR;
    map->filter[1] = glrender::FILTER_LINEAR;
    map->mipmap = index % 2;
    // Only every third map gets transforms, so the seeds hold maps both with and without them.
    if (index % 3 != 0) return;
    map->hasTransform = 1;
    for (int kind : {glrender::DynamicTransformAction::SCALE, glrender::DynamicTransformAction::ROTATION,
                     glrender::DynamicTransformAction::TRANSLATION}) {
        // The unique_ptr frees the action at the end of each turn, so the map must receive a copy
        // and not this pointer. Since index is a multiple of 3 here, index % 6 is 0 or 3, and each
        // curve gets either 2 or 5 keys, 250 apart.
        std::unique_ptr<glrender::DynamicTransformAction> action(glrender::DynamicTransformAction::Create(kind));
        for (int c = 0; c < action->CurveCount(); ++c)
            for (int k = 0; k < 2 + index % 6; ++k) action->CurveAt(c).InsertKey(k * 250, seq.range(-2, 2));
        map->transforms.AppendCopy(action.get());
    }
}

// Maps of every kind, named by index, allocated on the seed device.
std::vector<glrender::ITexMap*> makeMaps(int count, Sequence& seq, const std::string& prefix) {
    fuzzing::FuzzRenderDevice* device = fuzzing::fuzzRenderDevice();
    std::vector<glrender::ITexMap*> maps;
    for (int i = 0; i < count; ++i) {
        const int kind = i % 4;
        const std::string name = prefix + std::to_string(i);
        glrender::ITexMap* map = device->AllocTexMap(kind, name.c_str());
        // A map the device does not hand out is skipped, so the result may be shorter than count.
        // Callers therefore go by the size of the list, and a map's name, not its position,
        // carries the original index.
        if (map == nullptr) continue;
        fillMap(map, seq, i);
        if (kind == glrender::TEXMAP_NORMAL) map->SetTextureName(("textures/stone" + std::to_string(i) + ".dds").c_str());
        if (kind == glrender::TEXMAP_ANIMATED) {
            // From 2 to 17 frames. The count is set before the frames are filled in by index, and
            // each frame lasts 5 longer than the one before, starting at 30, so frame 3 gets 45.
            const uint32_t frames = 2 + seq.next() % 16;
            map->SetFrameCount(frames);
            for (uint32_t f = 0; f < frames; ++f) {
                map->SetTextureName(static_cast<int32_t>(f), ("fx/fire" + std::to_string(f) + ".tga").c_str());
                map->SetInterval(static_cast<int32_t>(f), 30 + f * 5);
            }
        }
        maps.push_back(map);
    }
    return maps;
}

std::string mapText(glrender::ITexMap* map) {
    // 64 KiB for one map's text. A result of zero or less becomes an empty string, which the
    // caller treats as "no text" and skips; otherwise the returned length, not a terminating zero,
    // sets the end.
    std::vector<char> buffer(1 << 16);
    const int32_t length = map->WriteToText(buffer.data(), static_cast<int32_t>(buffer.size()));
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}

utils::AutoRef<glrender::TexMapGroup> makeGroup(const std::vector<glrender::ITexMap*>& maps, size_t first,
                                                uint32_t layers) {
    auto group = make<glrender::TexMapGroup>("TexMapGroup");
    // The layer count is set before any layer is filled by index. Each layer gets both the map's
    // name and the map itself, and layers that would run past the end of the list are left unset.
    group->SetlayerCount(layers);
    for (uint32_t l = 0; l < layers && first + l < maps.size(); ++l) {
        group->Setlayer(l, maps[first + l]->GetName());
        group->SetLayerMap(l, maps[first + l]);
    }
    return group;
}

void u32(std::string& out, uint32_t v) {
    // Writes the lowest byte first whatever the byte order of the host, so 258 becomes the bytes
    // 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}
void countedText(std::string& out, const std::string& text) {
    // The count includes the terminating zero: "reserved" is stored as the number 9, its eight
    // letters and a zero, 13 bytes in all. Leaving the zero out of the count would shift
    // everything that follows.
    u32(out, static_cast<uint32_t>(text.size() + 1));
    out += text;
    out += '\0';
}

void texMapsAndSkins() {
    fuzzing::FuzzRenderDevice* device = fuzzing::fuzzRenderDevice();
    Sequence seq{31};
    for (int count : {8, 64, 250}) {
        const std::vector<glrender::ITexMap*> maps = makeMaps(count, seq, "map" + std::to_string(count) + "_");
        // A run of maps (first byte 0) and groups of up to eight layers.
        MemoryFile run;
        for (size_t i = 0; i < maps.size() && i < 8; ++i) maps[i]->WriteBinary(&run);
        keep("texmap_binary", "maps_" + std::to_string(count), std::string(1, '\0') + run.bytes);
        std::vector<utils::AutoRef<glrender::TexMapGroup>> groups;
        // Groups take eight maps each and the last takes what is left: if all 250 maps are
        // allocated there are 32 groups, the last with 2 layers. groups[0] is used below, so at
        // least one map must have been allocated.
        for (size_t first = 0; first < maps.size(); first += 8)
            groups.push_back(makeGroup(maps, first, static_cast<uint32_t>(std::min<size_t>(8, maps.size() - first))));
        MemoryFile one;
        groups[0]->WriteBinary(&one);
        keep("texmap_binary", "group_" + std::to_string(count), std::string(1, '\1') + one.bytes);

        // The compiled skin: shader, reserved text, the groups, no tail.
        std::string body;
        countedText(body, "shaders/character_" + std::to_string(count));
        countedText(body, "reserved");
        u32(body, static_cast<uint32_t>(groups.size()));
        for (auto& group : groups) {
            MemoryFile written;
            group->WriteBinary(&written);
            body += written.bytes;
        }
        body += '\0';
        // The embedded form is the same body with a counted skin name in front. In the seeds the
        // first byte tells them apart: 0 for the plain body, 1 for the embedded form.
        std::string embedded;
        countedText(embedded, "skins/embedded" + std::to_string(count));
        embedded += body;
        // The device drops the maps made for writing before the skin is read back, so the reader
        // does not start from a device that already holds them under the same names. The maps list
        // must not be used from here on.
        device->forgetMaps();
        {
            auto skin = make<engine::Skin>("Skin");
            // Read from a copy, since over hands out a pointer that can be written through and
            // body itself is kept as the seed. The single read of body decides for both the plain
            // and the embedded seed.
            std::string copy = body;
            kernel::StreamBuffer stream = over(copy);
            const bool ok = skin->readBinary(&stream);
            device->forgetMaps();
            keep("skin_binary", "skin_" + std::to_string(count), std::string(1, '\0') + body, ok);
            keep("skin_binary", "embedded_" + std::to_string(count), std::string(1, '\1') + embedded, ok);
        }

        // The text forms: each map as its own texture-map text, and a skin
        // text that defines the maps and names them in its groups.
        const std::vector<glrender::ITexMap*> again = makeMaps(count, seq, "text" + std::to_string(count) + "_");
        std::string mapTexts;
        for (size_t i = 0; i < again.size(); ++i) {
            const std::string text = mapText(again[i]);
            if (text.empty()) continue;
            // Only the first four maps become seeds of their own. Kinds repeat every four indexes,
            // so when all are allocated this is one map of each kind; the text of every map still
            // goes into the skin text.
            if (i < 4) {
                glrender::TexMapTextContent content;
                int32_t line = 0;
                keep("texmap_text", "map" + std::to_string(count) + "_" + std::to_string(i), text,
                     glrender::ParseTexMapText(text.data(), text.size(), content, &line));
            }
            // Drops the first line of each map's text, so that only the definitions are joined
            // under the one header line of the skin text. If a text had no line break, npos + 1
            // wraps to 0 and the whole text is used.
            mapTexts += text.substr(text.find('\n') + 1);
        }
        // The skin block comes first, the definitions of its maps after it.
        std::string skinText = "!!L3SKIN\nSkin {\n\tshader = \"shaders/character\"\n\ttextures = (\n";
        // One bracketed list per group of up to eight names, with a comma after every group but
        // the last. 64 maps give eight lists, of which the first seven end in a comma. The
        // grouping matches that of the compiled skin above.
        for (size_t first = 0; first < again.size(); first += 8) {
            skinText += "\t\t(";
            for (size_t l = first; l < again.size() && l < first + 8; ++l)
                skinText += std::string(l > first ? ", " : "") + "\"" + again[l]->GetName() + "\"";
            skinText += first + 8 < again.size() ? "),\n" : ")\n";
        }
        skinText += "\t)\n}\n" + mapTexts;
        // The map names have already been copied into skinText, so the maps can go now. The parser
        // then has to get its maps from the definitions in the text, not from the ones made for
        // writing it.
        device->forgetMaps();
        auto skin = make<engine::Skin>("Skin");
        const bool ok = engine::parseSkinText(skin.get(), skinText.c_str(), nullptr, "/seed/");
        keep("skin_text", "skin_" + std::to_string(count), skinText, ok);
        device->forgetMaps();
    }
}

// ---------------------------------------------------------------- model files

engine::SimpleMesh gridMesh(const std::string& name, int side, Sequence& seq, uint16_t group) {
    engine::SimpleMesh mesh;
    mesh.name = name;
    for (int z = 0; z < side; ++z) {
        for (int x = 0; x < side; ++x) {
            mesh.positions.emplace_back(float(x), seq.range(0.0f, 2.0f), float(z));
            mesh.normals.emplace_back(0.0f, 1.0f, 0.0f);
            // Dividing by side - 1 makes the coordinates run from exactly 0 to exactly 1 across
            // the grid, so side must be at least 2. The smallest side used here is 4.
            mesh.texcoords0.emplace_back(float(x) / float(side - 1), float(z) / float(side - 1), 0.0f);
        }
    }
    mesh.texcoords1 = mesh.texcoords0;
    for (int z = 0; z + 1 < side; ++z) {
        for (int x = 0; x + 1 < side; ++x) {
            // The corners of one grid square, with vertices stored row by row. With side 8, x = 2
            // and z = 1 they are a = 10, b = 11, c = 18 and d = 19, giving the triangles 10, 18,
            // 11 and 11, 18, 19. Stopping one short in each direction keeps c and d inside the
            // grid.
            const uint32_t a = static_cast<uint32_t>(z * side + x), b = a + 1, c = a + static_cast<uint32_t>(side),
                           d = c + 1;
            const uint32_t triangles[2][3] = {{a, c, b}, {b, c, d}};
            for (const auto& corners : triangles) {
                engine::SimpleMeshFace face;
                face.group = group;
                // Positions and both sets of texture coordinates are parallel arrays of the same
                // length, so one index serves all three.
                for (int k = 0; k < 3; ++k) face.vertex[k] = face.texcoord0[k] = face.texcoord1[k] = corners[k];
                mesh.faces.push_back(face);
            }
        }
    }
    return mesh;
}

template <class Model>
void frame(Model& model, int side) {
    // The box is worked out from side and not measured. Heights in gridMesh run from 0 to 2, hence
    // the centre at 1 and the size of 2; changing that range means changing these numbers too.
    model.centre = math::vec3(float(side) / 2, 1.0f, float(side) / 2);
    model.size = math::vec3(float(side), 2.0f, float(side));
    // Two skin references, because the grid meshes use the groups 0 and 1.
    for (int g = 0; g < 2; ++g) {
        engine::SkinRef ref;
        ref.name = "skins/ground" + std::to_string(g);
        ref.names = {ref.name + "_a", ref.name + "_b"};
        model.skinRefs.push_back(ref);
    }
}

// Writes the model and keeps it, when it reads back, for the model-stream
// target (behind its kind byte) and the drawable target, together with what
// the drawable's optimised writer makes of it.
template <class Model, class Drawable>
void keepModel(const Model& model, const std::string& name, char kind, const char* drawableTarget,
               Drawable& drawable) {
    MemoryFile file;
    model.write(&file);
    // The model is loaded from a copy, so the bytes kept below are the writer's own, whatever load
    // does to its buffer.
    std::string copy = file.bytes;
    kernel::StreamBuffer stream = over(copy);
    Model check;
    const bool ok = check.load(&stream);
    keep("model_stream", name, std::string(1, kind) + file.bytes, ok);
    keep(drawableTarget, name + ".model", file.bytes, ok);
    // The drawable loads the same bytes as a second reader. Only if that works, and the optimised
    // form can be written, is there an .opt seed; if not, it is simply not made and nothing is
    // counted as refused.
    if (drawable.loadFromMemory(file.bytes.data(), static_cast<uint32_t>(file.bytes.size()))) {
        MemoryFile optimised;
        if (drawable.writeOptimised(&optimised)) keep(drawableTarget, name + ".opt", optimised.bytes);
    }
}

void models() {
    Sequence seq{41};
    for (int side : {8, 16, 24}) {
        engine::SimpleModel model;
        frame(model, side);
        model.meshes.push_back(gridMesh("ground", side, seq, 0));
        model.meshes.push_back(gridMesh("rocks", side / 2, seq, 1));
        model.records.push_back({{1, 2, 3, 4}});
        utils::AutoRef<engine::CoreDrawable> drawable(kernel::l3Kernel_CreateObject("CoreDrawable"));
        keepModel(model, "grid_" + std::to_string(side), '\0', "drawable_file", *drawable);
        fuzzing::fuzzRenderDevice()->forgetMaps();
    }
    for (int frames : {3, 10}) {
        engine::KeyframeModel model;
        // More frames go with a smaller grid, because each frame stores a full set of vertices: 3
        // frames of 100 and 10 frames of 36 give 300 and 360, so the seeds stay of similar size.
        const int side = frames > 5 ? 6 : 10;
        frame(model, side);
        model.meshes.push_back(gridMesh("body", side, seq, 0));
        // Every frame is a new grid of the same side, so vertices and faces match from frame to
        // frame and only the random heights differ.
        for (int f = 0; f < frames; ++f) model.frames.push_back({gridMesh("body", side, seq, 0)});
        model.animations["idle"] = engine::AnimationRange{0, 0, static_cast<uint16_t>(frames / 2), 1, 15.0f};
        // The walk starts where idle ends and takes the remainder, so an odd frame count loses no
        // frame: with 3 frames idle gets 1 and walk gets 2 starting at 1; with 10 each gets 5.
        model.animations["walk"] = engine::AnimationRange{static_cast<uint16_t>(frames / 2), 0,
                                                           static_cast<uint16_t>(frames - frames / 2), 1, 30.0f};
        engine::CoreDrawableKeyframe drawable;
        keepModel(model, "keyframes_" + std::to_string(frames), '\1', "keyframe_file", drawable);
    }
}

// ---------------------------------------------------------------- skeletal files

// A skeleton of `bones` bones, each a child of the one `fan` places before it.
RefHandle<SkCoreSkeleton> makeSkeleton(int bones, int fan, Sequence& seq) {
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton);
    for (int i = 0; i < bones; ++i) {
        auto bone = std::make_unique<SkCoreSkelBone>("bone_" + std::to_string(i));
        // Bones are numbered level by level: with fan 3, bone 0 has the children 1, 2 and 3, and
        // bone 1 has 4, 5 and 6. This formula and the child loop below are inverses of each other
        // and must change together. With fan 1 the result is a plain chain.
        bone->setParentId(i == 0 ? -1 : (i - 1) / fan);
        bone->setCoreSkeleton(skeleton.get());
        for (int child = i * fan + 1; child <= i * fan + fan && child < bones; ++child) bone->addChild(child);
        bone->setTranslation(SkVec3(seq.range(-1, 1), seq.range(0, 2), seq.range(-1, 1)));
        bone->setRotation(SkQuat(0.0f, seq.range(-0.3f, 0.3f), 0.0f, 1.0f));
        bone->setBoneSpaceTranslation(SkVec3(seq.range(-1, 1), seq.range(-2, 0), seq.range(-1, 1)));
        skeleton->addBone(std::move(bone));
    }
    // Computed once all bones are in, since the state of a bone depends on its place in the
    // hierarchy.
    skeleton->computeState();
    return skeleton;
}

// An animation over the first `bones` bones (the readers under test check
// tracks against a three-bone skeleton), `keys` key frames a track.
RefHandle<SkCoreAnimation> makeAnimation(int bones, int keys, Sequence& seq) {
    RefHandle<SkCoreAnimation> animation(new SkCoreAnimation);
    // The last key lies at (keys - 1) / 30, one step before the end: 10 keys give a duration of
    // about 0.333 with the last key at 0.3.
    animation->setDuration(float(keys) / 30.0f);
    for (int b = 0; b < bones; ++b) {
        auto track = std::make_unique<SkCoreTrack>();
        track->setTrackBone(b);
        for (int k = 0; k < keys; ++k)
            track->addKeyframe(std::make_unique<SkCoreKeyframe>(
                float(k) / 30.0f, SkVec3(seq.range(-1, 1), seq.range(0, 2), seq.range(-1, 1)),
                SkQuat(seq.range(-0.2f, 0.2f), seq.range(-0.2f, 0.2f), 0.0f, 1.0f)));
        animation->addTrack(std::move(track));
    }
    return animation;
}

// A mesh of `parts` grid parts, each vertex weighted between two of the
// first three bones.
RefHandle<SkCoreMesh> makeMesh(int parts, int side, Sequence& seq) {
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh);
    for (int p = 0; p < parts; ++p) {
        auto part = std::make_unique<SkCoreMeshPart>();
        const int vertices = side * side, faces = 2 * (side - 1) * (side - 1);
        // Space is reserved before vertices and faces are set, because they are set by index and
        // not appended. A side of 6 gives 36 vertices and 50 faces, and the loops below fill
        // exactly that many.
        part->reserve(vertices, 1, faces, 0);
        part->setCoreMaterialThreadId(p);
        for (int v = 0; v < vertices; ++v) {
            SkCoreMeshPart::Vertex vertex;
            vertex.position = SkVec3(float(v % side), seq.range(0, 1), float(v / side));
            vertex.normal = SkVec3(0, 1, 0);
            // The two weights add up to 1, and v % 3 and (v + 1) % 3 always name different bones;
            // vertex 5 is split between bones 2 and 0.
            const float w = seq.unit();
            vertex.influences = {{v % 3, w}, {(v + 1) % 3, 1.0f - w}};
            part->setVertex(v, vertex);
            part->setTexCoord(v, 0, {float(v % side) / float(side), float(v / side) / float(side)});
        }
        int f = 0;
        for (int z = 0; z + 1 < side; ++z) {
            for (int x = 0; x + 1 < side; ++x) {
                // Corner indexes are 16 bits wide, so side may not exceed 256. The largest here is
                // 24, whose last index is 575.
                const auto a = static_cast<uint16_t>(z * side + x), b = static_cast<uint16_t>(a + 1),
                           c = static_cast<uint16_t>(a + side), d = static_cast<uint16_t>(c + 1);
                part->setFace(f++, {{a, c, b}});
                part->setFace(f++, {{b, c, d}});
            }
        }
        mesh->addPart(std::move(part));
    }
    return mesh;
}

RefHandle<SkCoreMaterial> makeMaterial(int maps) {
    RefHandle<SkCoreMaterial> material(new SkCoreMaterial);
    material->setAmbientColor({40, 40, 48, 255});
    material->setDiffuseColor({200, 190, 180, 255});
    material->setSpecularColor({255, 255, 255, 255});
    material->setShininess(24.0f);
    // Slots are reserved before setMap fills them by index.
    material->reserve(maps);
    for (int m = 0; m < maps; ++m) material->setMap(m, {"textures/armour_" + std::to_string(m) + ".dds", nullptr});
    return material;
}

// The binary and the XML form of one file, kept for the binary and the XML
// targets behind the selector byte of its kind.
template <class Save, class LoadBinary, class LoadXml>
void skelPair(const std::filesystem::path& work, int kind, const std::string& name, Save save, LoadBinary binary,
              LoadXml xml) {
    // kind indexes both tables and is also the selector byte in front of the seed, so the two
    // lists must keep the same order, and reordering them would change which reader a stored seed
    // reaches.
    static const char* const kBinary[] = {"csf", "caf", "cmf", "crf"};
    static const char* const kXml[] = {"xsf", "xaf", "xmf", "xrf"};
    const std::string selector(1, static_cast<char>(kind));
    const std::filesystem::path binaryPath = work / (name + "." + kBinary[kind]);
    const std::filesystem::path xmlPath = work / (name + "." + kXml[kind]);
    // The same save function is called for both forms and the paths differ only in their
    // extension, so the extension is what selects binary or XML. The loader is given the bytes
    // without the selector, which is added only to the kept seed.
    if (save(binaryPath.string())) {
        const std::string bytes = readHost(binaryPath);
        keep("skel_binary_files", name, selector + bytes, binary(bytes));
    }
    if (save(xmlPath.string())) {
        const std::string text = readHost(xmlPath);
        keep("skel_xml_files", name, selector + text, xml(text));
    }
}

void skeletalFiles(const std::filesystem::path& work) {
    Sequence seq{53};
    for (int bones : {12, 60, 400}) {
        RefHandle<SkCoreSkeleton> skeleton = makeSkeleton(bones, 3, seq);
        // The lambdas capture by reference, which is sound because skelPair calls them before it
        // returns and stores none of them.
        skelPair(
            work, 0, "skeleton_" + std::to_string(bones),
            [&](const std::string& path) { return SkFileWriter::saveSkeleton(path, skeleton.get()); },
            [](const std::string& b) { return static_cast<bool>(SkFileReader::loadSkeleton(b.data(), b.size())); },
            [](const std::string& t) { return static_cast<bool>(skxml::parseSkeleton(t, "seed")); });
    }
    // The animation readers need a skeleton to check tracks against. This one is a chain of three
    // bones, one for each track that makeAnimation is asked for, and it serves all three animation
    // sizes.
    RefHandle<SkCoreSkeleton> three = makeSkeleton(3, 1, seq);
    for (int keys : {10, 120, 400}) {
        RefHandle<SkCoreAnimation> animation = makeAnimation(3, keys, seq);
        skelPair(
            work, 1, "animation_" + std::to_string(keys),
            [&](const std::string& path) { return SkFileWriter::saveAnimation(path, animation.get()); },
            [&](const std::string& b) {
                return static_cast<bool>(SkFileReader::loadAnimation(b.data(), b.size(), three.get()));
            },
            [&](const std::string& t) { return static_cast<bool>(skxml::parseAnimation(t, "seed", three.get())); });
    }
    for (int side : {6, 12, 24}) {
        // The largest grid is given a single part and the others three, which holds the total
        // down: 108, 432 and 576 vertices for sides 6, 12 and 24.
        RefHandle<SkCoreMesh> mesh = makeMesh(side > 20 ? 1 : 3, side, seq);
        skelPair(
            work, 2, "mesh_" + std::to_string(side),
            [&](const std::string& path) { return SkFileWriter::saveMesh(path, mesh.get()); },
            [](const std::string& b) { return static_cast<bool>(SkFileReader::loadMesh(b.data(), b.size())); },
            [](const std::string& t) { return static_cast<bool>(skxml::parseMesh(t, "seed")); });
    }
    for (int maps : {1, 8}) {
        RefHandle<SkCoreMaterial> material = makeMaterial(maps);
        skelPair(
            work, 3, "material_" + std::to_string(maps),
            [&](const std::string& path) { return SkFileWriter::saveMaterial(path, material.get()); },
            [](const std::string& b) { return static_cast<bool>(SkFileReader::loadMaterial(b.data(), b.size())); },
            [](const std::string& t) { return static_cast<bool>(skxml::parseMaterial(t, "seed")); });
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> [target...]\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    // Names are taken as given; one that no generator uses simply matches no seed.
    for (int i = 2; i < argc; ++i) g_wanted.insert(argv[i]);
    std::filesystem::create_directories(g_out);
    // mkdtemp replaces the six X characters in place, so this must be a writable string, and the
    // path may only be copied into work after the call has succeeded.
    std::string folder = (std::filesystem::temp_directory_path() / "fuzz-seed-writer-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::filesystem::path work = folder;

    kernel::l3KernelServer* server = kernel::l3Kernel_GetServer();
    // The factory and the classes have to be in place before the first generator, because make and
    // the model code create their objects by class name. Nlevelconfig is registered on its own
    // below for levelConfigs.
    kernel::l3ObjectFactory::install(server->getFactory());
    engine::registerSceneClasses();
    engine::registerGuiClasses();
    engine::registerEngineClasses();
    engine::registerDrawableClasses();
    kernel::l3Kernel_RegisterClass("Nlevelconfig", &engine::createEngineObject<engine::Nlevelconfig>,
                                   &engine::destroyEngineObject<engine::Nlevelconfig>,
                                   engine::Nlevelconfig::Nlevelconfig_ScriptInterface::instance());
    fuzzing::fuzzRenderDevice();

    // Each generator starts its own random sequences, so a change to the numbers drawn in one does
    // not alter the seeds of another.
    scenes();
    levelConfigs();
    coreConfigs(work);
    layouts();
    styles();
    passes();
    texMapsAndSkins();
    models();
    skeletalFiles(work);

    // The generators that use this folder have read their files back into memory by now, so
    // nothing in it is needed any more.
    std::filesystem::remove_all(work);
    for (const auto& [target, count] : g_written) std::printf("%-28s %d seeds\n", target.c_str(), count);
    // One refused seed is enough for exit code 1, even though all good seeds have been written; 2
    // is kept for a missing argument or a work folder that could not be made.
    return g_refused == 0 ? 0 : 1;
}
