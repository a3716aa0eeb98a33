#pragma once
// The vertex- and index-buffer managers the device holds one of each: they
// create arrays, each in a buffer of its own sized for it (shadow arrays
// share their source's buffer), keep the set of live arrays and own arrays
// and buffers until the arrays are freed. Main thread only.
#include <cstdint>
#include <set>

#include "glrender/device/VertexArray.h"
#include "glrender/device/VertexBuffer.h"

namespace vexel::glrender {

class IVBManager {
public:
    virtual ~IVBManager();
    // usage 0 static, 1 dynamic, 2 memory; a format of 0 is a raw array of
    // count bytes. Null (logged) when the buffer cannot be made.
    virtual IVertexArray* AllocVertexArray(uint32_t format, int32_t usage, int32_t count);
    // A second view of the source's region with another format of the same
    // stride, linked after the source; null for a null source or another
    // stride.
    virtual IVertexArray* AllocShadowVertexArray(uint32_t format, IVertexArray* source);
    virtual void FreeVertexArray(IVertexArray* array);
    // Frees every array, then unbinds the buffer-object target when buffer
    // objects are available.
    void FreeAll();
    // Writes the live-array count to the debug trace, which has no output.
    void Report() const {}
    size_t GetArrayCount() const { return arrays_.size(); }

protected:
    // Whether this manager makes a buffer object for the usage.
    virtual bool usesBufferObject(int32_t usage) const;
    virtual const char* kindName() const { return "IVBManager"; }

private:
    std::set<IVertexArray*> arrays_;
};

// The manager of a device with buffer objects: every array gets one.
class IVBManagerVBO : public IVBManager {
protected:
    bool usesBufferObject(int32_t) const override { return true; }
    const char* kindName() const override { return "IVBManagerVBO"; }
};

// Buffer objects only where the usage allows and the extension exists.
class IVBManagerDEFAULT : public IVBManager {};

class IIBManager {
public:
    virtual ~IIBManager();
    virtual IIndexArray* AllocIndexArray(int32_t usage, int32_t count);
    virtual void FreeIndexArray(IIndexArray* array);
    void FreeAll();
    void Report() const {}
    size_t GetArrayCount() const { return arrays_.size(); }

protected:
    virtual bool usesBufferObject(int32_t usage) const;

private:
    std::set<IIndexArray*> arrays_;
};

class IIBManagerVBO : public IIBManager {
protected:
    bool usesBufferObject(int32_t) const override { return true; }
};

class IIBManagerDEFAULT : public IIBManager {};

}  // namespace vexel::glrender
