/*
 * Turns a player character's XML file into lookup tables and answers the queries that put a
 * character together from them. parse() fills the tables: it goes through the root's sections,
 * hands the larger ones to the read helpers and loadXMLActionGroup(), and logs a missing section
 * without refusing the file. The tables are maps keyed by the ids in the file, so a lookup can
 * return a pointer that stays good while its entry exists. findAction() is the one lookup that
 * writes, since it completes unknown action times through the base class. ensureLoaded() also
 * waits for the separate equipment table.
 */
#include "engine/animation/CoreCharacterPlayer.h"

#include <tinyxml.h>

#include "engine/animation/EquipLook.h"
#include "engine/scene/files/NumberText.h"
#include "engine/animation/ResourceBytes.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/runtime/Log.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/XmlText.h"

namespace vexel::engine {

namespace {

// The component groups in kind order.
constexpr const char* kComponentGroups[CoreCharacterPlayer::kComponentKinds] = {
    "tous", "toushis", "mianjus", "shentis", "shous", "jiaos", "tuis", "pifengs"};

// Element names are ASCII; compared without letter case and without the
// process locale.
bool sameNameIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (x != y) return false;
    }
    // The loop also ends when just one of the names runs out, so both must be at their terminator
    // here. Without this test "tous" would match "toushis".
    return *a == *b;
}

// "%d" of an attribute, or the fallback when it is missing or no number.
int32_t intAttribute(const TiXmlElement* element, const char* name, int32_t fallback) {
    int value = 0;
    return element->QueryIntAttribute(name, &value) == TIXML_SUCCESS ? value : fallback;
}

// An integer attribute that is present and non-zero.
bool flagAttribute(const TiXmlElement* element, const char* name) { return intAttribute(element, name, 0) != 0; }

// The "scale" of an equipment element, kept when it does not parse.
void readScale(const TiXmlElement* element, float& scale) { scanFloatList(element->Attribute("scale"), &scale, 1); }

// The actions whose time says "not known yet".
constexpr float kUnknownTime = 0.00001f;

}  // namespace

bool CoreCharacterPlayer::read() {
    return readWholeFile(*this, [this](const char* data, uint32_t size, std::string* error) {
        return parse(data, size, error);
    });
}

bool CoreCharacterPlayer::ensureLoaded() {
    // The base test goes first, so the equipment table is not requested before this resource and
    // its skeleton are in. A null table counts as not loaded, and the next call asks for it again.
    if (!CoreCharacter::ensureLoaded()) return false;
    EquipLook* looks = EquipLook::getInstance();
    return looks != nullptr && looks->ensureLoaded();
}

bool CoreCharacterPlayer::parse(const char* data, uint32_t size, std::string* error) {
    TiXmlDocument document;
    // Null data is parsed as an empty text of size 0, which has no root element and so ends in the
    // refusal below.
    kernel::parseXmlText(document, data != nullptr ? data : "", data != nullptr ? size : 0);
    const std::string path = virtualPath(*this);
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) {
        if (error) *error = path + " doest have root element.\r\n";
        return false;
    }
    const std::string base = getBaseDir();
    if (const TiXmlElement* skeleton = root->FirstChildElement("skeleton")) {
        // A leading slash marks a full path, taken as it stands. Anything else is appended to the
        // base directory with no separator added: "/data/a/" and "b.x" give "/data/a/b.x". Without
        // the attribute the path keeps its earlier value.
        if (const char* file = skeleton->Attribute("file"))
            skeletonPath = file[0] == '/' ? std::string(file) : base + file;
    } else {
        kernel::logInfo("%s dones't have element<skeleton>\r\n", path.c_str());
    }
    // All 14 slots exist from here on, empty, so that a component kind (0 to 7) is already a valid
    // index into the table.
    skinSlots.assign(kSkinSlotCount, SkinRef());
    readBoneDef(root);

    if (const TiXmlElement* components = root->FirstChildElement("components")) {
        // The current value doubles as the fallback, so a missing or unreadable attribute changes
        // nothing.
        renderType_ = intAttribute(components, "rendertype", renderType_);
        readComponents(components);
    } else {
        kernel::logInfo("%s dones't have element<components>\r\n", path.c_str());
    }
    if (const TiXmlElement* skins = root->FirstChildElement("skins")) {
        readSkins(skins);
    } else {
        kernel::logInfo("%s dones't have element<skins>\r\n", path.c_str());
    }
    if (const TiXmlElement* weapons = root->FirstChildElement("weapons")) {
        readScale(weapons, weaponScale_);
    } else {
        kernel::logInfo("%s dones't have element<weapons>\r\n", path.c_str());
    }
    if (const TiXmlElement* offhands = root->FirstChildElement("offhands")) {
        readScale(offhands, offhandScale_);
    } else {
        kernel::logInfo("%s dones't have element<offhands>\r\n", path.c_str());
    }
    if (const TiXmlElement* backItems = root->FirstChildElement("pifengs")) {
        readBackItems(backItems);
    } else {
        kernel::logInfo("%s dones't have element<pifengs>\r\n", path.c_str());
    }
    if (const TiXmlElement* helms = root->FirstChildElement("helms")) {
        readScale(helms, helmScale_);
    } else {
        kernel::logInfo("%s dones't have element<helms>\r\n", path.c_str());
    }
    // The shoulder and back scales are not in the file: they stay 1.
    const TiXmlElement* group = root->FirstChildElement("actiongroup");
    if (group == nullptr) kernel::logInfo("%s dones't have element<actiongroup>\r\n", path.c_str());
    // The result is ignored on purpose of the format: an empty group does not make the file fail.
    for (; group != nullptr; group = group->NextSiblingElement("actiongroup")) loadXMLActionGroup(group);
    return true;
}

