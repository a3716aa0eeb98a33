// Captions drawn in the sample game's own fonts: the GUI takes its fonts from
// the sample site's "engine.xml" (the font files found below the host's font
// folder, as the client's start-up finds them), its skin from the site's
// "guistyle.xml" and its dialogs from the site's layouts. Each caption's
// glyphs are rendered by FreeType itself from the configured file at the
// configured size, laid out as a line, blended in the caption's colour over
// the skin, and must match the frame pixel for pixel where they fit best
// inside the rectangle the layout gives the control; where that is follows
// from the control's alignment (or the name plate's place over the head).
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "game/dialogs/items/DlgEquip.h"
#include "game/screens/SelectDialogs.h"
#include "game/support/GameScreen.h"
#include "game/world/Game.h"
#include "netio/Wire.h"
#include "platform/HostFiles.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

using testserver::Role;
using vexel::engine::GuiRect;
using vexel::engine::Widget;

const std::filesystem::path& site() {
    static const std::filesystem::path folder = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
    return folder;
}

std::string siteText(const std::string& relative) {
    std::string text;
    EXPECT_TRUE(platform::readWholeFile((site() / relative).string(), &text)) << relative;
    return text;
}

// A font of the sample's engine.xml by name: its file and pixel size.
struct ConfiguredFont {
    std::string file;
    int32_t size = 0;
};

