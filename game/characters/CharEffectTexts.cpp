// Floating texts: short-lived numbers and words rising from a character
// (damage, experience, gold). One list serves every character; each entry
// lives 1.2 s and moves along the path of its kind.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/graph/Group.h"
#include "game/app/CreateAs.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"

using vexel::engine::Ntextsegment;

namespace {

constexpr float kLifetime = 1.2f;

struct EffectText {
    vexel::utils::AutoRef<Ntextsegment> node;
    vexel::engine::Group* root = nullptr;
    uint32_t serial = 0;
    float age = 0.0f;
    int32_t x0 = 0, y0 = 0;  // start
    int32_t w = 0, h = 0;    // text size
    int32_t kind = 0;
    float scale = 1.0f;
    int32_t x = 0, y = 0;
};

std::vector<EffectText>& texts() {
    static std::vector<EffectText> list;
    return list;
}

void detach(EffectText& entry) {
    if (entry.node && entry.root != nullptr) entry.root->removeChild(entry.node.get());
    entry.node = {};
}

// Scale and top-left corner of a text of a kind at its age.
void place(EffectText& e) {
    const float age = e.age, w = static_cast<float>(e.w), h = static_cast<float>(e.h);
    const float x0 = static_cast<float>(e.x0), y0 = static_cast<float>(e.y0);
    float s = 1.0f, x = 0.0f, y = 0.0f;
    if (e.kind == 1) {
        if (age <= 0.7f) {
            // Swells to three times its size, holds, shrinks back.
            s = age < 0.15f ? age * 2.0f / 0.15f + 1.0f : age <= 0.55f ? 3.0f : (0.7f - age) * 2.0f / 0.15f + 1.0f;
            x = x0 - s * w / 2.0f;
            y = y0 - s * h / 2.0f;
        } else {
            // Then falls away to the side.
            const float t = age - 0.7f;
            x = x0 + 200.0f * t - w / 2.0f;
            y = y0 - 1000.0f * t + 2000.0f * t * t - h / 2.0f;
        }
    } else if (e.kind == 2) {
        // Grows in place for 0.2 s, then arcs off while shrinking.
        const float t = age > 0.2f ? age - 0.2f : 0.0f;
        s = age > 0.2f ? std::max(1.0f, (1.0f - t) * 4.0f) : age * 4.0f / 0.2f;
        x = x0 + 150.0f * t - s * w / 2.0f;
        y = y0 - 800.0f * t + 900.0f * t * t - s * h / 2.0f;
    } else {
        x = x0 - w / 2.0f;
        y = y0 - h / 2.0f - 150.0f * age;
    }
    e.scale = s;
    e.x = static_cast<int32_t>(x);
    e.y = static_cast<int32_t>(y);
    if (e.node) {
        e.node->setScale(s);
        e.node->setPosition(e.x, e.y);
    }
}

}  // namespace

void CClientCharBase::addEffectText(const char* text, uint32_t colour, int32_t kind) {
    vexel::utils::AutoRef<Ntextsegment> node = createAs<Ntextsegment>("Ntextsegment");
    if (!node) return;
    node->setFont("effecttext");
    node->setColor(static_cast<float>((colour >> 16) & 0xff) / 255.0f, static_cast<float>((colour >> 8) & 0xff) / 255.0f,
                   static_cast<float>(colour & 0xff) / 255.0f, 1.0f);
    node->setText(text != nullptr ? text : "");
    node->setDepth(0.0f);
    vexel::engine::Group* root = plateHudRoot();
    if (root != nullptr) root->addChild(node.get());

    EffectText entry;
    entry.node = node;
    entry.root = root;
    entry.serial = serial_;
    entry.kind = kind;
    node->getTextExtent(nullptr, nullptr, &entry.w, &entry.h);
    entry.x0 = (headX_ + footX_) / 2 - entry.w / 2;
    entry.y0 = (headY_ + footY_) / 2 - entry.h / 2;
    std::vector<EffectText>& list = texts();
    // A text of the same character still lower on the screen sets the
    // start; then the character's texts are pushed apart upward, newest
    // at the bottom, so that none covers another.
    for (const EffectText& other : list)
        if (other.serial == serial_ && other.y0 > entry.y0) entry.y0 = other.y0;
    int32_t top = entry.y0;
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        if (it->serial != serial_) continue;
        if (it->y0 + it->h > top) it->y0 = top - it->h;
        top = it->y0;
    }
    place(entry);
    list.push_back(std::move(entry));
}

void CClientCharBase::clearEffectTexts() {
    for (EffectText& entry : texts()) detach(entry);
    texts().clear();
}

void CClientCharBase::updateEffectTexts(float dt) {
    std::vector<EffectText>& list = texts();
    for (EffectText& entry : list) {
        entry.age += dt;
        if (entry.age > kLifetime)
            detach(entry);
        else
            place(entry);
    }
    list.erase(std::remove_if(list.begin(), list.end(), [](const EffectText& e) { return e.age > kLifetime; }),
               list.end());
}

std::vector<CClientCharBase::EffectTextState> CClientCharBase::effectTexts() {
    std::vector<EffectTextState> out;
    for (const EffectText& e : texts()) out.push_back({e.serial, e.age, e.x0, e.y0, e.w, e.h, e.x, e.y, e.scale});
    return out;
}

