/*
 * Keeps the process-wide table of equipment looks and dresses scene holders with them. parse()
 * turns each entry of the XML file into a record that owns a copy of its element, and that copy is
 * the blueprint from which loadWeapon() and loadShoulder() later have the scene loader build a
 * model. getInstance() requests the table on first use and holds one reference to it, which
 * releaseInstance() gives back. The getters test ensureLoaded() themselves, so they can be called
 * while the file is still loading: weapons and shoulders then get a default look, the other kinds
 * null.
 */
#include "engine/animation/EquipLook.h"

#include <tinyxml.h>

#include <cstring>

#include "engine/scene/files/NumberText.h"
#include "engine/animation/ResourceBytes.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/files/SceneIO.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/runtime/XmlText.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Log.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/objects/Value.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

namespace {

// The effect node class, built by a later library: known here by name only.
constexpr const char* kParticleClass = "Nparticlesys";

// "%f,%f,%f": the components that do not parse keep their values.
void readFloatTriple(const char* text, kernel::vec3& out) { scanFloatList(text, out.m, 3); }

// "%d" of an attribute when present and a number.
bool readInt(const TiXmlElement* element, const char* name, int32_t& out) {
    int value = 0;
    // On failure out is left alone, so callers set their default before the call and may ignore
    // the result.
    if (element->QueryIntAttribute(name, &value) != TIXML_SUCCESS) return false;
    out = value;
    return true;
}

// The copy takes the attributes and child elements along. It is needed because the parsed document
// is a local of parse() and destroys its own elements on return.
std::unique_ptr<TiXmlElement> copyOf(const TiXmlElement* element) { return std::make_unique<TiXmlElement>(*element); }

// The process-wide table. A plain pointer holding one reference: the
// kernel's teardown releases every live resource itself, so nothing here
// may release it again after that.
EquipLook* g_instance = nullptr;

bool isParticleSystem(const Node* node) {
    const char* name = node != nullptr ? node->getClassName() : nullptr;
    // The class is compared by name because its type is not available here to cast to. A null node
    // or a null name gives false, so callers can pass a child without testing it.
    return name != nullptr && std::strcmp(name, kParticleClass) == 0;
}

// A node of the class, held; null (logged, an object of another kind
// discarded) when the factory cannot make one.
template <class T>
utils::AutoRef<T> createNode(const char* className) {
    kernel::l3Object* object = kernel::l3Kernel_CreateObject(className);
    utils::AutoRef<T> node(object);
    if (!node) {
        // The holder is null also when an object was made but is not a T. Nothing refers to that
        // object then, so it has to be disposed of here.
        discardUnreferenced(object);
        kernel::logError("[EquipLook::loadWeapon]: can't create a <%s> node.\r\n", className);
    }
    return node;
}

// Sets a three-float attribute through the class's reflection; the emitter
// class comes from a later library.
void setVec3Attribute(Node* node, const char* name, const kernel::vec3& value) {
    kernel::AttribAccessorBase* accessor = kernel::l3Kernel_GetClassAttribute(node->getClassName(), name);
    kernel::Value v(value);
    // The accessor is tested first, so the set call is not reached without one. Either failure is
    // logged and the caller goes on with its other attributes.
    if (accessor == nullptr || !kernel::l3Kernel_SetAttribute(node, accessor, v))
        kernel::logError("[EquipLook::loadWeapon]: <%s> has no attribute %s.\r\n", node->getClassName(), name);
}

// Builds the model of an entry element (its child "node" elements too);
// held, or null (the scene loader has logged why).
utils::AutoRef<Node> buildModel(kernel::l3Object* context, TiXmlElement* element) {
    Node* node = SceneIO::getInstance().loadTree(context, element, nullptr, nullptr);
    utils::AutoRef<Node> model(node);
    if (model) model->setCullDistance(-1.0f);
    return model;
}

}  // namespace

// ---- Looks ----

EffectInfo::EffectInfo() : node(std::make_unique<TiXmlElement>("Node")) {}
// Destroying or moving into a unique_ptr needs the complete element type, which tinyxml.h provides
// in this file; that is why these defaulted members are defined here.
EffectInfo::~EffectInfo() = default;
EffectInfo::EffectInfo(EffectInfo&&) noexcept = default;
EffectInfo& EffectInfo::operator=(EffectInfo&&) noexcept = default;

// A new record owns an empty element, so the node of a default look is not null. A record that was
// moved from has lost its element and must not be used to build a model.
EquipLook::AttachmentInfo::AttachmentInfo() : node(std::make_unique<TiXmlElement>("node")) {}
EquipLook::AttachmentInfo::~AttachmentInfo() = default;
EquipLook::AttachmentInfo::AttachmentInfo(AttachmentInfo&&) noexcept = default;
EquipLook::AttachmentInfo& EquipLook::AttachmentInfo::operator=(AttachmentInfo&&) noexcept = default;