ConfiguredFont configuredFont(const std::string& name) {
    const std::string xml = siteText("config/engine.xml");
    std::smatch element, file, size;
    ConfiguredFont font;
    if (!std::regex_search(xml, element, std::regex("<font [^>]*name=\"" + name + "\"[^>]*>"))) {
        ADD_FAILURE() << "engine.xml has no font " << name;
        return font;
    }
    const std::string text = element.str();
    EXPECT_EQ(text.find("noadvance"), std::string::npos) << "the captions are laid out by advance";
    if (std::regex_search(text, file, std::regex(R"re( file="([^"]+)")re"))) font.file = file[1];
    if (std::regex_search(text, size, std::regex(R"re( size="(\d+)")re"))) font.size = std::stoi(size[1]);
    return font;
}

// The host file of a font file name, below the host's font folder.
std::string hostFontFile(const std::string& name) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(platform::fontsFolder(), error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        if (it->path().filename() == name) return it->path().string();
    }
    return {};
}

// One glyph as FreeType renders it: coverage, top row first, and where it
// sits against the pen (left bearing, rows above the baseline).
struct Glyph {
    int32_t width = 0, rows = 0, left = 0, top = 0;
    int32_t advance = 0;  // whole pixels
    int32_t kerning = 0;  // with the glyph before, whole pixels
    std::vector<uint8_t> coverage;
    int32_t peak() const { return coverage.empty() ? 0 : *std::max_element(coverage.begin(), coverage.end()); }
};

std::vector<Glyph> freeTypeGlyphs(const ConfiguredFont& font, const std::u16string& text, bool monochrome) {
    std::vector<Glyph> glyphs;
    const std::string path = hostFontFile(font.file);
    if (path.empty()) {
        ADD_FAILURE() << font.file << " is not below " << platform::fontsFolder() << ": run scripts/install-deps.sh";
        return glyphs;
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return glyphs;
    if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.size));
        FT_UInt previous = 0;
        for (char16_t code : text) {
            const FT_UInt index = FT_Get_Char_Index(face, code);
            EXPECT_NE(index, 0u) << "the font has U+" << std::hex << int(code);
            Glyph g;
            if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) == 0 &&
                FT_Render_Glyph(face->glyph, monochrome ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
                const FT_Bitmap& b = face->glyph->bitmap;
                g.width = static_cast<int32_t>(b.width);
                g.rows = static_cast<int32_t>(b.rows);
                g.left = face->glyph->bitmap_left;
                g.top = face->glyph->bitmap_top;
                g.advance = static_cast<int32_t>((face->glyph->advance.x + 32) >> 6);
                FT_Vector kerning{0, 0};
                if (previous != 0 && FT_HAS_KERNING(face) &&
                    FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &kerning) == 0)
                    g.kerning = static_cast<int32_t>(kerning.x >> 6);
                for (int32_t y = 0; y < g.rows; ++y) {
                    const uint8_t* row = b.buffer + y * b.pitch;
                    for (int32_t x = 0; x < g.width; ++x)
                        g.coverage.push_back(monochrome ? ((row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0) : row[x]);
                }
            }
            previous = index;
            glyphs.push_back(std::move(g));
        }
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return glyphs;
}

// The "value" of the layout's first <rect> after `from`.
GuiRect layoutRect(const std::string& layout, size_t from) {
    std::smatch rect;
    const std::string rest = layout.substr(from);
    if (!std::regex_search(rest, rect, std::regex(R"re(<rect value="(-?\d+),(-?\d+),(\d+),(\d+)")re"))) return {};
    return {std::stoi(rect[1]), std::stoi(rect[2]), std::stoi(rect[3]), std::stoi(rect[4])};
}

// A control's rectangle on the screen as its layout places it: its own
// rectangle moved by those of the windows it sits in.
GuiRect screenRectFromLayout(const std::string& layout, const std::vector<std::string>& path) {
    GuiRect at{0, 0, 0, 0};
    for (const std::string& id : path) {
        const size_t element = id.empty() ? 0 : layout.find("id=\"" + id + "\"");
        EXPECT_NE(element, std::string::npos) << id;
        if (element == std::string::npos) return {};
        const GuiRect r = layoutRect(layout, element);
        at = {at.x + r.x, at.y + r.y, r.w, r.h};
    }
    return at;
}

struct Colour {
    int32_t r, g, b;
};

// A caption as the font system lays it out from FreeType's glyphs: each
// glyph's bitmap at its pen plus its left bearing, on one baseline, the pen
// stepping by the glyph's advance (the site's fonts do not ask for
// "noadvance"; captions have no character margin) and by the kerning of
// the pair the glyph ends, which moves the glyphs after that pair. Coverage
// of overlapping glyphs combines as blending them one after the other does.
struct Caption {
    int32_t width = 0, rows = 0;
    int32_t baseline = 0;  // rows above the baseline
    std::vector<uint8_t> coverage;
};

Caption layOut(const std::vector<Glyph>& glyphs) {
    int32_t minX = 0, maxX = 0, top = 0, bottom = 0, pen = 0;
    std::vector<int32_t> pens;
    for (const Glyph& g : glyphs) {
        pens.push_back(pen);
        minX = std::min(minX, pen + g.left);
        maxX = std::max(maxX, pen + g.left + g.width);
        top = std::max(top, g.top);
        bottom = std::max(bottom, g.rows - g.top);
        pen += g.advance + g.kerning;
    }
    Caption c;
    c.width = maxX - minX;
    c.rows = top + bottom;
    c.baseline = top;
    c.coverage.assign(size_t(c.width * c.rows), 0);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        for (int32_t y = 0; y < g.rows; ++y)
            for (int32_t x = 0; x < g.width; ++x) {
                const int32_t a = g.coverage[size_t(y * g.width + x)];
                uint8_t& out = c.coverage[size_t((top - g.top + y) * c.width + pens[i] + g.left - minX + x)];
                out = uint8_t(255 - (255 - out) * (255 - a) / 255);
            }
    }
    return c;
}

// The colour most pixels of the region have: the skin under the caption.
Colour commonColour(const std::vector<Pixel>& frame, int32_t frameWidth, const GuiRect& region) {
    std::map<uint32_t, int32_t> counts;
    for (int32_t y = region.y; y < region.y + region.h; ++y)
        for (int32_t x = region.x; x < region.x + region.w; ++x) {
            const Pixel& p = frame[size_t(y * frameWidth + x)];
            ++counts[uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b];
        }
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    return {int32_t(most->first >> 16), int32_t(most->first >> 8 & 0xFF), int32_t(most->first & 0xFF)};
}

// How the region looks with the caption's top left at (x, y): the ink
// blended over the paper by coverage inside the caption's box, the paper
// around it. Reports the largest channel difference to the frame and the
// sum of squared differences.
struct Fit {
    int32_t x = 0, y = 0;
    int32_t worst = 255;
    int64_t score = INT64_MAX;
};