void CoreCharacterPlayer::readComponents(const TiXmlElement* components) {
    const std::string base = getBaseDir();
    for (const TiXmlElement* group = components->FirstChildElement(); group != nullptr;
         group = group->NextSiblingElement()) {
        int32_t kind = -1;
        // The position of the matching name becomes the kind, so "mianjus" gives 2. Reordering
        // kComponentGroups would therefore move parts to other kinds and skin slots. The test on
        // kind ends the search at the first match.
        for (int32_t k = 0; k < kComponentKinds && kind < 0; ++k)
            if (sameNameIgnoringCase(group->Value(), kComponentGroups[k])) kind = k;
        if (kind < 0) continue;
        for (const TiXmlElement* entry = group->FirstChildElement(); entry != nullptr;
             entry = entry->NextSiblingElement()) {
            ComponentInfo info;
            // An entry without a readable id is filed under 0. The assignment at the end of the
            // loop replaces what is there, so of several entries with one id the last wins.
            const int32_t id = intAttribute(entry, "id", 0);
            info.skin.read(entry, base);
            // The three shape flags are read only together with a mesh. An entry that brings just
            // a skin keeps them false and its mesh path empty.
            if (const char* mesh = entry->Attribute("mesh")) {
                info.mesh = fullPath(mesh);
                info.robe = flagAttribute(entry, "robe");
                info.bigSleeve = flagAttribute(entry, "bigsleeve");
                info.bigTrousers = flagAttribute(entry, "bigtrousering");
            }
            // -1 keeps a missing attribute apart from 0, which readSkins() can use as a key.
            info.hairSkinId = intAttribute(entry, "skinhairid", -1);
            components_[kind][id] = std::move(info);
        }
    }
}

void CoreCharacterPlayer::readSkins(const TiXmlElement* skins) {
    const std::string base = getBaseDir();
    // The two arrays run in parallel: the name at index 2, "yanjings", fills eyes_. An entry added
    // to one needs its partner at the same index in the other, and the bound of 4 in the search
    // below has to follow.
    SkinMap* const maps[] = {&hair_, &bodySkin_, &eyes_, &headSkin_};
    constexpr const char* kGroups[] = {"toufas", "pifus", "yanjings", "head"};
    for (const TiXmlElement* group = skins->FirstChildElement(); group != nullptr;
         group = group->NextSiblingElement()) {
        SkinMap* map = nullptr;
        for (size_t k = 0; k < 4 && map == nullptr; ++k)
            if (sameNameIgnoringCase(group->Value(), kGroups[k])) map = maps[k];
        if (map == nullptr) continue;
        for (const TiXmlElement* entry = group->FirstChildElement(); entry != nullptr;
             entry = entry->NextSiblingElement()) {
            const char* id = entry->Attribute("id");
            // Unlike a component, a skin without an id is dropped and not filed under 0.
            if (id == nullptr) continue;
            // Converted like atoi: trailing text is ignored, no number is 0.
            SkinDesc skin;
            skin.read(entry, base);
            (*map)[textToInt(id)] = std::move(skin);
        }
    }
}

