/*
 * Keeps one pooled render data per skin slot of a character and pushes those that have a material
 * to the render queue. Attaching a mesh files each part under its material thread id, which also
 * serves as the index into the character's skin slots; detaching walks the same parts and takes
 * them out. Each render call first turns changed slots into materials, then queues. Entries stay
 * in the shared map until destruction, even when their submeshes are gone.
 */
#include "engine/animation/CharacterRender.h"

#include "engine/animation/CharRenderDatas.h"
#include "engine/animation/Character.h"
#include "engine/animation/CoreCharacter.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/texture/ITexture.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkCoreMesh.h"

namespace vexel::engine {

// Negative ids give null, so an error code of CoreCharacter::loadMesh passed in here ends as "no
// mesh" and the attach and detach calls do nothing.
SkCoreMesh* CharacterRender::coreMeshOf(Character* character, int32_t meshId) {
    CoreCharacter* core = character != nullptr ? character->getCore() : nullptr;
    SkCoreLibrary* coreModel = core != nullptr ? core->getCoreModel() : nullptr;
    if (coreModel == nullptr || meshId < 0 || meshId >= coreModel->coreMeshCount()) return nullptr;
    return coreModel->coreMesh(meshId);
}

CharacterRenderCommon::~CharacterRenderCommon() {
    CharacterRenderDatasPool& pool = CharacterRenderDatasPool::getInstance();
    for (auto& [slot, data] : datas_) pool.release(data);
}

void CharacterRenderCommon::invalidate() {
    for (auto& [slot, data] : datas_) data->setLodChanged();
}

void CharacterRenderCommon::meshAttached(int32_t meshId) {
    SkCoreMesh* mesh = coreMeshOf(character_, meshId);
    if (mesh == nullptr) return;
    for (int32_t i = 0; i < mesh->partCount(); ++i) {
        const int32_t slot = mesh->part(i)->coreMaterialThreadId();
        // Indexing the map inserts a null pointer for a slot seen for the first time. The next
        // line fills that same entry through the reference, which matters because the other loops
        // use the pointers unchecked.
        CharRenderDatas*& data = datas_[slot];
        if (data == nullptr) data = CharacterRenderDatasPool::getInstance().get(character_, false);
        data->addSubmesh(meshId, i);
    }
}

void CharacterRenderCommon::meshDetached(int32_t meshId) {
    SkCoreMesh* mesh = coreMeshOf(character_, meshId);
    if (mesh == nullptr) return;
    for (int32_t i = 0; i < mesh->partCount(); ++i) {
        auto found = datas_.find(mesh->part(i)->coreMaterialThreadId());
        if (found == datas_.end()) break;
        found->second->removeSubmesh(meshId, i);
    }
}

void CharacterRenderCommon::updateSkins() {
    std::vector<Character::SkinSlot>& slots = character_->getSkinSlots();
    for (auto& [index, data] : datas_) {
        if (index < 0 || static_cast<size_t>(index) >= slots.size()) continue;
        Character::SkinSlot& slot = slots[static_cast<size_t>(index)];
        if (!slot.changed) continue;
        if (slot.skin) {
            // Not loaded yet: tried again next frame.
            if (!slot.skin->ensureLoaded()) continue;
            glrender::TexMapGroup* group = slot.skin->getTexMapGroup(0);
            const char* map = group != nullptr ? group->GetLayerName(0) : nullptr;
            data->CreateSkinTexmap(map != nullptr ? map : "");
        } else if (slot.skin2) {
            // A scripted material draws as it is.
            data->setMaterial(slot.skin2.get());
        } else if (slot.texture0) {
            // The queue draws only materials: a plain texture becomes one
            // through the one-texture constructor; the texture itself stands
            // in when there is none.
            const char* name = slot.texture0->getObjectName();
            // Clearing first lets the test below tell whether CreateSkinNormal made a material; a
            // left-over one would otherwise pass for the new one.
            data->setMaterial(nullptr);
            data->CreateSkinNormal(name != nullptr ? name : "");
            if (data->getMaterial() == nullptr) data->setMaterial(slot.texture0.get());
        } else {
            // A changed slot without any source keeps its old material and its changed flag, so it
            // is looked at again on the next call.
            continue;
        }
        slot.state = 0;
        slot.changed = false;
    }
}

void CharacterRenderCommon::render(kernel::l3Object* device, RenderQueue* queue) {
    updateSkins();
    // Without a queue the call still brings the slots' materials up to date.
    if (queue == nullptr) return;
    auto* renderDevice = dynamic_cast<glrender::IRenderDevice*>(device);
    for (auto& [slot, data] : datas_) {
        if (data->getMaterial() == nullptr) continue;
        queue->push(renderDevice, 1, data, queue->cullMatrix, queue->getProjection(), character_->getRenderNode(),
                    data->getMaterial(), 1);
    }
}

}  // namespace vexel::engine
