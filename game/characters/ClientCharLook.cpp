// A character's body: the looks of charlook.xml, the node structure, the
// model of a look (look 0 when it does not load), the ground shadow, the
// bound box and height, a borrowed look (Cosplay, the stall look), the look
// bytes, and a riding mount carrying the model at its bone "mount".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "engine/animation/Character.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/nodes/text/Nunderpolygon.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/TableXml.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/world/TeamSlots.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include <tinyxml.h>

using vexel::engine::CharacterPlayer;
using vexel::engine::Node;
using vexel::kernel::logError;
using vexel::kernel::logInfo;
using vexel::math::mat44;
using vexel::math::vec3;

namespace {

constexpr const char* kLookFile = "charlook.xml";

// The two load failures, in the code page of the game's texts (936).
constexpr const char* kLoadFailed =
    "\xd4\xd8\xc8\xeb\xbd\xc7\xc9\xab\xcd\xe2\xb9\xdb (%d) \xca\xa7\xb0\xdc\xa3\xa1\xc7\xeb\xbc\xec\xb2\xe9"
    "charlook.xml\xc5\xe4\xd6\xc3\xce\xc4\xbc\xfe\xa3\xa1\r\n";
constexpr const char* kLookZeroFailed =
    "\xd4\xce\xb0\xa1\xa3\xa1\xa3\xa1\xa3\xa1\xa3\xa1\xd4\xd8\xc8\xeb\xbd\xc7\xc9\xab\xcd\xe2\xb9\xdb (0) "
    "\xca\xa7\xb0\xdc\xa3\xa1\xc7\xeb\xbc\xec\xb2\xe9"
    "charlook.xml\xc5\xe4\xd6\xc3\xce\xc4\xbc\xfe\xa3\xa1\xa3\xa1\xa3\xa1\r\n";

// Looks hold raw pointers into effectCases. A std::map keeps its elements in place as others are
// added, so these pointers stay good until the map is cleared, and both maps are therefore cleared
// together.
struct LookTables {
    bool loaded = false;
    std::map<int32_t, CharLookInfo> looks;
    std::map<int32_t, CharEffectCase> effectCases;
};

// Built on first call, so code that runs during static initialisation can use the tables too.
LookTables& tables() {
    static LookTables t;
    return t;
}

// Null means no view was set; sceneView() then answers the main view, so models can be loaded
// without calling setSceneView first.
vexel::kernel::l3Object* g_sceneView = nullptr;

vexel::kernel::l3Object* sceneView() {
    return g_sceneView != nullptr ? g_sceneView : static_cast<vexel::kernel::l3Object*>(&theView());
}

// A missing attribute and one that is not a number both give 0, so callers can't tell either from
// a written 0.
int32_t intAttribute(const TiXmlElement* element, const char* name) {
    int value = 0;
    return element->QueryIntAttribute(name, &value) == TIXML_SUCCESS ? value : 0;
}

// The null check matters: building a std::string from a null pointer is undefined. A missing
// attribute reads as an empty text.
std::string textAttribute(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value != nullptr ? value : "";
}

// Appends without clearing, so several detail elements naming the same look add up in document
// order.
void readDetails(const TiXmlElement* element, const char* name, std::vector<CharLookDetailEntry>& out) {
    for (const TiXmlElement* e = element->FirstChildElement(name); e != nullptr; e = e->NextSiblingElement(name))
        out.push_back({textAttribute(e, "show"), textAttribute(e, "desc"), textAttribute(e, "portrait"),
                       textAttribute(e, "icon")});
}

// Attributes that are absent leave the defaults of CharLookInfo standing for scale, height,
// portrait rectangle and sounds. The effect cases must already be read, since the look keeps a
// pointer to its case.
CharLookInfo readLook(const TiXmlElement* element, const std::map<int32_t, CharEffectCase>& effectCases) {
    CharLookInfo info;
    info.id = intAttribute(element, "id");
    // scale3 wins over scale when both are present. sscanf stops at the first part it can't read:
    // "1.5,2" sets two axes and leaves the third at its default.
    if (const char* scale3 = element->Attribute("scale3")) {
        std::sscanf(scale3, "%f,%f,%f", &info.scale[0], &info.scale[1], &info.scale[2]);
    } else if (const char* scale = element->Attribute("scale")) {
        info.scale[0] = info.scale[1] = info.scale[2] = static_cast<float>(std::atof(scale));
    }
    if (const char* height = element->Attribute("height")) info.height = static_cast<float>(std::atof(height));
    info.portrait = textAttribute(element, "portrait");
    if (const char* rect = element->Attribute("portrait_rect"))
        std::sscanf(rect, "%d,%d,%d,%d", &info.portraitRect[0], &info.portraitRect[1], &info.portraitRect[2],
                    &info.portraitRect[3]);
    if (const char* sounds = element->Attribute("sound"))
        std::sscanf(sounds, "%d,%d,%d,%d,%d", &info.sounds[0], &info.sounds[1], &info.sounds[2], &info.sounds[3],
                    &info.sounds[4]);
    // A look without the attribute searches for case 0, so it gets that case if the table has one,
    // and null otherwise.
    auto effectCase = effectCases.find(intAttribute(element, "effectcase"));
    info.effectCase = effectCase != effectCases.end() ? &effectCase->second : nullptr;
    // Zero is not stored, so an absent or zero tanground leaves the default tilt.
    // rebuildWorldMatrix tilts for 1, and for 0 decides by the proportions of the bound box.
    const int32_t tilt = intAttribute(element, "tanground");
    if (tilt != 0) info.tilt = static_cast<uint8_t>(tilt);
    // The parsed document is local to parseCharLookConfig and frees its elements on return. The
    // look needs its own copy because loadModel builds the node from this element much later.
    info.element.reset(static_cast<TiXmlElement*>(element->Clone()));
    if (info.element->ValueStr().empty()) info.element->SetValue("node");
    return info;
}

// The model a look describes, held; null when nothing loads.
vexel::utils::AutoRef<Node> loadModel(const CharLookInfo* info) {
    // Covers both a missing look 0 and a look without its element, so callers can pass on what
    // getCharLookInfo returned and test just the result.
    if (info == nullptr || !info->element) return {};
    Node* node = vexel::engine::SceneIO::getInstance().loadTree(sceneView(), info->element.get(), "", nullptr);
    return vexel::utils::AutoRef<Node>(node);
}

template <class T>
vexel::utils::AutoRef<T> createNode(const char* className) {
    // The object is created by class name, so its real type is known at run time. If the reference
    // to T stays empty, nothing owns the object, and it is discarded here instead of leaking.
    vexel::kernel::l3Object* object = vexel::kernel::l3Kernel_CreateObject(className, nullptr);
    vexel::utils::AutoRef<T> node(object);
    if (!node) {
        vexel::engine::discardUnreferenced(object);
        logError("[CClientCharBase::loadLook] can't create a <%s> node.\r\n", className);
    }
    return node;
}

// The appearance entries that show model parts 0 to 8.
constexpr int32_t kPartEntries[CClientCharBase::kShownParts] = {1, 2, 3, 4, 6, 7, 5, 12, 13};


}  // namespace