Fit compare(const std::vector<Pixel>& frame, int32_t frameWidth, const GuiRect& region, const Caption& c, int32_t x,
            int32_t y, Colour ink, Colour paper, int64_t giveUpAbove) {
    Fit fit{x, y, 0, 0};
    auto blend = [](int32_t i, int32_t p, int32_t a) { return (p * (255 - a) + i * a + 127) / 255; };
    for (int32_t py = region.y; py < region.y + region.h && fit.score <= giveUpAbove; ++py)
        for (int32_t px = region.x; px < region.x + region.w; ++px) {
            const int32_t cx = px - x, cy = py - y;
            const int32_t a = cx >= 0 && cy >= 0 && cx < c.width && cy < c.rows ? c.coverage[size_t(cy * c.width + cx)] : 0;
            const Pixel& p = frame[size_t(py * frameWidth + px)];
            for (int32_t d : {p.r - blend(ink.r, paper.r, a), p.g - blend(ink.g, paper.g, a), p.b - blend(ink.b, paper.b, a)}) {
                fit.score += int64_t(d) * d;
                fit.worst = std::max(fit.worst, std::abs(d));
            }
        }
    return fit;
}

class SampleCaptions : public GameScreen {
protected:
    // The GUI's fonts are the sample site's.
    std::string engineXml() const override { return siteText("config/engine.xml"); }

    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        // The site's skin over the screen's plain styles: its buttons and
        // windows as the client draws them.
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::create_directories(host_.path() / "skin" / "image" / "gui");
        std::filesystem::copy_file(site() / "skin/image/gui/gui.png", host_.path() / "skin/image/gui/gui.png",
                                   overwrite);
        std::filesystem::copy_file(site() / "config/guistyle.xml", host_.path() / "config/sitestyle.xml", overwrite);
        gui->loadGUIStyle("/data/config/sitestyle.xml");
    }

    // Checks that the region shows the text in the named font and the ink
    // over one paper colour and nothing else: FreeType's glyphs laid out as
    // the font system lays a line out, found where they fit the frame best.
    // Returns where the caption's box and its baseline are on the screen.
    struct Placed {
        GuiRect box;
        int32_t baseline = 0;
    };
    Placed expectCaption(const std::vector<Pixel>& frame, const GuiRect& region, const std::u16string& text,
                         const char* fontName, bool monochrome, Colour ink) {
        const ConfiguredFont font = configuredFont(fontName);
        EXPECT_GT(font.size, 0);
        const std::vector<Glyph> glyphs = freeTypeGlyphs(font, text, monochrome);
        EXPECT_EQ(glyphs.size(), text.size());
        for (const Glyph& g : glyphs) EXPECT_GT(g.peak(), 200) << "a glyph with strokes";
        const Caption caption = layOut(glyphs);
        const Colour paper = commonColour(frame, kW, region);
        Fit best;
        for (int32_t y = region.y; y + caption.rows <= region.y + region.h; ++y)
            for (int32_t x = region.x; x + caption.width <= region.x + region.w; ++x) {
                const Fit fit = compare(frame, kW, region, caption, x, y, ink, paper, best.score);
                if (fit.score < best.score) best = fit;
            }
        // Each pixel exactly as blending FreeType's coverage gives it, but
        // for rounding: the blend takes the coverage as an 8-bit alpha
        // times the vertex alpha and rounds the blended channel, one step
        // of error each at most.
        EXPECT_LE(best.worst, 2) << "best fit at " << best.x << "," << best.y << " in " << region.x << ","
                                 << region.y << " " << region.w << "x" << region.h << " over " << paper.r << ","
                                 << paper.g << "," << paper.b;
        return {{best.x, best.y, caption.width, caption.rows}, best.y + caption.baseline};
    }
    // The line metrics FreeType gives the font at its size, whole pixels.
    static void lineMetrics(const char* fontName, int32_t* ascender, int32_t* height) {
        const ConfiguredFont font = configuredFont(fontName);
        FT_Library library = nullptr;
        FT_Face face = nullptr;
        ASSERT_EQ(FT_Init_FreeType(&library), 0);
        ASSERT_EQ(FT_New_Face(library, hostFontFile(font.file).c_str(), 0, &face), 0);
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.size));
        *ascender = static_cast<int32_t>(face->size->metrics.ascender >> 6);
        *height = static_cast<int32_t>(face->size->metrics.height >> 6);
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    // The caption centred in the control as its alignment asks: its box as
    // far from either side (the layout halves whole pixels and measures
    // the line one pixel wider than its ink), its line box (FreeType's line
    // height around the baseline) as far from the top as from the bottom.
    void expectCentred(const Placed& placed, const GuiRect& control, const char* fontName) {
        const int32_t left = placed.box.x - control.x, right = control.x + control.w - placed.box.x - placed.box.w;
        EXPECT_LE(std::abs(left - right), 3) << left << " | " << right;
        int32_t ascender = 0, height = 0;
        lineMetrics(fontName, &ascender, &height);
        const int32_t above = placed.baseline - ascender - control.y;
        const int32_t below = control.y + control.h - (placed.baseline - ascender + height);
        EXPECT_LE(std::abs(above - below), 3) << above << " | " << below;
    }

    // The inside of a control of the site's skin: its bevel is two pixels
    // wide on every side.
    static GuiRect inside(const GuiRect& r) { return {r.x + 2, r.y + 2, r.w - 4, r.h - 4}; }

    static std::u16string fromCp936(const std::string& bytes) {
        return platform::toUtf16(bytes, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u"");
    }
    // A caption attribute of the layout's control.
    static std::string captionOf(const std::string& layout, const std::string& id) {
        std::smatch caption;
        const size_t at = layout.find("id=\"" + id + "\"");
        if (at == std::string::npos) return {};
        const std::string rest = layout.substr(at);
        if (!std::regex_search(rest, caption, std::regex(R"re(^id="[^"]*" caption="([^"]*)")re"))) return {};
        return caption[1];
    }
};

