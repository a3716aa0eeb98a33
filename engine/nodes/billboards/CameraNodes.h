#pragma once
// Transforms whose children follow the camera: Nbillboard turns them
// towards the camera (fully or about one axis), Nconstpos carries them at
// the eye, Nhud3d is a root for head-up content that is never culled and
// stays out of filtered passes. All three keep the cull context's world
// matrix of their parent while their children are culled and restore it
// afterwards.
#include "engine/scene/graph/Ntransform.h"

namespace vexel::engine {

class Nbillboard : public Ntransform {
public:
    enum Type : int32_t { kFull = 0, kAboutX = 1, kAboutY = 2, kAboutZ = 3 };

    static const char* scriptClassName() { return "Nbillboard"; }

    // The node's world position with a rotation that faces the reference
    // matrix's translation; the cached world matrix faces the origin.
    void getWorldMatrix(mat44& out, Node* relativeTo) override;
    // The context's world matrix becomes the matrix facing the camera.
    void push(RenderQueue* queue) override;

    int32_t getType() const { return type_; }
    void setType(int32_t type) { type_ = type; }

    // The rotation of the given type towards reference's translation seen
    // from position, followed by the translation to position.
    static mat44 facing(int32_t type, const mat44& reference, const vec3& position);

    class Nbillboard_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nbillboard_ScriptInterface* instance();

    private:
        Nbillboard_ScriptInterface();
    };

private:
    int32_t type_ = kFull;
};

class Nconstpos : public Ntransform {
public:
    static const char* scriptClassName() { return "Nconstpos"; }

    // The transform's world matrix without translation (content at the
    // origin, where the eye of an identity camera is).
    void getWorldMatrix(mat44& out, Node* relativeTo) override;
    // The transform's push, then the translation moved to the eye.
    void push(RenderQueue* queue) override;
};

class Nhud3d : public Ntransform {
public:
    static const char* scriptClassName() { return "Nhud3d"; }

    // Nothing under a layer mask; otherwise the children with the
    // never-outside flag, no matrix pushed by the node itself.
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    void getWorldMatrix(mat44& out, Node* relativeTo) override;
    void computeBound() override;
    // The context's world matrix becomes the camera's matrix; the planes
    // stay as they are.
    void push(RenderQueue* queue) override;
    void pop(RenderQueue* queue) override;
};

}  // namespace vexel::engine