void CoreCharacterPlayer::readBackItems(const TiXmlElement* backItems) {
    const std::string base = getBaseDir();
    for (const TiXmlElement* entry = backItems->FirstChildElement(); entry != nullptr;
         entry = entry->NextSiblingElement()) {
        BackInfo info;
        const int32_t id = intAttribute(entry, "id", 0);
        // An entry without a mesh is still stored, with an empty path and no skin, so a lookup of
        // its id finds it and does not return null.
        if (const char* mesh = entry->Attribute("mesh")) {
            // A value that starts with '<' is scene text and not a file name, so it must not go
            // through fullPath().
            if (mesh[0] == '<') {
                info.isInline = true;
                info.mesh = mesh;
            } else {
                info.skin.read(entry, base);
                info.mesh = fullPath(mesh);
            }
        }
        backItems_[id] = std::move(info);
    }
}

bool CoreCharacterPlayer::loadXMLActionGroup(const TiXmlElement* group) {
    const std::string base = getBaseDir();
    // The subscript creates the group when it is new and finds it when it exists. Two elements
    // with the same weapon number therefore merge, and an empty element still leaves an empty
    // group behind.
    ActionMap& actions = actionGroups_[textToInt(group->Attribute("weapon"))];
    for (const TiXmlElement* entry = group->FirstChildElement(); entry != nullptr;
         entry = entry->NextSiblingElement()) {
        Action action;
        // One bad action costs only itself; the rest of the group is still read.
        if (!action.load(entry, base.c_str())) {
            kernel::logError("[CoreCharacterPlayer::loadXMLActionGroup]: load action failed.\n");
            continue;
        }
        // std::move is only a cast, so the id is still intact when it is read for the key; the
        // contents leave the local action in the assignment itself.
        actions[action.id] = std::move(action);
    }
    // This tells whether the element had children, not whether they loaded: a group whose actions
    // all failed still gives true.
    return group->FirstChildElement() != nullptr;
}

const ComponentInfo* CoreCharacterPlayer::getComponentInfo(int32_t kind, int32_t id) const {
    // The kind indexes a plain array, so it has to be checked before the access.
    if (kind < 0 || kind >= kComponentKinds) return nullptr;
    return find(components_[kind], id);
}

const CoreCharacterPlayer::ComponentMap& CoreCharacterPlayer::getComponentInfoMap(int32_t kind) const {
    if (kind >= 0 && kind <= 6) return components_[kind];
    kernel::logError("[ CoreCharacterPlayer::getComponentInfoMap]Cant find infomap %d\r\n", kind);
    return components_[1];
}

CoreCharacterPlayer::ActionMap* CoreCharacterPlayer::getActionGroup(int32_t weaponGroup) {
    // find() is used here because a subscript would add an empty group for each unknown number
    // asked for.
    auto found = actionGroups_.find(weaponGroup);
    return found != actionGroups_.end() ? &found->second : nullptr;
}

Action* CoreCharacterPlayer::findAction(int32_t weaponGroup, int32_t actionId) {
    ActionMap* group = getActionGroup(weaponGroup);
    if (group == nullptr) return nullptr;
    auto found = group->find(actionId);
    if (found == group->end()) return nullptr;
    // The address is that of the map's own node, which later insertions do not move. It has to be
    // stable, because getActionDuration() and the base class's timing records work with the action
    // by pointer.
    Action* action = &found->second;
    // Once a real duration is stored this test fails and the lookup changes nothing more: a time
    // of 0 may become 1.5, and 1.5 is above the limit on the next call.
    if (action->time <= kUnknownTime) {
        // The duration is asked for with the time that means "unknown";
        // while the animation loads the time stays 0 and the next call asks
        // again.
        action->time = 0.0f;
        // The returned duration is not needed, since the base class stores it in the action's time
        // once it is known.
        getActionDuration(action);
    }
    return action;
}

void fillCoreCharacterPlayerEngineClasses() {
    setEngineClass<CoreCharacterPlayer>("CoreCharacterPlayer", kernel::l3Resource_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillCoreCharacterPlayerEngineClasses);
}  // namespace

}  // namespace vexel::engine