// The special members are defined here, where tinyxml.h makes TiXmlElement a complete type, as
// destroying the owned element requires.
CharLookInfo::CharLookInfo() = default;
CharLookInfo::~CharLookInfo() = default;
CharLookInfo::CharLookInfo(CharLookInfo&&) noexcept = default;
CharLookInfo& CharLookInfo::operator=(CharLookInfo&&) noexcept = default;

// The text belongs to the element and lives as long as the look does. A missing class gives "",
// which lets callers hand the result straight to strcmp.
const char* CharLookInfo::modelClass() const {
    const char* name = element ? element->Attribute("class") : nullptr;
    return name != nullptr ? name : "";
}

// ---------------------------------------------------------------- tables

bool CClientCharBase::parseCharLookConfig(const std::string& text) {
    // The flag is set and the maps are emptied before parsing. A bad text thus leaves empty tables
    // that count as loaded, and later lookups don't try again until releaseCharLookConfig.
    LookTables& t = tables();
    t.loaded = true;
    t.looks.clear();
    t.effectCases.clear();
    TiXmlDocument document;
    game::parseTableXml(text, document);
    TiXmlElement* root = document.RootElement();
    if (document.Error() || root == nullptr || root->ValueStr() != "root") {
        logError("[CClientCharBase::LoadCharModelConfig] %s has no root element \"root\".\r\n", kLookFile);
        return false;
    }
    // Effect cases first: looks point at them whatever the order.
    for (TiXmlElement* e = root->FirstChildElement("effectcase"); e != nullptr;
         e = e->NextSiblingElement("effectcase")) {
        CharEffectCase record;
        record.id = intAttribute(e, "id");
        record.footprint = textAttribute(e, "footprint");
        record.shadow = textAttribute(e, "shadow");
        for (int i = 0; i < 7; ++i) {
            char name[24];  // "effect_" and any int with its sign
            std::snprintf(name, sizeof name, "effect_%d", i);
            record.effects[i] = textAttribute(e, name);
            std::snprintf(name, sizeof name, "sound_%d", i);
            record.sounds[i] = intAttribute(e, name);
        }
        // When an id occurs twice the later element replaces the earlier one. At this point no
        // look has been read, so no pointer sees the change.
        t.effectCases.insert_or_assign(record.id, std::move(record));
    }
    // The id is copied out first because the record is moved into the map in the same call. Here
    // too, a repeated id keeps the last look.
    for (TiXmlElement* e = root->FirstChildElement("look"); e != nullptr; e = e->NextSiblingElement("look")) {
        CharLookInfo info = readLook(e, t.effectCases);
        const int32_t id = info.id;
        t.looks.insert_or_assign(id, std::move(info));
    }
    // Details come last because they extend looks already in the map. One that names an unknown
    // look is logged and skipped, and the rest are still read.
    for (TiXmlElement* e = root->FirstChildElement("detail"); e != nullptr; e = e->NextSiblingElement("detail")) {
        const int32_t lookId = intAttribute(e, "look");
        auto look = t.looks.find(lookId);
        if (look == t.looks.end()) {
            logInfo("[CClientCharBase::LoadCharModelConfig]Detail.look=%d.\r\n", lookId);
            continue;
        }
        readDetails(e, "hairstyle", look->second.hairStyles);
        readDetails(e, "haircolor", look->second.hairColors);
        readDetails(e, "head", look->second.heads);
    }
    return true;
}

