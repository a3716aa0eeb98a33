// The parameters a pass hands its GPU programs: matrices of the draw and
// the device, fog, material, lights, time and node attributes, chosen by
// each parameter's semantic code.
#include <algorithm>
#include <cmath>

#include "engine/scene/graph/Node.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Pass2.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/material/LightDesc.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/objects/Value.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// The transform that is applied first goes first, as in product(world, view). The copy in out
// takes the product, so neither operand changes.
math::mat44 product(const math::mat44& a, const math::mat44& b) {
    math::mat44 out = a;
    out.postMultiply(b);
    return out;
}

// A list attribute as count elements of n floats; missing elements are
// filled by fill (x = 1 for vectors).
template <class V>
std::vector<float> listOf(const std::vector<V>& list, int32_t count, int32_t maximum, int n) {
    // A negative count gives an empty vector, and the callers' maxima keep a list within 128
    // floats: 64 * 2, 42 * 3 and 32 * 4. With count 3 and a list of two vec3, the result is nine
    // floats ending in 1, 0, 0; list entries beyond count are dropped.
    const int32_t elements = std::clamp(count, 0, maximum);
    std::vector<float> out(static_cast<size_t>(elements * n), 0.0f);
    for (int32_t i = 0; i < elements; ++i) {
        float* element = out.data() + i * n;
        if (static_cast<size_t>(i) < list.size()) {
            for (int c = 0; c < n; ++c) element[c] = list[static_cast<size_t>(i)].m[c];
        } else {
            element[0] = 1.0f;
        }
    }
    return out;
}

}  // namespace

// Reads the attribute that parameter.definition names from the item's node and lets the type held
// by the value choose the setter. Array lengths come from the program's declaration,
// definitionCount, and not from the attribute, so a short attribute is padded and a long one cut.
void Pass2::bindAttributeParameter(glrender::GPUProgram2& program, const std::string& name,
                                   const glrender::GPUConstantDef& parameter, const RenderItem& item) {
    Node* node = item.node.get();
    // On each of these early exits, and for a value type not tested below, no setter is called and
    // the program keeps what it had for this parameter.
    if (node == nullptr || parameter.definition.empty()) return;
    kernel::Value value;
    if (!kernel::l3Kernel_GetObjectAttribute(node, parameter.definition.c_str(), value)) return;
    const char* n = name.c_str();
    // The value is asked for one type after another. get gives null for a type it doesn't hold, so
    // the first match sets the parameter and ends the method.
    if (const int32_t* v = value.get<int32_t>()) return program.SetInt(n, *v);
    if (const float* v = value.get<float>()) return program.SetInt(n, static_cast<int32_t>(*v));
    if (const math::vec2* v = value.get<math::vec2>()) return program.SetFloatArray(n, v->m, 2);
    if (const math::vec3* v = value.get<math::vec3>()) return program.SetFloatArray(n, v->m, 3);
    if (const math::vec4* v = value.get<math::vec4>()) return program.SetFloatArray(n, v->m, 4);
    if (const math::mat33* v = value.get<math::mat33>()) return program.SetFloatArray(n, v->m, 9);
    if (const math::mat44* v = value.get<math::mat44>()) return program.SetMatrix(n, v->m);
    if (const auto* list = value.get<kernel::FloatArray>()) {
        // Same limit of 128 floats as the vector lists, but missing entries are 0 here: a
        // definitionCount of 4 with a list of {5, 6} sends 5, 6, 0, 0.
        std::vector<float> out(static_cast<size_t>(std::clamp(parameter.definitionCount, 0, 128)), 0.0f);
        for (size_t i = 0; i < out.size() && i < list->size(); ++i) out[i] = (*list)[i];
        return program.SetFloatArray(n, out.data(), static_cast<uint32_t>(out.size()));
    }
    if (const auto* list = value.get<kernel::Vec2Array>()) {
        const auto out = listOf(*list, parameter.definitionCount, 64, 2);
        return program.SetFloatArray(n, out.data(), static_cast<uint32_t>(out.size()));
    }
    if (const auto* list = value.get<kernel::Vec3Array>()) {
        const auto out = listOf(*list, parameter.definitionCount, 42, 3);
        return program.SetFloatArray(n, out.data(), static_cast<uint32_t>(out.size()));
    }
    if (const auto* list = value.get<kernel::Vec4Array>()) {
        const auto out = listOf(*list, parameter.definitionCount, 32, 4);
        return program.SetFloatArray(n, out.data(), static_cast<uint32_t>(out.size()));
    }
    if (const auto* list = value.get<kernel::Mat44Array>()) {
        // Eight matrices of 16 floats again make 128 floats.
        const int32_t count = std::clamp(parameter.definitionCount, 0, 8);
        std::vector<float> out(static_cast<size_t>(count * 16), 0.0f);
        for (int32_t i = 0; i < count; ++i) {
            math::mat44 m;
            // Elements the list doesn't cover go out as identity, so whatever the program
            // transforms with them stays in place instead of collapsing to zero.
            m.setIdentity();
            if (static_cast<size_t>(i) < list->size()) m = (*list)[static_cast<size_t>(i)];
            std::copy(m.m, m.m + 16, out.data() + i * 16);
        }
        // The count here is in matrices, while the SetFloatArray calls above count floats.
        return program.SetMatrixArray(n, out.data(), static_cast<uint32_t>(count));
    }
}

