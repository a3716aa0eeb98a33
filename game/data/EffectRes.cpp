/*
 * Keeps two tables read from XML: effects by name, and icons and cursors by number. To start an
 * effect, its record is looked up and its XML node, sounds and times are handed to the scene
 * effect manager, which returns the id used later to remove it or change its duration. The manager
 * is given pointers to nodes the table owns, so it has to be told before the table is emptied.
 * Icon and cursor images are loaded when first asked for and kept until release. Dialog controls
 * reach the icons through a function pointer set in the icon table's constructor.
 */
#include "game/data/EffectRes.h"

#include <cstdio>
#include <cstdlib>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/data/TableXml.h"
#include "glrender/texture/TextureRecord.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "vfs/ResLoader.h"

using vexel::engine::vec3;
using vexel::kernel::logError;

CEffectRes g_EffectRes;
// The constructor runs during static initialisation and already calls CDlgMgr::getInstance, which
// therefore has to work that early.
CIconRes g_IconRes;

// ---- effects ----

void CEffectRes::forgetElements() {
    if (effects_.empty()) return;
    vexel::engine::SEMgr* manager = vexel::engine::SEMgr::getInstance();
    for (const auto& [name, info] : effects_) manager->forgetSource(info.element.get());
}

// The old table goes first, so a document that cannot be parsed leaves no effects rather than
// stale ones.
void CEffectRes::parse(const std::string& bytes) {
    forgetElements();
    effects_.clear();
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document)) return;
    const TiXmlElement* root = document.FirstChildElement("root");
    // The loop below uses root without a test and so relies on logFatal leaving by exception,
    // which LoadTeXiaoConfig catches.
    if (root == nullptr)
        vexel::kernel::logFatal("[CEffectRes::LoadTeXiaoConfig]no root item. %s\r\n",
                                game::tableProblem(game::configFile("texiao.xml"), document).c_str());
    for (const TiXmlElement* e = root->FirstChildElement("effect"); e != nullptr; e = e->NextSiblingElement("effect")) {
        const char* name = e->Attribute("effectname");
        if (name == nullptr || name[0] == '\0') continue;
        EffectInfo info;
        info.name = name;
        // An attribute that is absent or not a number leaves its field at EffectInfo's default.
        double real = 0.0;
        if (e->QueryDoubleAttribute("duration", &real) == TIXML_SUCCESS) info.duration = static_cast<float>(real);
        real = 0.0;
        if (e->QueryDoubleAttribute("arrivetarget", &real) == TIXML_SUCCESS) info.arriveTime = static_cast<float>(real);
        int target = 0;
        if (e->QueryIntAttribute("needtarget", &target) == TIXML_SUCCESS) info.needsTarget = target != 0;
        // The document is local to this call, so the record needs its own copy of the node.
        info.element.reset(static_cast<TiXmlElement*>(e->Clone()));
        info.sounds = vexel::engine::SEMgr::readSounds(info.element.get());
        // A repeated name replaces the earlier record. That one was filed during this same parse
        // and never spawned, so the manager need not forget it.
        effects_.insert_or_assign(info.name, std::move(info));
    }
}

void CEffectRes::LoadTeXiaoConfig() {
    // Set before the work, so a load that fails also counts as tried until release clears the
    // mark.
    loadTried_ = true;
    std::string bytes;  // an unreadable file has no root either
    game::readTableFile(game::configFile("texiao.xml").c_str(), bytes);
    // The table is downloaded data: its Fatal line must not end the client.
    try {
        parse(bytes);
    } catch (...) {
        // Records filed before the exception go as well: no half-read table is kept.
        forgetElements();
        effects_.clear();
    }
}

// The pointer leads into the table and ends with the next load or release. A null name is looked
// up as an empty one, which parse never files.
const EffectInfo* CEffectRes::find(const char* name) {
    ensureLoaded();
    auto it = effects_.find(std::string_view(name != nullptr ? name : ""));
    if (it != effects_.end()) return &it->second;
    logError("[CEffectRes::AddEffect]can not find %s\r\n", name != nullptr ? name : "");
    return nullptr;
}

int32_t CEffectRes::AddEffect(const char* name, const vec3& position, float scale, vexel::engine::Node* parent,
                              vexel::engine::Node* target) {
    const EffectInfo* info = find(name);
    if (info == nullptr) return 0;
    // A parent that is not a Group becomes null in the cast, and the target is passed on only for
    // an effect marked as needing one.
    return vexel::engine::SEMgr::getInstance()->spawn(info->element.get(), info->sounds, position, scale,
                                                      info->duration, dynamic_cast<vexel::engine::Group*>(parent),
                                                      info->needsTarget ? target : nullptr, info->arriveTime);
}