// Captions carry no colour in the sample layouts: they keep a control's
// caption colour from construction, opaque black.
constexpr Colour kDefaultCaption{0, 0, 0};

TEST_P(SampleCaptions, TheLoginButtonShowsItsCaptionInTheGuiFont) {
    theView().GotoLogin();
    CLogin* login = CLogin::peekInstance();
    ASSERT_NE(login, nullptr);
    const std::string layout = siteText("gui/login.xml");
    const GuiRect button = screenRectFromLayout(layout, {"", "login.button.login"});
    Widget* widget = login->GetDlgCtrl("login.button.login");
    ASSERT_NE(widget, nullptr);
    const GuiRect drawnAt = widget->getScreenRect();
    EXPECT_EQ((std::vector<int32_t>{drawnAt.x, drawnAt.y, drawnAt.w, drawnAt.h}),
              (std::vector<int32_t>{button.x, button.y, button.w, button.h}));
    const std::u16string caption = fromCp936(captionOf(layout, "login.button.login"));
    ASSERT_EQ(caption, u"\x767B\x5F55");
    expectCentred(expectCaption(frame(), inside(button), caption, "labelfont", false, kDefaultCaption), button,
                  "labelfont");
}

// A role list of one role in slot 0 with the name (CP936 bytes): the
// list's header (no fatigue note) and the 46-byte summary.
std::vector<uint8_t> oneRoleList(const std::string& name) {
    std::vector<uint8_t> r(20, 0);
    vexel::netio::putLE16(r.data(), 14);
    r[10] = 0xFF;
    r[15] = 1;
    std::vector<uint8_t> summary(kRoleSummarySize, 0);
    std::copy(name.begin(), name.end(), summary.begin() + 1);
    vexel::netio::putLE32(summary.data() + 22, 11u);
    summary[26] = 1;  // profession bit
    summary[27] = 1;  // look
    vexel::netio::putLE16(summary.data() + 30, 7);  // level
    r.insert(r.end(), summary.begin(), summary.end());
    return r;
}

