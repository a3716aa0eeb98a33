// Showing and hiding a character's scene.
#include "engine/scene/Group.h"
#include "engine/scene/Ntransform.h"
#include "game/app/characters/ClientCharBase.h"

void CClientCharBase::setShow(bool shown, bool /*nameFlag*/) {
    const uint8_t flag = shown ? 1 : 0;
    if (flag != shown_) {
        shown_ = flag;
        if (root_ && parentGroup_ != nullptr) {
            if (shown)
                parentGroup_->addChild(root_.get());
            else
                parentGroup_->removeChild(root_.get());
        }
        // Floating texts are not kept for hidden characters.
        if (!shown) clearEffectTexts();
    }
    updateHeadText();
}
