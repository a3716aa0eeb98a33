#pragma once
// IDrawableGroups: what a static model resource shows of its drawing groups
// to libraries that only load it by class name (the portal sectors take the
// first group's render data as their collision mesh). The model resource
// implements it beside its resource base; callers reach it with
// dynamic_cast from the resource the loader hands back. The render data
// stays owned by the model and lives as long as the model does.
#include <cstdint>

namespace vexel::engine {

class RenderDatas;

class IDrawableGroups {
public:
    virtual int32_t getGroupCount() const = 0;
    // Null when the index is out of range.
    virtual RenderDatas* getGroupRenderDatas(int32_t index) const = 0;

protected:
    ~IDrawableGroups() = default;
};

}  // namespace vexel::engine