// Reads the file once. The flag is raised before opening it, so a missing file is reported a
// single time and not on each lookup.
void CClientCharBase::loadCharLookConfig() {
    LookTables& t = tables();
    if (t.loaded) return;
    t.loaded = true;
    std::string text;
    if (!game::readTableFile(game::configFile(kLookFile).c_str(), text)) {
        logError("[CClientCharBase::LoadCharModelConfig] can't open %s.\r\n", kLookFile);
        return;
    }
    parseCharLookConfig(text);
}

// Pointers returned by getCharLookInfo and getEffectCase end here, so no character may go on using
// its lookInfo_, savedLookInfo_ or rideLookInfo_ afterwards. The next lookup reads the file again.
void CClientCharBase::releaseCharLookConfig() {
    LookTables& t = tables();
    t.loaded = false;
    t.looks.clear();
    t.effectCases.clear();
}

void CClientCharBase::setSceneView(vexel::kernel::l3Object* view) { g_sceneView = view; }

vexel::kernel::l3Object* CClientCharBase::getSceneView() { return sceneView(); }

// An unknown id falls back to look 0, so the returned id may differ from the asked one; a caller
// that cares must compare them, as loadLook does. Null means that look 0 is missing as well.
const CharLookInfo* CClientCharBase::getCharLookInfo(int32_t lookId) {
    loadCharLookConfig();
    const auto& looks = tables().looks;
    auto found = looks.find(lookId);
    if (found != looks.end()) return &found->second;
    if (lookId == 0) return nullptr;
    logInfo("Can't find char lookid = %d\r\n", lookId);
    found = looks.find(0);
    return found != looks.end() ? &found->second : nullptr;
}

// Unlike looks, an unknown effect case has no fallback and gives null.
const CharEffectCase* CClientCharBase::getEffectCase(int32_t id) {
    loadCharLookConfig();
    const auto& cases = tables().effectCases;
    auto found = cases.find(id);
    return found != cases.end() ? &found->second : nullptr;
}

// ---------------------------------------------------------------- model

bool CClientCharBase::ensureNodes() {
    // root_ stands for the whole set: the other transforms are taken to exist whenever it does.
    if (root_) return true;
    root_ = createNode<vexel::engine::Ntransform>("Ntransform");
    modelTransform_ = createNode<vexel::engine::Ntransform>("Ntransform");
    effectTransform_ = createNode<vexel::engine::Ntransform>("Ntransform");
    tagTransform_ = createNode<vexel::engine::Ntransform>("Ntransform");
    // Dropping root_ after a partial failure makes the next call create the set anew instead of
    // trusting an incomplete one.
    if (!root_ || !modelTransform_ || !effectTransform_ || !tagTransform_) {
        root_ = {};
        return false;
    }
    // Model, effects and head tags are siblings under the root. The scale of a look is set on the
    // model transform, so it does not stretch effects or tags.
    root_->addChild(modelTransform_.get());
    root_->addChild(effectTransform_.get());
    root_->addChild(tagTransform_.get());
    // Tags asked for before the nodes existed.
    for (int32_t tag = 0; tag < kHeadTags; ++tag)
        if (tagShown_[tag] != 0 && tagNodes_[tag]) tagTransform_->addChild(tagNodes_[tag].get());
    // setParentGroup may have run before there was a root; it then just stored the group, and the
    // root joins it here.
    if (parentGroup_ != nullptr && shown_ != 0) parentGroup_->addChild(root_.get());
    rebuildWorldMatrix();
    return true;
}