// Walks the program's constants and switches on each one's kind. View, light and winding are
// fetched once before the loop, so all parameters of one call are computed from the same device
// state.
void Pass2::bindProgramParameters(glrender::GPUProgram2& program, const RenderItem& item) {
    glrender::IRenderDevice* d = device.get();
    // Without a device nothing at all is set, not even the material and world parameters that
    // don't need one.
    if (d == nullptr) return;
    math::mat44 view, camera;
    d->GetTransform(7, view);
    d->GetTransform(0, camera);
    // Stays null when light 1 isn't valid; the light cases below then fall back to fixed values,
    // so they must keep testing it.
    const glrender::LightDesc* light = d->IsLightValid(1) ? d->GetLight(1) : nullptr;
    // While flip is set, the y of the light directions (codes 42 and 44) and of the shadow matrix
    // (code 110) is negated. The three have to agree, or shading and shadows would come from
    // different sides.
    const bool flip = d->GetFrontFace() == 0;
    auto lightDirection = [&](float out[3]) {
        // Only a light of type 3 supplies its direction, negated so that it points back along the
        // light. Otherwise the result is the fixed vector 0, 0.2, 0, which isn't of unit length.
        // Three floats are written, never a fourth.
        if (light != nullptr && light->type == 3) {
            for (int i = 0; i < 3; ++i) out[i] = -light->direction[i];
        } else {
            out[0] = 0.0f, out[1] = 0.2f, out[2] = 0.0f;
        }
    };
    for (const auto& [name, parameter] : program.constants) {
        const char* n = name.c_str();
        // Set afresh for each parameter, so nothing carries over from the one before. The ones are
        // also the fallback: without a light, codes 35 and 36 send 1, 1, 1, 1.
        float v[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        switch (parameter.kind) {
            case 0: program.SetMatrix(n, item.world->m); break;
            case 6: program.SetMatrix(n, view.m); break;
            case 7: program.SetMatrix(n, camera.m); break;
            case 10: program.SetMatrix(n, item.projection->m); break;
            case 14: program.SetMatrix(n, product(view, *item.projection).m); break;
            case 18: program.SetMatrix(n, product(*item.world, view).m); break;
            case 22: program.SetMatrix(n, product(product(*item.world, view), *item.projection).m); break;
            case 27:
                d->GetFogColor(v[0], v[1], v[2], v[3]);
                program.SetFloatArray(n, v, 4);
                break;
            case 28: {
                const float start = d->GetFogStart(), end = d->GetFogEnd();
                // The last value lets a program compute the linear fog factor with a
                // multiplication: start 10 and end 60 give 1 / 50 = 0.02. Equal start and end give
                // 0 instead of a division by zero.
                const float fog[4] = {d->GetFogDensity(), start, end, end != start ? 1.0f / (end - start) : 0.0f};
                program.SetFloatArray(n, fog, 4);
                break;
            }
            case 29: program.SetFloatArray(n, _Material._Ambient, 4); break;
            case 30: program.SetFloatArray(n, _Material._Diffuse, 4); break;
            case 31: program.SetFloatArray(n, _Material._Specular, 4); break;
            case 32: program.SetFloatArray(n, _Material._Emission, 4); break;
            case 33: program.SetFloatArray(n, &_Material._fShiness, 1); break;
            case 34: {
                // The device keeps its ambient colour as 0xRRGGBBAA.
                const uint32_t c = d->GetAmbientColor();
                // Red sits in the top byte: 0xFF8000FF becomes 1, 0.502, 0, 1.
                const float ambient[4] = {float((c >> 24) & 0xFF) / 255.0f, float((c >> 16) & 0xFF) / 255.0f,
                                          float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f};
                program.SetFloatArray(n, ambient, 4);
                break;
            }
            case 35:
                if (light != nullptr) std::copy(light->diffuse, light->diffuse + 4, v);
                program.SetFloatArray(n, v, 4);
                break;
            case 36:
                // Only three components are copied, so the fourth stays 1 from the initial value
                // of v.
                if (light != nullptr) std::copy(light->specular, light->specular + 3, v);
                program.SetFloatArray(n, v, 4);
                break;
            case 42:
                lightDirection(v);
                if (flip) v[1] = -v[1];
                program.SetFloatArray(n, v, 3);
                break;
            case 44: {
                float dir[3];
                lightDirection(dir);
                const float* m = view.m;
                // Only the rotation part of the view is used; m[12] to m[14], the translation, are
                // left out because a direction has no position. The flip comes after the rotation
                // and so acts on view-space y, whereas code 42 flips y of the untransformed
                // direction.
                v[0] = m[0] * dir[0] + m[4] * dir[1] + m[8] * dir[2];
                v[1] = m[1] * dir[0] + m[5] * dir[1] + m[9] * dir[2];
                v[2] = m[2] * dir[0] + m[6] * dir[1] + m[10] * dir[2];
                if (flip) v[1] = -v[1];
                program.SetFloatArray(n, v, 3);
                break;
            }
            case 69: bindAttributeParameter(program, name, parameter, item); break;
            case 70: {
                // The frame time is in milliseconds, so 2500 is sent as 2.5.
                const float seconds = static_cast<float>(kernel::l3Kernel_GetLastFrameTime()) * 0.001f;
                program.SetFloatArray(n, &seconds, 1);
                break;
            }
            case 94: {
                // These are the three factors that make up view-space x, which for a view without
                // scaling is the view's x axis in world space.
                const float axes[4] = {view.m[0], view.m[4], view.m[8], 1.0f};
                program.SetFloatArray(n, axes, 4);
                break;
            }
            case 105:
            case 106:
            case 107:
                // The device keeps no table of textures by number yet: the
                // sizes of "no texture".
                program.SetFloatArray(n, v, 4);
                break;
            case 108: {
                // User clip plane 0 in view space; zero while it is off.
                float plane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
                float a, b, c, dist;
                if (d->IsClipPlaneEnabled(0) && d->GetClipPlane(0, a, b, c, dist)) {
                    // The plane is a*x + b*y + c*z + dist = 0 and its normal needn't be of unit
                    // length. For 0, 2, 0, -6 length2 is 4 and the point p is 0, 3, 0. A zero
                    // normal would divide by zero, so it leaves the plane at zeros.
                    const float length2 = a * a + b * b + c * c;
                    if (length2 > 0.0f) {
                        // A point on the plane and the normal, both moved.
                        const float p[3] = {-dist * a / length2, -dist * b / length2, -dist * c / length2};
                        const float* m = view.m;
                        float normal[3], point[3];
                        for (int i = 0; i < 3; ++i) {
                            // The normal is only rotated, while the point also takes the
                            // translation. Using the same matrix for both holds as long as the
                            // view has no uneven scaling.
                            normal[i] = m[i] * a + m[4 + i] * b + m[8 + i] * c;
                            point[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
                        }
                        const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] +
                                                       normal[2] * normal[2]);
                        if (length > 0.0f) {
                            // Normalizing first makes plane[3] a true distance. Continuing the
                            // example with a view that only moves y by 1, the point becomes 0, 4,
                            // 0 and the plane 0, 1, 0, -4.
                            for (int i = 0; i < 3; ++i) plane[i] = normal[i] / length;
                            plane[3] = -(plane[0] * point[0] + plane[1] * point[1] + plane[2] * point[2]);
                        }
                    }
                }
                program.SetFloatArray(n, plane, 4);
                break;
            }
            case 109: {
                // The wind the level configuration gave the device, for
                // programs that sway vegetation: direction x, strength,
                // direction z, frequency.
                const float* direction = d->GetWindDirection();
                // The y of the direction isn't sent; its slot carries the strength.
                const float wind[4] = {direction[0], d->GetWindStrength(), direction[2], d->GetWindFrequency()};
                program.SetFloatArray(n, wind, 4);
                break;
            }
            case 110: {
                // Object space to the first cascade's light clip space. The
                // light's y turns over with the winding, as the light
                // direction's does.
                math::mat44 light = ShadowManager::getInstance().getShadowMatrix(0);
                // light is a copy, so the manager's matrix stays as it is, and within this case
                // the name hides the LightDesc pointer. Elements 4 to 6 are what world y adds to
                // x, y and z of the result, so negating them mirrors world y.
                if (flip) {
                    for (int i = 4; i < 7; ++i) light.m[i] = -light.m[i];
                }
                program.SetMatrix(n, product(*item.world, light).m);
                break;
            }
            case 111: program.SetFloatArray(n, ShadowManager::getInstance().getRatios(), 4); break;
            default: break;
        }
    }
}

}  // namespace vexel::engine