// An unknown name counts as timed; only a known effect whose duration is not above zero gives
// false.
bool CEffectRes::isTimedEffect(const char* name) {
    const EffectInfo* info = find(name);
    return info == nullptr || info->duration > 0.0f;
}

// Unlike find, this neither loads the table nor logs, so it gives null before the first load. The
// table keeps the node.
TiXmlElement* CEffectRes::getEffectNode(const char* name) {
    auto it = effects_.find(std::string_view(name != nullptr ? name : ""));
    return it != effects_.end() ? it->second.element.get() : nullptr;
}

void CEffectRes::removeEffect(int32_t id) { vexel::engine::SEMgr::getInstance()->Remove(id); }

void CEffectRes::release() {
    forgetElements();
    effects_.clear();
    loadTried_ = false;
}

void CEffectRes::setEffectDuration(int32_t id, float seconds) {
    vexel::engine::SEMgr::getInstance()->setDuration(id, seconds);
}

// The point is in the box's local space. With centre (0, 1, 0) and half extent (0.5, 1, 0.3), kind
// 0 gives (0, 1, 0), kind 1 the top at (0, 2, 0) and kind 3 (0, 1, 0.3). Other kinds and a null
// node give the origin.
vec3 getEffectAttachPoint(vexel::engine::Node* node, int32_t kind) {
    if (node == nullptr || (kind != 0 && kind != 1 && kind != 3)) return vec3(0.0f, 0.0f, 0.0f);
    const vexel::engine::Box box = node->getLocalBound();
    vec3 point = box.centre;
    if (kind == 1) point.m[1] += box.halfExtent.m[1];
    if (kind == 3) point.m[2] += box.halfExtent.m[2];
    return point;
}

// ---- icons and cursors ----

namespace {

// Images load at once: the caller draws with them in the same frame.
vexel::utils::AutoRef<vexel::basic::l3Image> loadImage(const std::string& file) {
    if (file.empty()) return nullptr;
    // The former mode is kept and put back after the load, so other loads are not affected.
    const bool async = vexel::kernel::l3Kernel_SetAsyncLoading(false);
    vexel::utils::AutoRef<vexel::basic::l3Image> image(
        vexel::kernel::l3Kernel_LoadResource("l3Image", file.c_str(), true, 0, true));
    vexel::kernel::l3Kernel_SetAsyncLoading(async);
    // Turned into null so that the callers' test for a missing texture holds and the next request
    // tries again.
    if (image && image->isLoadFailed()) return nullptr;
    return image;
}

}  // namespace

CIconRes::CIconRes() {
    defaultIcon_.file = kDefaultIconFile;
    defaultIcon_.width = 32;
    defaultIcon_.height = 32;
    resetCursors();
    // The hook is a plain function pointer, hence the static getIconRect, which goes through
    // g_IconRes.
    vexel::engine::CDlgMgr::getInstance()->_pfnGetIcon = &CIconRes::getIconRect;
}

void CIconRes::resetCursors() {
    for (auto& cursor : cursors_) {
        cursor.file = kDefaultCursorFile;
        cursor.hotX = 0;
        cursor.hotY = 0;
    }
}

void CIconRes::GetIcon() {
    // Set first because parse calls getIconInfo, which would otherwise call GetIcon again without
    // end. It also keeps a bad file from being read again at every lookup.
    loaded_ = true;
    const std::string path = game::configFile("icon.xml");
    TiXmlDocument document;
    if (!game::loadTableXml(path.c_str(), document)) {
        logError("[CIconRes::GetIcon]Open < %s> failed!\r\n", path.c_str());
        getDefaultIcon();
        return;
    }
    if (document.FirstChildElement("icons") == nullptr) {
        logError("[CIconRes::GetIcon]< %s> is invalid, no root item <icons>!\r\n", path.c_str());
        getDefaultIcon();
        return;
    }
    parse(document);
}