// The root leaves the old group before the new one is stored, so it is not left in both. A hidden
// character is not added, but the group is remembered.
void CClientCharBase::setParentGroup(vexel::engine::Group* group) {
    if (group == parentGroup_) return;
    if (root_ && parentGroup_ != nullptr) parentGroup_->removeChild(root_.get());
    parentGroup_ = group;
    if (root_ && parentGroup_ != nullptr && shown_ != 0) parentGroup_->addChild(root_.get());
}

// model_ and modelCharacter_ must change together, so models are set through here. An empty
// reference clears both, as the cast of a null pointer is null.
void CClientCharBase::setModel(const NodeRef& model) {
    model_ = model;
    modelCharacter_ = dynamic_cast<vexel::engine::ICharacter*>(model_.get());
}

// Keeps the mount and its character interface in step in the same way; the interface is null for a
// node that is no ICharacter.
void CClientCharBase::setMount(const NodeRef& mount) {
    mount_ = mount;
    mountCharacter_ = dynamic_cast<vexel::engine::ICharacter*>(mount_.get());
}

// The ids describe what plays on the current model. They have to be dropped when it is exchanged,
// or the new model could be taken to play them already.
void CClientCharBase::forgetAnimations() {
    oneShotId_ = -1;
    oneShotLength_ = -1.0f;
    cycleId_ = -1;
}

// Returns true when some model is in place, even if it is look 0 standing in for the asked one;
// false means the nodes or look 0 failed, or there is no model to show.
bool CClientCharBase::loadLook(int32_t lookId, bool shadow) {
    loadCharLookConfig();
    // Asking for the look already shown costs nothing, and the shadow argument has no effect then.
    // After a fallback lookInfo_ holds id 0, so asking for the failed look again tries it again.
    if (lookInfo_ != nullptr && lookInfo_->id == lookId && model_) return true;
    const CharLookInfo* info = getCharLookInfo(lookId);
    if (!ensureNodes()) return false;
    // The old model goes before the new one is loaded. If look 0 fails too, the character is left
    // with no model and lookInfo_ null.
    if (model_) {
        modelTransform_->removeChild(model_.get());
        setModel({});
        forgetAnimations();
    }
    // A look the table lacks came back as look 0: that is a failed load of
    // the asked look too.
    vexel::utils::AutoRef<Node> model;
    if (info != nullptr && info->id == lookId) model = loadModel(info);
    if (!model) {
        logError(kLoadFailed, lookId);
        info = getCharLookInfo(0);
        model = loadModel(info);
        if (!model) {
            logError(kLookZeroFailed);
            lookInfo_ = nullptr;
            return false;
        }
    }
    // Stores the look really loaded, so after a fallback the scale, shadow and class used by
    // finishLoad are those of look 0.
    lookInfo_ = info;
    setModel(model);
    if (auto* player = dynamic_cast<CharacterPlayer*>(model_.get())) player->setBattleState(true);
    model_->setCullDistance(-1.0f);
    model_->setReflection(1);
    modelTransform_->addChild(model_.get());
    finishLoad(shadow);
    return true;
}