TEST_P(SampleCaptions, ARoleNameOnTheSelectScreenIsDrawnInTheGuiFont) {
    startServer();
    ASSERT_FALSE(HasFatalFailure());
    theView().GotoLogin();
    ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectSelect, 0));
    ASSERT_EQ(nextRecord(Role::Select).size(), 64u);
    const std::string name = "\xD3\xA2\xD0\xDB";  // two Chinese characters
    sendBytes(Role::Select, oneRoleList(name));
    ASSERT_TRUE(pollUntil([] { return screenState() == kScreenSelect && theView().peekSelect() != nullptr; }));
    CDlgSelect_Operate* list = CDlgSelect_Operate::peekInstance();
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->GetDlgCtrl("select_operate.labelname0"), nullptr);
    ASSERT_EQ(list->GetDlgCtrl("select_operate.labelname0")->getCaption(), name);

    const std::string layout = siteText("gui/select_operate.xml");
    const GuiRect label =
        screenRectFromLayout(layout, {"", "select_operate.window0", "select_operate.labelname0"});
    const GuiRect drawnAt = list->GetDlgCtrl("select_operate.labelname0")->getScreenRect();
    EXPECT_EQ((std::vector<int32_t>{drawnAt.x, drawnAt.y, drawnAt.w, drawnAt.h}),
              (std::vector<int32_t>{label.x, label.y, label.w, label.h}));
    expectCentred(expectCaption(frame(), label, fromCp936(name), "labelfont", false, kDefaultCaption), label,
                  "labelfont");
}

// A monster six levels above the user carries its name in colour 8 of the
// sample's chartag.xml, centred over its head, in the plates' font.
TEST_P(SampleCaptions, AMonstersNamePlateIsDrawnInThePlateFont) {
    const std::string table = siteText("config/chartag.xml");
    std::smatch colour8;
    ASSERT_TRUE(std::regex_search(table, colour8,
                                  std::regex(R"re(<fontcolor id="8" r="(\d+)" g="(\d+)" b="(\d+)")re")));
    const Colour ink{std::stoi(colour8[1]), std::stoi(colour8[2]), std::stoi(colour8[3])};
    host_.write("config/chartag.xml", table);
    host_.write("config/charlook.xml", "<root><look id=\"0\" class=\"Ntransform\" height=\"0.5\"/></root>");
    CClientCharBase::releaseCharTagConfig();
    CClientCharBase::releaseCharLookConfig();
    CClientCharBase::setSceneView(view.get());
    CDlgEquip::GetInstance()->getPlayerData()->switchWord1 = 0x40u;  // NPC and monster plates shown
    CClientCharUser user(0);
    user.setLevel(12);
    // Put back however the case ends (before the user goes).
    struct Restore {
        int32_t state = screenState();
        ~Restore() {
            theView().GetGame()->m_pUser = nullptr;
            theView().endWorld();
            screenState() = state;
            CDlgEquip::Destroy();
            CClientCharBase::setPlateScreen(nullptr, nullptr, 0, 0);
            CClientCharBase::setSceneView(nullptr);
            CClientCharBase::releaseCharTagConfig();
            CClientCharBase::releaseCharLookConfig();
        }
    } restore;
    screenState() = kScreenWorld;
    theView().GetGame()->m_pUser = &user;
    {
        vexel::math::mat44 matrix;
        matrix.setIdentity();
        CClientCharBase::setPlateScreen(root.get(), &matrix, kW, kH);
        CClientCharMonster monster(0);
        monster.setMonsterKind(1);
        monster.setLevel(18);
        ASSERT_TRUE(monster.loadLook(0, false));
        monster.setWorldPos(vexel::math::vec3(0.0f, -0.3f, 0.5f));
        const std::string name = "\xBB\xD2\xC0\xC7";  // two Chinese characters
        monster.setName(name.c_str());
        ASSERT_TRUE(monster.isNameVisible());
        monster.updateScreenPositions();
        const int32_t headX = monster.GetHeadScreenX(), headY = monster.GetHeadScreenY();
        // A band over the head, as wide either side of it.
        const GuiRect band{headX - 60, headY - 70, 121, 70};
        ASSERT_GE(band.y, 0);
        // The plates' style draws monochrome glyphs. The name line sits
        // 40 pixels over the head point, centred on it.
        const Placed placed = expectCaption(frame(), band, fromCp936(name), "charname", true, ink);
        int32_t ascender = 0, height = 0;
        lineMetrics("charname", &ascender, &height);
        EXPECT_EQ(placed.baseline, headY - 40 + ascender);
        EXPECT_LE(std::abs(2 * placed.box.x + placed.box.w - 2 * headX), 2) << placed.box.x << " " << placed.box.w;
    }
}

INSTANTIATE_TEST_SUITE_P(OpenGL, SampleCaptions, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
