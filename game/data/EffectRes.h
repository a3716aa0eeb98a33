#pragma once
// CEffectRes: the game's named visual effects ("texiao.xml"), started
// through the scene-effect manager at a position, under a node or flying
// toward a target. CIconRes: the icon images ("icon.xml": a rectangle of an
// image file per icon id) and the 35 mouse cursors; it is the dialog
// manager's icon provider. Both are globals that load their file at first
// use. Main thread only.
#include <tinyxml.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basic/image/Image.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/graph/Node.h"
#include "kernel/objects/Object.h"

struct EffectInfo {
    std::string name;
    float duration = 0.0f;    // seconds; 0 lives until removed
    float arriveTime = 0.0f;  // seconds to reach the target
    bool needsTarget = false;
    std::unique_ptr<TiXmlElement> element;  // the whole "effect" element
    // The element's sounds, read with it: an effect started at every
    // footstep does not read them again.
    std::vector<vexel::engine::SEMgr::PendingSound> sounds;
};

class CEffectRes {
public:
    // The id of the new effect, or 0 (with an Error line) when the name is
    // not in the table. The target is used only by records that need one.
    int32_t AddEffect(const char* name, const vexel::engine::vec3& position, float scale, vexel::engine::Node* parent,
                      vexel::engine::Node* target);
    // True when the record lives a set time; an unknown name logs and is
    // taken as timed.
    bool isTimedEffect(const char* name);
    // The record's element, or null; never loads the table.
    TiXmlElement* getEffectNode(const char* name);
    void removeEffect(int32_t id);
    void setEffectDuration(int32_t id, float seconds);
    // Drops every record; the table is read again at next use.
    void release();

    // Empties and reads "texiao.xml". A file without its root writes the
    // Fatal line; the table stays empty and the caller goes on. Lookups read
    // the file once: a broken download is not parsed (and reported) again at
    // every effect the game starts.
    void LoadTeXiaoConfig();
    // Reads the table when it is empty and has not been read since start-up
    // or release; a table already read, parsed from bytes or found broken is
    // kept as it is.
    void ensureLoaded() {
        if (effects_.empty() && !loadTried_) LoadTeXiaoConfig();
    }
    // The same from the bytes of a file.
    void parse(const std::string& bytes);
    const std::map<std::string, EffectInfo, std::less<>>& effects() const { return effects_; }

private:
    const EffectInfo* find(const char* name);
    // Tells the effect manager the records' elements go: it keeps ended
    // effects of them for reuse.
    void forgetElements();
    std::map<std::string, EffectInfo, std::less<>> effects_;
    bool loadTried_ = false;
};

extern CEffectRes g_EffectRes;

// Where an effect sits on a node, from the node's own bound box: kind 0 the
// centre, 1 the middle of the top face, 3 the middle of the +z face; other
// kinds and a null node (0, 0, 0).
vexel::engine::vec3 getEffectAttachPoint(vexel::engine::Node* node, int32_t kind);

struct IconInfo {
    std::string file;
    int32_t x = 0, y = 0, width = 0, height = 0;
    vexel::utils::AutoRef<vexel::basic::l3Image> texture;
};

struct CursorInfo {
    std::string file;
    int32_t hotX = 0, hotY = 0;
    vexel::utils::AutoRef<vexel::basic::l3Image> texture;
};

class CIconRes {
public:
    static constexpr int32_t kCursorCount = 35;
    static constexpr int32_t kCellIconId = 999999;
    static constexpr const char* kDefaultIconFile = "/data/skin/image/icon/icon.png";
    static constexpr const char* kDefaultCursorFile = "/data/skin/image/cursor/normal.png";

    // Creates the dialog manager when needed and makes getIconRect its icon
    // provider.
    CIconRes();

    // The icon's record with its image loaded; an unknown id gives the
    // default icon.
    IconInfo& getIconInfo(int32_t id);
    IconInfo& getDefaultIcon();
    // The icon provider of the dialog manager: the image, and its rectangle
    // (x, y, width, height).
    static vexel::basic::l3Image* getIconRect(int32_t id, int32_t rect[4]);
    // Switches the mouse cursor: 0 to 34 from the table, 35 and above
    // through the script function "SetMouseIconRes". True when the type is
    // current afterwards (or the script was called).
    bool SetCursor(int32_t type);
    // Drops every image and record; the table loads again at next use.
    void release();

    // Reads "icon.xml" (once until release; the flag is set first).
    void GetIcon();
    void parse(const TiXmlDocument& document);
    bool isLoaded() const { return loaded_; }
    int32_t currentCursor() const { return currentCursor_; }
    const std::map<int32_t, IconInfo>& icons() const { return icons_; }
    const CursorInfo& cursor(int32_t type) const { return cursors_[static_cast<size_t>(type)]; }

private:
    void resetCursors();

    bool loaded_ = false;
    std::map<int32_t, IconInfo> icons_;
    IconInfo defaultIcon_;
    std::array<CursorInfo, kCursorCount> cursors_;
    int32_t currentCursor_ = 0;
};

extern CIconRes g_IconRes;
