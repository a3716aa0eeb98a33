#pragma once
// ID3D9Object: the device events every Direct3D 9 resource of the render
// device answers, so that each drops and recreates its Direct3D object in
// the right pool. Pool kinds: 0 managed (OnCreate / OnDestroy), 1 default
// (OnReset / OnLost), 2 system memory (OnAlloc / OnFree). The creating
// events return 0 for success or nothing to do, else 1 or a negative
// Direct3D error.
#include <cstdint>

namespace vexel::glrender {

enum D3D9PoolKind : int32_t { POOLKIND_MANAGED = 0, POOLKIND_DEFAULT = 1, POOLKIND_SYSTEMMEM = 2 };

class ID3D9Object {
public:
    virtual ~ID3D9Object() = default;
    virtual void OnLost() = 0;
    virtual void OnDestroy() = 0;
    virtual void OnFree() = 0;
    virtual int32_t OnReset() = 0;
    virtual int32_t OnCreate() = 0;
    virtual int32_t OnAlloc() = 0;
};

}  // namespace vexel::glrender