void EquipLook::AttachmentInfo::read(const TiXmlElement* element) {
    readInt(element, "id", id);
    readFloatTriple(element->Attribute("effpos"), effectPosition);
    readFloatTriple(element->Attribute("effsize"), effectSize);
    // The whole entry is kept, not just the fields read above, because buildModel() hands it to
    // the scene loader as the description of the model.
    node = copyOf(element);
}

void EquipLook::WeaponInfo::read(const TiXmlElement* element) {
    readInt(element, "actiongroup", actionGroup);
    // Presence alone decides here, so packonback="0" also sets the flag. The "cuthair" of a helm
    // differs: there the value has to be a number other than 0.
    if (element->Attribute("packonback") != nullptr) packOnBack = true;
    AttachmentInfo::read(element);
}

void EquipLook::HelmInfo::read(const TiXmlElement* element) {
    int32_t cut = 0;
    // readInt() runs before cut is compared, so the comparison sees the value just read. A missing
    // attribute or one that is no number gives false.
    cutHair = readInt(element, "cuthair", cut) && cut != 0;
    AttachmentInfo::read(element);
}

// A shoulder look has two elements: the inherited node serves the right side and leftNode the
// left.
EquipLook::ShoulderInfo::ShoulderInfo() : leftNode(std::make_unique<TiXmlElement>("node")) {}
EquipLook::ShoulderInfo::~ShoulderInfo() = default;
EquipLook::ShoulderInfo::ShoulderInfo(ShoulderInfo&&) noexcept = default;
EquipLook::ShoulderInfo& EquipLook::ShoulderInfo::operator=(ShoulderInfo&&) noexcept = default;

// ---- The table ----

EquipLook::EquipLook() = default;
EquipLook::~EquipLook() = default;

bool EquipLook::read() {
    return readWholeFile(*this, [this](const char* data, uint32_t size, std::string* error) {
        return parse(data, size, error);
    });
}

// A failed load counts as not loaded. The getters then keep to their fallbacks, and
// CoreCharacterPlayer::ensureLoaded(), which asks this method, stays false.
bool EquipLook::ensureLoaded() { return l3Resource::ensureLoaded() && !isLoadFailed(); }

bool EquipLook::parse(const char* data, uint32_t size, std::string* error) {
    TiXmlDocument document;
    kernel::parseXmlText(document, data != nullptr ? data : "", data != nullptr ? size : 0);
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) {
        if (error) *error = "[EquipLook::loadFromSource]/data/config/equiplook.xml doest have root element.\r\n";
        return false;
    }
    for (const TiXmlElement* e = root->FirstChildElement("weapon"); e != nullptr; e = e->NextSiblingElement("weapon")) {
        WeaponInfo info;
        info.read(e);
        // A later weapon with the same id replaces the earlier one as a whole. Offhands, helms and
        // effects follow the same rule.
        weapons_[info.id] = std::move(info);
    }
    for (const TiXmlElement* e = root->FirstChildElement("offhand"); e != nullptr;
         e = e->NextSiblingElement("offhand")) {
        AttachmentInfo info;
        info.read(e);
        offhands_[info.id] = std::move(info);
    }
    for (const TiXmlElement* e = root->FirstChildElement("helm"); e != nullptr; e = e->NextSiblingElement("helm")) {
        HelmInfo info;
        info.read(e);
        helms_[info.id] = std::move(info);
    }
    for (const TiXmlElement* e = root->FirstChildElement("shoulder"); e != nullptr;
         e = e->NextSiblingElement("shoulder")) {
        int32_t id = 0;
        int32_t left = 0;
        readInt(e, "id", id);
        readInt(e, "left", left);
        // Shoulders are merged and not replaced, because the two sides come as separate elements
        // with one id. For id 7, an element without "left" sets the right side and another with
        // left="1" adds the left side to the same record.
        ShoulderInfo& info = shoulders_[id];
        info.id = id;
        if (left != 0) {
            info.hasLeft = true;
            info.leftNode = copyOf(e);
        } else {
            info.hasRight = true;
            info.node = copyOf(e);
        }
    }
    for (const TiXmlElement* e = root->FirstChildElement("effect"); e != nullptr; e = e->NextSiblingElement("effect")) {
        EffectInfo info;
        readInt(e, "id", info.id);
        // The element is kept for loadWeapon(), which applies it to the emitter node as a set of
        // attributes.
        info.node = copyOf(e);
        effects_[info.id] = std::move(info);
    }
    return true;
}

