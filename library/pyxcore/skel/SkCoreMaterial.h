#pragma once
// Shared material data: colours, shininess and texture maps by file name.
// A material built by code starts black and transparent with shininess 0;
// the loaders always set every value.
#include <cstdint>
#include <string>
#include <vector>

#include "library/pyxcore/skel/SkRefCounted.h"

class SkCoreMaterial : public RefCounted {
public:
    struct Color {
        uint8_t red = 0;
        uint8_t green = 0;
        uint8_t blue = 0;
        uint8_t alpha = 0;
    };
    struct Map {
        std::string filename;  // the texture path as written in the file
        void* userData = nullptr;
    };

    SkCoreMaterial() = default;
    ~SkCoreMaterial() override = default;

    const Color& getAmbientColor() const { return ambient_; }
    void setAmbientColor(const Color& c) { ambient_ = c; }
    const Color& getDiffuseColor() const { return diffuse_; }
    void setDiffuseColor(const Color& c) { diffuse_ = c; }
    const Color& getSpecularColor() const { return specular_; }
    void setSpecularColor(const Color& c) { specular_ = c; }
    float getShininess() const { return shininess_; }
    void setShininess(float s) { shininess_ = s; }

    std::vector<Map>& mapList() { return maps_; }
    const std::vector<Map>& mapList() const { return maps_; }
    int32_t mapCount() const { return static_cast<int32_t>(maps_.size()); }
    // Resizes the map list (new maps: empty name, null user data); true.
    bool reserve(int32_t mapCount);
    // False for an id out of range.
    bool setMap(int32_t mapId, const Map& map);
    bool setMapData(int32_t mapId, void* data);
    // Error 2 and an empty name / null for an id out of range.
    std::string mapFilename(int32_t mapId) const;
    void* mapData(int32_t mapId) const;

    void* getUserData() const { return userData_; }
    void setUserData(void* data) { userData_ = data; }
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const std::string& getFilename() const { return filename_; }
    void setFilename(const std::string& filename) { filename_ = filename; }

private:
    Color ambient_;
    Color diffuse_;
    Color specular_;
    float shininess_ = 0.0f;
    std::vector<Map> maps_;
    void* userData_ = nullptr;
    std::string name_;
    std::string filename_;
};
