/*
 * Keeps one shared set of dialog slots, built on first use.
 */
#include "game/app/PetSeams.h"

namespace game {

PetSeams& petSeams() {
    static PetSeams seams;
    return seams;
}

}  // namespace game