EquipLook* EquipLook::getInstance() {
    // The teardown of a kernel may have destroyed the table behind the slot.
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    // The factory is asked about the pointer before the table is used through it. A dead table is
    // only forgotten, not released, and the code below then loads a new one.
    if (g_instance != nullptr && (factory == nullptr || !factory->isAlive(g_instance))) g_instance = nullptr;
    if (g_instance == nullptr) {
        const std::string path = Config::getInstance().configFolder + "equiplook.xml";
        kernel::l3Resource* resource = kernel::l3Kernel_LoadResource("EquipLook", path.c_str(), true, 0, false);
        // When the load gives nothing or an object of another class, the slot stays null. The
        // caller gets null, and the next call tries again.
        if (auto* table = resource != nullptr ? dynamic_cast<EquipLook*>(resource) : nullptr) {
            // This is the one reference that releaseInstance() gives back; the two have to stay
            // paired.
            table->retain();
            g_instance = table;
        }
    }
    return g_instance;
}

void EquipLook::releaseInstance() {
    EquipLook* table = g_instance;
    // The slot is emptied before the release, so that code running during the release cannot reach
    // the old table through it. A table that is no longer alive is not released a second time.
    g_instance = nullptr;
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    if (table != nullptr && factory != nullptr && factory->isAlive(table)) kernel::l3Kernel_ReleaseObject(table);
}

const EquipLook::WeaponInfo* EquipLook::getWeaponInfo(int32_t id) {
    // The result is never null, and loadWeapon() relies on that by using it untested. While the
    // table is loading the default comes back silently; only an id missing from a loaded table is
    // logged.
    if (!ensureLoaded()) return &defaultWeapon_;
    auto found = weapons_.find(id);
    if (found != weapons_.end()) return &found->second;
    kernel::logInfo("[EquipLook::WeaponInfo]: can't find weapon <%d>.\r\n", id);
    return &defaultWeapon_;
}

const EquipLook::ShoulderInfo* EquipLook::getShoulderInfo(int32_t id) {
    if (!ensureLoaded()) return &defaultShoulder_;
    auto found = shoulders_.find(id);
    if (found != shoulders_.end()) return &found->second;
    kernel::logInfo("[EquipLook::ShoulderInfo]: can't find Shoulder <%d>.\r\n", id);
    return &defaultShoulder_;
}

const EquipLook::AttachmentInfo* EquipLook::getOffhandInfo(int32_t id) {
    // Here, as for helms and effects, null covers both "not loaded yet" and "unknown id", so
    // callers have to test the result.
    if (!ensureLoaded()) return nullptr;
    auto found = offhands_.find(id);
    return found != offhands_.end() ? &found->second : nullptr;
}

const EquipLook::HelmInfo* EquipLook::getHelmInfo(int32_t id) {
    if (!ensureLoaded()) return nullptr;
    auto found = helms_.find(id);
    return found != helms_.end() ? &found->second : nullptr;
}

const EffectInfo* EquipLook::getEffectInfo(int32_t id) {
    if (!ensureLoaded()) return nullptr;
    auto found = effects_.find(id);
    return found != effects_.end() ? &found->second : nullptr;
}