void CIconRes::parse(const TiXmlDocument& document) {
    const TiXmlElement* root = document.FirstChildElement("icons");
    if (root == nullptr) return;
    for (const TiXmlElement* e = root->FirstChildElement("icon"); e != nullptr; e = e->NextSiblingElement("icon")) {
        IconInfo info;
        int id = 0;
        // Without an id there is nothing to file the record under.
        if (e->QueryIntAttribute("id", &id) != TIXML_SUCCESS) continue;
        if (const char* file = e->Attribute("file")) info.file = file;
        if (const char* rect = e->Attribute("rect")) {
            // The order is x, y, width, height. A string with fewer numbers leaves the remaining
            // fields at their defaults.
            std::sscanf(rect, "%d,%d,%d,%d", &info.x, &info.y, &info.width, &info.height);
        } else {
            e->QueryIntAttribute("left", &info.x);
            e->QueryIntAttribute("top", &info.y);
            e->QueryIntAttribute("width", &info.width);
            e->QueryIntAttribute("height", &info.height);
        }
        icons_.insert_or_assign(id, std::move(info));
    }
    // Waits until the icons are filed, since it looks one up; without that id the default icon's
    // image is used.
    vexel::engine::setCellLockImage(getIconInfo(kCellIconId).texture.get());
    resetCursors();
    for (const TiXmlElement* e = root->FirstChildElement("cursor"); e != nullptr;
         e = e->NextSiblingElement("cursor")) {
        int type = 0;
        // The type becomes an array index below, so values outside the table are skipped.
        if (e->QueryIntAttribute("type", &type) != TIXML_SUCCESS || type < 0 || type >= kCursorCount) continue;
        CursorInfo& cursor = cursors_[static_cast<size_t>(type)];
        e->QueryIntAttribute("hotx", &cursor.hotX);
        e->QueryIntAttribute("hoty", &cursor.hotY);
        if (const char* file = e->Attribute("file")) cursor.file = file;
    }
}

IconInfo& CIconRes::getDefaultIcon() {
    if (!defaultIcon_.texture) defaultIcon_.texture = loadImage(defaultIcon_.file);
    return defaultIcon_;
}

// An unknown id gives the default icon. A known id whose image fails keeps its own record with a
// null texture, so callers must expect null.
IconInfo& CIconRes::getIconInfo(int32_t id) {
    if (!loaded_) GetIcon();
    auto it = icons_.find(id);
    if (it == icons_.end()) return getDefaultIcon();
    if (!it->second.texture) it->second.texture = loadImage(it->second.file);
    return it->second;
}

vexel::basic::l3Image* CIconRes::getIconRect(int32_t id, int32_t rect[4]) {
    IconInfo& info = g_IconRes.getIconInfo(id);
    if (rect != nullptr) {
        rect[0] = info.x;
        rect[1] = info.y;
        rect[2] = info.width;
        rect[3] = info.height;
    }
    return info.texture.get();
}

// Types below kCursorCount use the table here, and higher ones are passed to the script function
// SetMouseIconRes. currentCursor_ changes only on success, so a failed type is tried again next
// time.
bool CIconRes::SetCursor(int32_t type) {
    if (!loaded_) GetIcon();
    if (type == currentCursor_) return true;
    if (type >= kCursorCount) {
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        if (L == nullptr) return false;
        vexel::kernel::LuaStackGuard stack(L);
        lua_getglobal(L, "SetMouseIconRes");
        if (!lua_isfunction(L, -1)) return false;
        lua_pushnumber(L, type);
        // A script error still returns true but leaves currentCursor_ alone, so the same type runs
        // the script again.
        if (lua_pcall(L, 1, 0, 0) != 0) {
            vexel::kernel::logLuaCallError(L, "CIconRes::SetCursor");
            return true;
        }
        currentCursor_ = type;
        return true;
    }
    // Has to precede the cast to size_t, which would turn -1 into a huge index.
    if (type < 0) return false;
    CursorInfo& cursor = cursors_[static_cast<size_t>(type)];
    if (!cursor.texture) cursor.texture = loadImage(cursor.file);
    if (!cursor.texture) return false;
    vexel::glrender::IRenderDevice* device = vexel::glrender::FindRenderDevice();
    if (device == nullptr || !device->SetCursorImage(cursor.texture.get(), cursor.hotX, cursor.hotY)) return false;
    currentCursor_ = type;
    return true;
}

void CIconRes::release() {
    // The cell grid was given a plain pointer to an icon's image, so it is cleared before the
    // icons go.
    vexel::engine::setCellLockImage(nullptr);
    defaultIcon_.texture.reset();
    icons_.clear();
    // The next getIconInfo or SetCursor reads the file again.
    loaded_ = false;
    for (auto& cursor : cursors_) cursor.texture.reset();
}