// Fits the character to the model just hung in place. Both loadLook and the return from a borrowed
// look end here, so model_, lookInfo_ and borrowed_ must be final before the call.
void CClientCharBase::finishLoad(bool shadow) {
    if (!model_ || lookInfo_ == nullptr) return;
    vexel::math::mat44 scale;
    scale.setScale44(lookInfo_->scale[0], lookInfo_->scale[1], lookInfo_->scale[2]);
    modelTransform_->setLocalMatrix(scale);

    const char* modelClass = lookInfo_->modelClass();
    // The kind comes from the class text in the table. setEquipPart, setFigure and setLook rely on
    // 1 meaning a model dressed from parts, and still check the cast.
    if (std::strcmp(modelClass, "CharacterPlayer") == 0)
        modelKind_ = 1;
    else if (std::strcmp(modelClass, "CharacterKey") == 0)
        modelKind_ = 0;
    else if (std::strcmp(modelClass, "Ncharsimple") == 0)
        modelKind_ = 2;
    else
        modelKind_ = 3;
    auto* player = dynamic_cast<CharacterPlayer*>(model_.get());
    if (modelKind_ == 1 && player != nullptr) {
        // Look bytes are put on the fresh model, since it knows nothing of an earlier setLook:
        // byte 2 goes to entry 8, byte 1 to 9 and byte 3 to 10.
        if (charType_ == CHARTYPE_PLAYER || charType_ == CHARTYPE_USER) {
            player->setAppearance(8, look_[2]);
            player->setAppearance(9, look_[1]);
            player->setAppearance(10, look_[3]);
        }
        // The parts are read back from the model so that setEquipPart compares with what it wears
        // now and not with the parts of the previous model.
        for (int32_t i = 0; i < kShownParts; ++i) shownParts_[i] = player->getAppearance(kPartEntries[i]);
    }

    model_->invalidateBound(true);
    if (charType_ != CHARTYPE_NPC) {
        setAction(0, false);
        refreshBounds();
    }
    model_->updateChildren(0, 0.0f);

    // While riding, the shadow lies under the mount, so the effect case of its look decides the
    // skin.
    const CharLookInfo* shadowLook = isRiding() && rideLookInfo_ != nullptr ? rideLookInfo_ : lookInfo_;
    if (shadow && shadowLook->effectCase != nullptr && !shadowLook->effectCase->shadow.empty()) {
        // An existing shadow node is kept and just gets the new skin. Without a skin, or when no
        // shadow is wanted, the node is taken off the root and released.
        if (!shadow_) {
            shadow_ = createNode<vexel::engine::Nunderpolygon>("Nunderpolygon");
            if (shadow_) {
                shadow_->setDensity(2);
                shadow_->setCullDistance(-1.0f);
                root_->addChild(shadow_.get());
            }
        }
        if (shadow_) shadow_->setSkinPath(shadowLook->effectCase->shadow);
    } else if (shadow_) {
        root_->removeChild(shadow_.get());
        shadow_ = {};
    }

    // The box measured below may be incomplete while the model is still loading, so another
    // measurement is requested with 0.4 on its timer.
    if (!model_->isLoaded()) {
        boundRefresh_ = 1;
        boundRefreshTime_ = 0.4f;
    }
    refreshBounds();
    // A borrowed look leaves the portraits alone; they go on showing the character's own.
    if (!borrowed_) refreshPortraits();
}

// A look id other than 0 puts on a borrowed look, 0 takes it off. The result is true in either
// case, even when the load failed.
bool CClientCharBase::Cosplay(int32_t lookId, bool shadow) {
    if (lookId != 0) {
        // The own look is saved on the first borrowing only. Going from look 5 to look 9 must not
        // save 5 as the own one. savedModel_ also keeps the own model alive while it is off the
        // tree.
        if (!borrowed_) {
            borrowed_ = true;
            savedModel_ = model_;
            savedLookInfo_ = lookInfo_;
            savedCycle_ = cycleId_;
            savedValue_ = oneShotId_;
        }
        loadLook(lookId, shadow);
        return true;
    }
    // A stall keeper who drops a borrowed look goes to the stall look instead of the own one.
    // kStallLook must not be 0, or this call would repeat without end.
    if (isStallKeeper()) return Cosplay(kStallLook, true);
    if (borrowed_) {
        // Cleared before finishLoad, which refreshes the portraits only for a look that is not
        // borrowed.
        borrowed_ = false;
        if (savedModel_) {
            if (model_) modelTransform_->removeChild(model_.get());
            // The order counts: forgetAnimations resets cycleId_, so the saved cycle has to be put
            // back after it.
            forgetAnimations();
            setModel(savedModel_);
            lookInfo_ = savedLookInfo_;
            cycleId_ = savedCycle_;
            modelTransform_->addChild(model_.get());
            savedModel_ = {};
            savedLookInfo_ = nullptr;
            finishLoad(shadow);
        }
    }
    return true;
}

// Answers the own look even while another is borrowed, and 0 when there is none.
int32_t CClientCharBase::getLookId() const {
    const CharLookInfo* own = borrowed_ ? savedLookInfo_ : lookInfo_;
    return own != nullptr ? own->id : 0;
}