const EquipLook::WeaponInfo* EquipLook::loadWeapon(kernel::l3Object* context, Group* holder, int32_t weaponId,
                                                   int32_t effectId) {
    const WeaponInfo* look = getWeaponInfo(weaponId);
    if (holder == nullptr) {
        kernel::logError("[EquipLook::loadWeapon]: no holder for the weapon <%d>.\r\n", weaponId);
        return look;
    }
    // A look with an id of 0 or below has no model, so the holder is simply emptied. That also
    // removes an effect attached to the previous weapon.
    if (look->id <= 0) {
        holder->removeAllChildren();
        return look;
    }
    // The new model is built before the holder is touched, so after a failed build the previous
    // weapon stays in place.
    utils::AutoRef<Node> model = buildModel(context, look->node.get());
    if (!model) {
        kernel::logError("[EquipLook::loadWeapon]: Load the weapon <%d> (lookId=%d) failed.\r\n", weaponId, look->id);
        return look;
    }

    // Held across the emptying of the holder below, which drops the
    // holder's references.
    utils::AutoRef<Ntransform> effectHolder;
    // A holder with two children has the layout this method leaves behind: the model at index 0
    // and the effect's transform at index 1. The cast gives null when the second child is of
    // another class.
    if (holder->getChildCount() == 2) effectHolder = utils::AutoRef<Ntransform>(holder->getChild(1));

    // A negative effect id asks for no effect, and an id that is not in the table is treated the
    // same way.
    const EffectInfo* effect = effectId >= 0 ? getEffectInfo(effectId) : nullptr;
    if (effect != nullptr) {
        Node* particles = nullptr;
        if (effectHolder) {
            // An emitter that is already there is reused and gets the new attributes. If the first
            // child is something else, particles stays null and only the transform is moved.
            if (isParticleSystem(effectHolder->getChild(0))) particles = effectHolder->getChild(0);
        } else {
            utils::AutoRef<Ntransform> created = createNode<Ntransform>("Ntransform");
            utils::AutoRef<Node> system = created ? createNode<Node>(kParticleClass) : utils::AutoRef<Node>();
            // Without an emitter there is nothing to show: no empty holder
            // is added.
            if (system) {
                // As a child of the transform, the emitter outlives the local reference that ends
                // with this block. That keeps the raw pointer in particles usable below, while
                // effectHolder is held.
                created->addChild(system.get());
                effectHolder = created;
                particles = system.get();
            }
        }
        if (effectHolder) {
            // The whole matrix is set so that its inverse (picking) follows.
            mat44 matrix = effectHolder->getMatrix();
            // Elements 12 to 14 are the translation. Only they change, so a position of "0,1.5,0"
            // moves the effect without touching rotation or scale.
            matrix.m[12] = look->effectPosition.m[0];
            matrix.m[13] = look->effectPosition.m[1];
            matrix.m[14] = look->effectPosition.m[2];
            effectHolder->setMatrix(matrix);
        }
        if (particles != nullptr) {
            particles->loadAttribute(effect->node.get());
            // The size comes after the attributes, so the weapon's own size overrides an emit
            // range given by the effect element. The load comes last, when both are set.
            sizeParticleEffect(particles, look->effectSize);
            particles->load(context, nullptr);
        }
    }

    holder->removeAllChildren();
    // The model has to go in first: the next call looks for the effect's transform at index 1.
    holder->addChild(model.get());
    if (effectHolder) holder->addChild(effectHolder.get());
    return look;
}

const EquipLook::ShoulderInfo* EquipLook::loadShoulder(kernel::l3Object* context, Group* leftHolder,
                                                       Group* rightHolder, int32_t shoulderId) {
    // Unlike loadWeapon(), this empties both holders before anything is looked up or built, so an
    // unknown id or a failed build leaves the shoulders bare.
    if (leftHolder != nullptr) leftHolder->removeAllChildren();
    if (rightHolder != nullptr) rightHolder->removeAllChildren();
    const ShoulderInfo* look = getShoulderInfo(shoulderId);
    if (look->id <= 0) return look;
    struct Side {
        bool present;
        TiXmlElement* element;
        Group* holder;
        const char* name;
    };
    const Side sides[2] = {{look->hasRight, look->node.get(), rightHolder, "right"},
                           {look->hasLeft, look->leftNode.get(), leftHolder, "left"}};
    for (const Side& side : sides) {
        if (!side.present) continue;
        utils::AutoRef<Node> model = buildModel(context, side.element);
        // A missing holder is reported like a failed build, and a model built for it is dropped
        // with its reference. The loop goes on, so one failed side does not cost the other.
        if (!model || side.holder == nullptr) {
            kernel::logError("[EquipLook::loadShoulder]: Load <%d> (lookId=%d) %s failed.\r\n", shoulderId, look->id,
                             side.name);
            continue;
        }
        side.holder->addChild(model.get());
    }
    return look;
}

bool sizeParticleEffect(Node* node, const kernel::vec3& size) {
    if (!isParticleSystem(node)) return false;
    const kernel::vec3& s = size;
    // The size is the full extent of a box centred on the node. A size of 2,4,6 gives a range from
    // -1,-2,-3 to 1,2,3 and a bound width of 4,8,12, twice the size.
    setVec3Attribute(node, "EmitRangeMin", kernel::vec3(-0.5f * s.m[0], -0.5f * s.m[1], -0.5f * s.m[2]));
    setVec3Attribute(node, "EmitRangeMax", kernel::vec3(0.5f * s.m[0], 0.5f * s.m[1], 0.5f * s.m[2]));
    node->setBoundWidth(kernel::vec3(2.0f * s.m[0], 2.0f * s.m[1], 2.0f * s.m[2]));
    // True means that the node is an emitter; an attribute that could not be set is only logged.
    return true;
}

void fillEquipLookEngineClasses() {
    // getInstance() passes the same name to l3Kernel_LoadResource, so the two strings have to
    // change together.
    setEngineClass<EquipLook>("EquipLook", kernel::l3Resource_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillEquipLookEngineClasses);
}  // namespace

}  // namespace vexel::engine
