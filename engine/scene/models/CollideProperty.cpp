/*
 * Answers surface codes for collision hits: fixed ones from the terrain and water kinds, whose
 * shared instances are function-local statics callers must not delete, and a stored one from
 * polygon soups.
 */
#include "engine/scene/models/CollideProperty.h"

namespace vexel::engine {

CollideProperty::~CollideProperty() = default;

int32_t CollidePropertyTerrain::surfaceAt(const float*) { return 1; }

CollidePropertyTerrain* CollidePropertyTerrain::instance() {
    static CollidePropertyTerrain terrain;
    return &terrain;
}

int32_t CollidePropertyWater::surfaceAt(const float*) { return 9; }

CollidePropertyWater* CollidePropertyWater::instance() {
    static CollidePropertyWater water;
    return &water;
}

int32_t CollidePropertyPolygonsoup::surfaceAt(const float*) { return code_; }

}  // namespace vexel::engine