// Bytes are taken lowest first: a = 0x04030201 gives look_[0] = 1 up to look_[3] = 4. Three more
// come from b, whose top byte is not used.
void CClientCharBase::setLook(uint32_t a, uint32_t b) {
    for (int i = 0; i < 4; ++i) look_[i] = static_cast<uint8_t>(a >> (8 * i));
    look_[4] = static_cast<uint8_t>(b);
    look_[5] = static_cast<uint8_t>(b >> 8);
    look_[6] = static_cast<uint8_t>(b >> 16);
    // The head shows the hair style, unless the second suit shows an item
    // on the head; a model not dressed from parts has no head part.
    if (dressedFromParts()) resetPart(0, true);
    // Only a player model has a hair style; the other kinds skip a cast
    // that could only fail.
    if (auto* player = modelKind_ == 1 ? dynamic_cast<CharacterPlayer*>(model_.get()) : nullptr)
        player->setAppearance(CharacterPlayer::kToufa, look_[1]);
}

// False means that the model is not dressed from parts or the part is out of range. Part 11 is the
// riding mount and is handled before the model is looked at, so it works for other model kinds
// too.
bool CClientCharBase::setEquipPart(int32_t part, int32_t modelId, bool effect) {
    // The model on show is not the own one while a look is borrowed, so it is not dressed; the
    // call still counts as done.
    if (borrowed_) return true;
    if (part == 11) {
        // Read before setPetRide overwrites it. The effect plays for a change to another mount,
        // not for the same mount again or for getting off (0).
        const int32_t previous = rideLookId_;
        if (setPetRide(modelId) && effect && modelId != 0 && modelId != previous && root_)
            g_EffectRes.AddEffect("zuoqi01", vexel::math::vec3(0.0f, 0.0f, 0.0f), getEffectScale(), root_.get(),
                                  nullptr);
        return true;
    }
    auto* player = modelKind_ == 1 ? dynamic_cast<CharacterPlayer*>(model_.get()) : nullptr;
    if (player == nullptr || part < 0 || part > 10) return false;
    // Parts 9 and 10 are accepted but have no entry on the model. They must leave here, as
    // shownParts_ and kPartEntries end at index 8.
    if (part == 9 || part == 10) return true;
    // Parts 0 and 1 are applied even when the item is unchanged, because what they show also
    // depends on the display options. A negative stored value never counts as a match.
    if (shownParts_[part] >= 0 && shownParts_[part] == modelId && part != 0 && part != 1) return true;
    // Remembers the item itself, not what is displayed, so applyHeadPart can bring it back when an
    // option changes.
    shownParts_[part] = modelId;
    int32_t entry = modelId;
    // World and battle characters show the head and face parts as the own
    // player's display options say: the hair style instead of a helm, no
    // face part.
    uint32_t options = 0;
    if (sceneKind_ <= 1 && (part == 0 || part == 1)) options = CDlgEquip::displayOptions();
    // With item 500 and bit 0x800 clear, shownParts_[0] becomes 500 while the model gets look_[0];
    // with the bit set it gets 500. Item 0 gives look_[0] either way.
    if (sceneKind_ <= 1 && part == 0 && ((options & 0x800) == 0 || modelId == 0)) entry = look_[0];
    if (sceneKind_ <= 1 && part == 1 && (options & 0x1000) == 0) entry = 0;
    player->setAppearance(kPartEntries[part], entry);
    if (part == 7) weaponModels_[0] = modelId;
    if (part == 8) weaponModels_[1] = modelId;
    model_->invalidateBound(true);
    if (part <= 2) refreshPortraits();
    return true;
}

// Applies a changed display option to part 0 or 1 from the remembered item, without altering
// shownParts_. Other values and models that are no CharacterPlayer are ignored.
void CClientCharBase::applyHeadPart(int32_t which) {
    if (which != 0 && which != 1) return;
    auto* player = dynamic_cast<CharacterPlayer*>(model_.get());
    if (player == nullptr) return;
    const uint32_t shown = CDlgEquip::displayOptions();
    if (which == 0)
        player->setAppearance(1, (shown & 0x800) != 0 && shownParts_[0] != 0 ? shownParts_[0] : look_[0]);
    else
        player->setAppearance(2, (shown & 0x1000) != 0 ? shownParts_[1] : 0);
}

// Values outside 0 to 6 are dropped. figure_ changes only once a player model is there to take it,
// so a call made too early doesn't block the same value later.
void CClientCharBase::setFigure(int32_t value) {
    if (value < 0 || value > 6 || value == figure_ || modelKind_ != 1) return;
    auto* player = dynamic_cast<CharacterPlayer*>(model_.get());
    if (player == nullptr) return;
    figure_ = value;
    player->setAppearance(0, value);
    refreshPortraits();
}

