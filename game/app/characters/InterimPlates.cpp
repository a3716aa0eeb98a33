// Interim forms of the plate operations until the name plates land.
#include "engine/scene/Group.h"
#include "engine/scene/Ntransform.h"
#include "game/app/characters/ClientCharBase.h"

void CClientCharBase::updateHeadText(bool) {}

void CClientCharBase::setShow(bool shown, bool) {
    const uint8_t flag = shown ? 1 : 0;
    // A repeated call stops here, so the root is not added or removed twice.
    if (flag == shown_) return;
    shown_ = flag;
    // The flag is already stored, so it holds even without a scene root or group.
    if (!root_ || parentGroup_ == nullptr) return;
    if (shown)
        parentGroup_->addChild(root_.get());
    else
        parentGroup_->removeChild(root_.get());
}

void CClientCharBase::setTag(int32_t tag, bool on) {
    // Tags outside 0 to 9 are ignored.
    if (tag >= 0 && tag < 10) tagShown_[tag] = on ? 1 : 0;
}

void CClientCharBase::refreshStallMarks() {}
