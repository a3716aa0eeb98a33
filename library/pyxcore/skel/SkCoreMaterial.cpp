/*
 * Keeps a material's list of texture maps and reads single entries back by id. The setters only
 * overwrite existing slots, so reserve has to size the list first.
 */
#include "library/pyxcore/skel/SkCoreMaterial.h"

#include <algorithm>

#include "library/pyxcore/skel/SkError.h"

bool SkCoreMaterial::reserve(int32_t mapCount) {
    maps_.resize(static_cast<size_t>(std::max(mapCount, 0)));
    return true;
}

bool SkCoreMaterial::setMap(int32_t mapId, const Map& map) {
    if (mapId < 0 || mapId >= mapCount()) return false;
    // Replaces the user data along with the name, so setMapData has to follow setMap for its
    // pointer to stay.
    maps_[mapId] = map;
    return true;
}

bool SkCoreMaterial::setMapData(int32_t mapId, void* data) {
    if (mapId < 0 || mapId >= mapCount()) return false;
    maps_[mapId].userData = data;
    return true;
}

std::string SkCoreMaterial::mapFilename(int32_t mapId) const {
    if (mapId < 0 || mapId >= mapCount()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return {};
    }
    return maps_[mapId].filename;
}

void* SkCoreMaterial::mapData(int32_t mapId) const {
    if (mapId < 0 || mapId >= mapCount()) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return nullptr;
    }
    return maps_[mapId].userData;
}