void CClientCharBase::refreshBounds() {
    if (!modelTransform_) return;
    vexel::engine::Box box;
    // When riding, the model hangs on a bone of the mount, so the mount is measured. The update
    // with zero time brings its children up to date first without advancing the animation.
    if (isRiding()) {
        mount_->updateChildren(0, 0.0f);
        box = mount_->getLocalBound();
    } else {
        box = modelTransform_->getLocalBound();
    }
    // Layout used throughout: bounds_[0..2] is the centre, bounds_[3..5] the half extents.
    for (int i = 0; i < 3; ++i) {
        bounds_[i] = box.centre[i];
        bounds_[3 + i] = box.halfExtent[i];
    }
    // The top of the box: centre 0.9 and half extent 1.0 give height 1.9. The effect node is then
    // lifted to 0.95 and the tags to 1.9.
    height_ = bounds_[1] + bounds_[4];
    if (shadow_) {
        // The extents are halves, so 1.6 times one is 0.8 of the full size: a half width of 0.5
        // gives a shadow 0.8 wide under a body 1.0 wide.
        shadow_->setWidth(1.6f * bounds_[3]);
        shadow_->setHeight(1.6f * bounds_[5]);
    }
    // Unchanged places are not written again: each write dirties the
    // node's subtree. A lift's inverse is the lift back down, no general
    // inversion.
    const auto lift = [](vexel::engine::Ntransform& node, float y) {
        vexel::math::mat44 m;
        m.MakeTranslation(0.0f, y, 0.0f);
        if (node.getLocalMatrix().equals44(m)) return;
        vexel::math::mat44 inverse;
        inverse.MakeTranslation(0.0f, -y, 0.0f);
        node.setMatrixAndInverse(m, inverse);
    };
    lift(*effectTransform_, height_ / 2.0f);
    lift(*tagTransform_, height_);
}

// Picking with a ray: the world's cursor ray against the bound box of the
// model, placed in the world by the root transform.
bool CClientCharBase::hitTest(const vec3& origin, const vec3& direction, float length, float& distance) const {
    // Written as a negated comparison so that a NaN length is refused along with zero and negative
    // ones. The box test below does the same and refuses a box with no extent on any axis.
    if (!isShown() || !(length > 0.0f)) return false;
    const float* box = bounds_;
    if (!(box[3] > 0.0f) && !(box[4] > 0.0f) && !(box[5] > 0.0f)) return false;
    mat44 world;
    GetTransform()->getWorldMatrix(world, nullptr);
    mat44 toLocal = world;
    if (!toLocal.invertFull44()) return false;
    // The segment in the root's space; a point's fraction along it is the
    // same in both spaces, the transform being affine.
    const vec3 end(origin[0] + direction[0] * length, origin[1] + direction[1] * length,
                   origin[2] + direction[2] * length);
    const vec3 from = toLocal.transformPoint44(origin);
    const vec3 to = toLocal.transformPoint44(end);
    // Fractions of the segment that lie inside all axes handled so far; starting with 0 to 1 keeps
    // hits behind the origin or past the end out.
    float enter = 0.0f, leave = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float low = box[axis] - box[3 + axis], high = box[axis] + box[3 + axis];
        const float start = from[axis], along = to[axis] - from[axis];
        // A segment parallel to this pair of faces would divide by about zero. It misses if it
        // starts outside them, and otherwise the axis sets no limit.
        if (std::fabs(along) < 1e-12f) {
            if (start < low || start > high) return false;
            continue;
        }
        // Example: from -4 to 6 along an axis with faces at -1 and 1 gives 0.3 and 0.5. The swap
        // handles a segment running the other way.
        float t1 = (low - start) / along, t2 = (high - start) / along;
        if (t1 > t2) std::swap(t1, t2);
        enter = std::max(enter, t1);
        leave = std::min(leave, t2);
        if (enter > leave) return false;
    }
    // With length 10 and an entry at 0.3 the distance is 3. An origin inside the box gives 0. The
    // value is left untouched on a miss.
    distance = enter * length;
    return true;
}


// Two thirds of the summed half extents: 0.5 on each axis gives about 1.0. A box not yet measured
// would give 0 and make effects vanish, so 1 is used instead.
float CClientCharBase::getEffectScale() const {
    const float scale = (bounds_[3] + bounds_[4] + bounds_[5]) * 0.6667f;
    return scale < 0.0001f ? 1.0f : scale;
}

