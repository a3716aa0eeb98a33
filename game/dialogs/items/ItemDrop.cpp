#include "game/dialogs/items/ItemDrop.h"

#include <array>
#include <cstddef>

namespace game::items {
namespace {

struct DropTable {
    std::array<ItemPlaceClassifier, kPlaceKindCount> places{};
    std::array<std::array<ItemDropAction, kPlaceKindCount>, kPlaceKindCount> rows{};
};

DropTable& table() {
    static DropTable t;
    return t;
}

bool validKind(int32_t kind) { return kind >= 0 && kind < kPlaceKindCount; }

}  // namespace

void registerItemPlace(int32_t kind, ItemPlaceClassifier classify) {
    if (validKind(kind)) table().places[std::size_t(kind)] = classify;
}

void registerItemDropRow(int32_t target, int32_t source, ItemDropAction action) {
    if (validKind(target) && validKind(source)) table().rows[std::size_t(target)][std::size_t(source)] = action;
}

ItemPlaceClassifier itemPlaceClassifier(int32_t kind) {
    return validKind(kind) ? table().places[std::size_t(kind)] : nullptr;
}

ItemDropAction itemDropRow(int32_t target, int32_t source) {
    return validKind(target) && validKind(source) ? table().rows[std::size_t(target)][std::size_t(source)] : nullptr;
}

int32_t unlistedDropAnswer(int32_t target) {
    switch (target) {
        case kPlaceInventory:
        case kPlaceBank:
        case kPlaceSalePacket:
        case kPlaceStallItem:
        case kPlaceStallPet:
            return 2;
        default:
            return 0;
    }
}

bool classifyItemPlace(const vexel::engine::Widget* widget, int32_t index, ItemPlace& out) {
    if (widget == nullptr) return false;
    for (const int32_t kind : kPlaceOrder) {
        const ItemPlaceClassifier classify = table().places[std::size_t(kind)];
        int32_t slot = -1;
        if (classify != nullptr && classify(kind, widget, index, slot)) {
            out.kind = kind;
            out.slot = slot;
            return true;
        }
    }
    return false;
}

}  // namespace game::items