// While riding, the model transform sits below the mount, so the mount's subtree covers both. Null
// is possible before ensureNodes has run.
Node* CClientCharBase::getAnimNode() const {
    return isRiding() ? mount_.get() : static_cast<Node*>(modelTransform_.get());
}

void CClientCharBase::addRenderCallback(vexel::engine::RenderCallback* callback) {
    if (Node* node = getAnimNode()) node->addRenderCallback(callback);
}

void CClientCharBase::removeRenderCallback(vexel::engine::RenderCallback* callback) {
    if (model_) model_->removeRenderCallback(callback);
    if (mount_) mount_->removeRenderCallback(callback);
}

// The user's change refreshes the own portrait and the team dialog, if they exist. Another
// player's matters only when that player is in the user's team.
void CClientCharBase::refreshPortraits() {
    if (sceneKind_ > 1) return;
    if (charType_ == CHARTYPE_USER) {
        CDlgPortraitUser::refreshIfCreated();
        if (team_ != nullptr && CDlgTeam::IsCreated()) CDlgTeam::GetInstance()->refresh();
    } else if (charType_ == CHARTYPE_PLAYER && team_ != nullptr) {
        if (CClientTeam::userTeam() != team_) return;
        game::teams::refreshPartyView();
    }
}

// ---------------------------------------------------------------- riding

void CClientCharBase::attachModelToMount() {
    // The model transform leaves the root before it is hung on the bone, so it does not have two
    // parents.
    root_->removeChild(modelTransform_.get());
    root_->addChild(mount_.get());
    if (auto* mount = dynamic_cast<vexel::engine::Character*>(mount_.get()))
        mount->attachToBone("mount", modelTransform_.get(), nullptr);
}

void CClientCharBase::detachModelFromMount() {
    // Reverses attachModelToMount: the bone lets go first, then the root takes the model transform
    // back. mount_ must still be set here.
    if (auto* mount = dynamic_cast<vexel::engine::Character*>(mount_.get()))
        mount->attachToBone("mount", nullptr, nullptr);
    root_->removeChild(mount_.get());
    root_->addChild(modelTransform_.get());
}

bool CClientCharBase::setPetRide(int32_t lookId) {
    if (mount_ && lookId == rideLookId_) return true;
    // The id is stored before loading and stays after a failure. As mount_ is then empty, the
    // check above does not match and the same id can be tried again.
    rideLookId_ = lookId;
    removeMount();
    if (lookId == 0) return true;
    const CharLookInfo* info = getCharLookInfo(lookId);
    if (info == nullptr) {
        logError("Can't find look(%d) as PetRide.\r\n", lookId);
        return false;
    }
    if (std::strcmp(info->modelClass(), "Ncharsimple") != 0) {
        logError("look(%d) can't be used as PetRide. Choose a Ncharsimple node as PetRide.\r\n", lookId);
        return false;
    }
    vexel::utils::AutoRef<Node> mount = loadModel(info);
    if (!mount) return false;
    rideLookInfo_ = info;
    setMount(mount);
    mount_->setCullDistance(-1.0f);
    // A character not mounted just keeps the loaded mount ready; MountPetRide attaches it later.
    if (mounted_ != 0 && ensureNodes()) {
        attachModelToMount();
        if (vexel::engine::ICharacter* character = mountCharacter()) {
            character->doCycle(0, 1.0f, 0.0f);
            mountCycle_ = 0;
        }
        mount_->updateChildren(0, 0.0f);
        mountAction_ = -1;
        restartAction();
        refreshBounds();
    }
    return true;
}

void CClientCharBase::MountPetRide(bool mounted) {
    const uint8_t value = mounted ? 1 : 0;
    if (value == mounted_) return;
    // The state is kept even without a mount or nodes, so a mount set afterwards by setPetRide is
    // attached at once.
    mounted_ = value;
    if (!root_ || !mount_) return;
    if (mounted)
        attachModelToMount();
    else
        detachModelFromMount();
    restartAction();
    refreshBounds();
}

void CClientCharBase::removeMount() {
    if (!mount_) return;
    // Detaching uses mount_, so it has to come before the reference is cleared. Otherwise the
    // model transform would be left off the root.
    if (mounted_ != 0 && root_) detachModelFromMount();
    setMount({});
    rideLookInfo_ = nullptr;
    mountCycle_ = -1;
    mountAction_ = -1;
    // The character's action and box were those of a rider; both are renewed now that the mount is
    // gone.
    restartAction();
    refreshBounds();
}
