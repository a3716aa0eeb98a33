// The transforms of the OpenGL device: camera, world and projection with
// the matrices derived from them, the texture matrix of each layer, the
// matrix stacks and the in-place matrix operations.
#include <cmath>
#include <cinttypes>

#include "glrender/gl/GLCore.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/window/GLExtensions.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

namespace {

// Places in the transform block.
enum : int32_t {
    // The first three places must equal the transform kinds of the same name, since matrixOfKind
    // and the stacks index the block directly by kind.
    kCamera = 0,
    kWorld = 1,
    kProjection = 2,
    // The view times the world. Unlike the products and inverses with a stale flag it is rebuilt
    // at once, because OpenGL needs it loaded after each change.
    kWorldView = 3,
    kWorldViewProjection = 4,
    kInverseWorldView = 5,
    // The inverse of the camera matrix, also kept up to date at once by loadTransform.
    kView = 6,
    kInverseWorld = 7,
    kInverseProjection = 8,
    kInverseWorldViewProjection = 9,
};
// Stale flags.
enum : int32_t { kStaleWVP = 0, kStaleInvWorld = 1, kStaleInvWorldView = 2, kStaleInvProj = 3, kStaleInvWVP = 4 };

uint32_t pointerBits(const void* p) { return uint32_t(reinterpret_cast<uintptr_t>(p)); }

math::mat44 product(const math::mat44& a, const math::mat44& b) {
    math::mat44 out;
    // The result goes into a matrix of its own, so a caller may assign it back to one of the
    // operands, as multiplyKind does.
    math::mat44::multiply44(out, a, b);
    return out;
}

math::mat44 rotation(float angle, float x, float y, float z) {
    math::mat44 r;
    r.MakeRotation(angle, x, y, z);
    return r;
}

math::mat44 translation(float x, float y, float z) {
    math::mat44 t;
    t.MakeTranslation(x, y, z);
    return t;
}

math::mat44 scaling(float x, float y, float z) {
    math::mat44 s;
    s.setScale44(x, y, z);
    return s;
}

// Rx * Ry * Rz.
math::mat44 rotationXYZ(float angleX, float angleY, float angleZ) {
    return product(product(rotation(angleX, 1, 0, 0), rotation(angleY, 0, 1, 0)), rotation(angleZ, 0, 0, 1));
}

// Rz * Ry * Rx.
math::mat44 rotationZYX(float angleX, float angleY, float angleZ) {
    return product(product(rotation(angleZ, 0, 0, 1), rotation(angleY, 0, 1, 0)), rotation(angleX, 1, 0, 0));
}

}  // namespace

void IGLDevice::loadModelView() {
    // OpenGL has one modelview matrix for what the device keeps as camera and world, so a change
    // of either loads their product here.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(block[kWorldView].m);
}

void IGLDevice::SetTransform(int32_t kind, const math::mat44* matrix) {
    // Kinds 0 to 3 can be set, the rest are derived. Only the texture matrix, kind 3, may come as
    // null, which stands for the identity.
    if (kind < 0 || kind > 3 || (kind < 3 && !matrix)) {
        kernel::logInfo2("[IGLDevice::SetTransform] Invalid arguments: %d, 0x%08X.\n", int(kind), pointerBits(matrix));
        return;
    }
    // Draws in a row mostly share their world and projection matrices:
    // loading the same one again would only cost the products and make the
    // driver flush its batch. What the device holds is what OpenGL holds
    // (the matrix operations and pops load through loadTransform).
    if (kind != TRANSFORM_CAMERA) {
        // The camera is left out of this shortcut and is always loaded. For a texture matrix
        // without a manager held is null, and loadTransform then does nothing.
        const math::mat44* held = matrixOfKind(kind);
        if (held && held->equals44(matrix ? *matrix : math::mat44::identity44())) return;
    }
    loadTransform(kind, matrix);
}

void IGLDevice::loadTransform(int32_t kind, const math::mat44* matrix) {
    // Loads without comparing and without checking: the caller has made sure of the kind, and that
    // the matrix is not null unless it is a texture matrix.
    switch (kind) {
        case TRANSFORM_CAMERA:
            block[kCamera] = *matrix;
            // A camera that cannot be inverted gives an identity view, so the products below never
            // use a half-written matrix.
            if (!math::mat44::invert44(block[kView], block[kCamera])) block[kView].setIdentity();
            math::mat44::multiply44(block[kWorldView], block[kView], block[kWorld]);
            // The inverses of world and projection do not depend on the camera and stay valid. All
            // flagged matrices are recomputed only when derived is asked for them.
            stale[kStaleWVP] = stale[kStaleInvWorldView] = stale[kStaleInvWVP] = true;
            loadModelView();
            // OpenGL transforms a light's position by the modelview matrix current when the light
            // is given, so a new modelview matrix marks the lights dirty.
            lightsDirty = true;
            break;
        case TRANSFORM_WORLD:
            block[kWorld] = *matrix;
            math::mat44::multiply44(block[kWorldView], block[kView], block[kWorld]);
            // The view is unchanged here, so the world's own inverse and what contains the world
            // go stale, but not the inverse projection.
            stale[kStaleInvWorld] = stale[kStaleInvWorldView] = stale[kStaleWVP] = stale[kStaleInvWVP] = true;
            loadModelView();
            lightsDirty = true;
            break;
        case TRANSFORM_PROJECTION:
            block[kProjection] = *matrix;
            // The world-view product does not contain the projection, so neither it nor its
            // inverse is flagged, and the lights stay as they are.
            stale[kStaleInvProj] = stale[kStaleWVP] = stale[kStaleInvWVP] = true;
            glMatrixMode(GL_PROJECTION);
            glLoadMatrixf(block[kProjection].m);
            break;
        default: {
            if (!textureManager) return;
            // Each texture layer has its own matrix. OpenGL's texture matrix mode likewise works
            // on the active texture unit, so the two have to refer to the same layer.
            math::mat44& texture = textureMatrices[layer()];
            const math::mat44 wanted = matrix ? *matrix : math::mat44::identity44();
            texture = wanted;
            glMatrixMode(GL_TEXTURE);
            glLoadMatrixf(texture.m);
            break;
        }
    }
}

const math::mat44& IGLDevice::derived(int32_t index) {
    switch (index) {
        case kWorldViewProjection:
            // The product is formed at the first request after a change and reused until the next
            // one, so several changes in a row cost a single multiplication.
            if (stale[kStaleWVP]) {
                math::mat44::multiply44(block[kWorldViewProjection], block[kProjection], block[kWorldView]);
                stale[kStaleWVP] = false;
            }
            break;
        case kInverseWorld:
            if (stale[kStaleInvWorld]) {
                // A singular matrix stands for its own inverse (here and below).
                if (!math::mat44::invert44(block[kInverseWorld], block[kWorld])) {
                    block[kInverseWorld] = block[kWorld];
                }
                stale[kStaleInvWorld] = false;
            }
            break;
        case kInverseWorldView:
            if (stale[kStaleInvWorldView]) {
                if (!math::mat44::invert44(block[kInverseWorldView], block[kWorldView])) {
                    block[kInverseWorldView] = block[kWorldView];
                }
                stale[kStaleInvWorldView] = false;
            }
            break;
        case kInverseProjection:
            if (stale[kStaleInvProj]) {
                // The projection is copied first because this inversion works in place, and
                // block[kProjection] has to stay what OpenGL holds.
                block[kInverseProjection] = block[kProjection];
                block[kInverseProjection].invertFull44();
                stale[kStaleInvProj] = false;
            }
            break;
        case kInverseWorldViewProjection:
            if (stale[kStaleInvWVP]) {
                // Asking through derived, and not reading the block, brings the product up to date
                // first if it is stale as well.
                block[kInverseWorldViewProjection] = derived(kWorldViewProjection);
                block[kInverseWorldViewProjection].invertFull44();
                stale[kStaleInvWVP] = false;
            }
            break;
        // Camera, world, projection, view and world-view carry no flag; loadTransform keeps them
        // current, so they are returned as they stand.
        default: break;
    }
    return block[index];
}

bool IGLDevice::GetTransform(int32_t kind, math::mat44& out) {
    // The kinds callers use are numbered differently from the block's places: kind 5, the
    // world-view-projection, maps to place 4, and kind 7, the view, to place 6. Entry 3 is the
    // texture matrix, which does not live in the block.
    static constexpr int32_t kBlockOfKind[11] = {kCamera,       kWorld,           kProjection,
                                                 -1,            kWorldView,       kWorldViewProjection,
                                                 kInverseWorld, kView,            kInverseProjection,
                                                 kInverseWorldView, kInverseWorldViewProjection};
    if (kind < 0 || kind > 10) {
        kernel::logInfo2("[IGLDevice::GetTransform] Invalid arguments: %d, 0x%08X.\n", int(kind), pointerBits(&out));
        return false;
    }
    // This must come before the table is used, as the texture kind's entry is -1 and would index
    // in front of the block.
    if (kind == TRANSFORM_TEXTURE) {
        if (!textureManager) return false;
        out = textureMatrices[layer()];
        return true;
    }
    out = derived(kBlockOfKind[kind]);
    return true;
}

// ---- Stacks ----

void IGLDevice::PushMatrix(int32_t kind) {
    switch (kind) {
        case TRANSFORM_CAMERA:
        // Camera and world are saved in the device's own stacks, since OpenGL's modelview stack
        // would hold only their product.
        case TRANSFORM_WORLD: matrixStacks[kind].push_back(block[kind]); break;
        case TRANSFORM_PROJECTION:
            // The first pushes use OpenGL's own stack, as deep as the loader
            // found it; later ones go to the device's.
            if (projectionOverflow == glLimits().projectionStackDepth) {
                // This branch is taken once OpenGL's share is used up: with a limit of 3 the first
                // three pushes go to OpenGL and the fourth comes here.
                matrixStacks[2].push_back(block[kProjection]);
            } else {
                glMatrixMode(GL_PROJECTION);
                glPushMatrix();
                // The counter holds the number of matrices now on OpenGL's stack, which is how
                // PopMatrix knows whether it may pop there.
                ++projectionOverflow;
            }
            break;
        case TRANSFORM_TEXTURE:
            if (!textureManager) break;
            // The limit and both stacks are counted for each layer separately, so a pop has to be
            // made with the same layer selected as the push.
            if (textureOverflow[layer()] == glLimits().textureStackDepth) {
                textureStacks[layer()].push_back(textureMatrices[layer()]);
            } else {
                glMatrixMode(GL_TEXTURE);
                glPushMatrix();
                ++textureOverflow[layer()];
            }
            break;
        default: kernel::logInfo2("[IGLDevice::PushMatrix] Invalid argments: %d.\n", int(kind)); break;
    }
}

void IGLDevice::PopMatrix(int32_t kind) {
    if (kind < 0 || kind > 3) {
        kernel::logInfo2("[IGLDevice::PopMatrix] Invalid argments: %d.\n", int(kind));
        return;
    }
    std::vector<math::mat44>& stack = kind == TRANSFORM_TEXTURE ? textureStacks[layer()] : matrixStacks[kind];
    // The device's stack is emptied before OpenGL's is touched. It received the latest pushes, so
    // this keeps the order last in, first out.
    if (!stack.empty()) {
        // A copy is needed, as the reference to the last entry would be invalid after pop_back.
        const math::mat44 top = stack.back();
        stack.pop_back();
        SetTransform(kind, &top);
        return;
    }
    if (kind == TRANSFORM_PROJECTION && projectionOverflow > 0) {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        --projectionOverflow;
        // The matrix saved by glPushMatrix exists only on OpenGL's side, so the device reads it
        // back. Without this the block would still hold the matrix from before the pop, and
        // SetTransform would compare against the wrong one.
        glGetFloatv(GL_PROJECTION_MATRIX, block[kProjection].m);
        stale[kStaleInvProj] = stale[kStaleWVP] = stale[kStaleInvWVP] = true;
        return;
    }
    if (kind == TRANSFORM_TEXTURE && textureOverflow[layer()] > 0) {
        glMatrixMode(GL_TEXTURE);
        glPopMatrix();
        --textureOverflow[layer()];
        // None of the derived matrices contains a texture matrix, so reading it back is enough and
        // no flag is set.
        glGetFloatv(GL_TEXTURE_MATRIX, textureMatrices[layer()].m);
        return;
    }
    // A pop without a matching push changes nothing but the log.
    kernel::logInfo2("[IGLDevice::PopMatrix] Matrix stack is empty.\n");
}

// ---- Matrix operations ----

math::mat44* IGLDevice::matrixOfKind(int32_t kind) {
    // Null means that the kind cannot be changed: it is unknown or derived, or it is the texture
    // matrix and there is no manager. The matrix operations use this as their check of the
    // arguments.
    switch (kind) {
        case TRANSFORM_CAMERA:
        case TRANSFORM_WORLD:
        case TRANSFORM_PROJECTION: return &block[kind];
        case TRANSFORM_TEXTURE: return textureManager ? &textureMatrices[layer()] : nullptr;
        default: return nullptr;
    }
}

void IGLDevice::applyKind(int32_t kind) {
    // The matrix has already been changed in place, so this goes to loadTransform: SetTransform
    // would find it equal to the held one and never tell OpenGL. The copy keeps the source apart
    // from the matrix that loadTransform overwrites.
    const math::mat44 m = *matrixOfKind(kind);
    loadTransform(kind, &m);
}

bool IGLDevice::multiplyKind(int32_t kind, const math::mat44& op, bool onLeft) {
    math::mat44* m = matrixOfKind(kind);
    // The false result reaches the public operations, which log it under their own names and with
    // their own arguments.
    if (!m) return false;
    *m = onLeft ? product(op, *m) : product(*m, op);
    applyKind(kind);
    return true;
}

void IGLDevice::PostMultiply(int32_t kind, const math::mat44& matrix) {
    // The matrix goes on the right, M * matrix, for all kinds including the camera; PreMultiply
    // forms matrix * M.
    if (!multiplyKind(kind, matrix, false))
        kernel::logInfo2("[IGLDevice::PostMultiply] Invalid arguments: %d, 0x%08X.\n", int(kind), pointerBits(&matrix));
}

void IGLDevice::PreMultiply(int32_t kind, const math::mat44& matrix) {
    if (!multiplyKind(kind, matrix, true))
        kernel::logInfo2("[IGLDevice::PreMultiply] Invalid arguments: %d, 0x%08X.\n", int(kind), pointerBits(&matrix));
}

void IGLDevice::LoadIdentity(int32_t kind) {
    math::mat44* m = matrixOfKind(kind);
    if (!m) {
        kernel::logInfo2("[IGLDevice::LoadIdentity] Invalid arguments: %d.\n", int(kind));
        return;
    }
    // OpenGL holds what the device holds (see SetTransform): an identity
    // loaded again only costs the driver a new look at its matrices. The
    // camera's derived matrices are rebuilt whatever it held.
    if (kind != TRANSFORM_CAMERA && m->equals44(math::mat44::identity44())) return;
    // The identity is written first and then loaded, so that the products, flags and OpenGL follow
    // in the same way as after a multiplication.
    m->setIdentity();
    applyKind(kind);
}

// The camera is the inverse of the view: an operation "after" the camera
// multiplies on the other side than for the other kinds, so a post-rotation
// or post-translation goes on the left except for the camera, a
// pre-operation the other way round.
void IGLDevice::PostRotate(int32_t kind, float angle, float x, float y, float z) {
    // With a rotation R the world W becomes R * W, but the camera C becomes C * R, whose inverse,
    // the view, is then R's inverse times the old view.
    if (!multiplyKind(kind, rotation(angle, x, y, z), kind != TRANSFORM_CAMERA))
        kernel::logInfo2("[IGLDevice::PostRotate] Invalid arguments: %d, %f, %f, %f, %f.\n", int(kind), double(angle),
                         double(x), double(y), double(z));
}

void IGLDevice::PreRotate(int32_t kind, float angle, float x, float y, float z) {
    if (!multiplyKind(kind, rotation(angle, x, y, z), kind == TRANSFORM_CAMERA))
        kernel::logInfo2("[IGLDevice::PreRotate] Invalid arguments: %d, %f, %f, %f, %f.\n", int(kind), double(angle),
                         double(x), double(y), double(z));
}

// Rotations about the three axes: a post-rotation puts Rx*Ry*Rz on the
// camera's right and Rz*Ry*Rx on the other kinds' left; a pre-rotation
// swaps both the products and the sides.
void IGLDevice::PostRotate(int32_t kind, float angleX, float angleY, float angleZ) {
    const bool camera = kind == TRANSFORM_CAMERA;
    // For the world this gives Rz * Ry * Rx * W, so a point is turned about x first and about z
    // last. The camera gets C * Rx * Ry * Rz.
    if (!multiplyKind(kind, camera ? rotationXYZ(angleX, angleY, angleZ) : rotationZYX(angleX, angleY, angleZ), !camera))
        kernel::logInfo2("[IGLDevice::PostRotate] Invalid arguments: %d, %f, %f, %f.\n", int(kind), double(angleX),
                         double(angleY), double(angleZ));
}

void IGLDevice::PreRotate(int32_t kind, float angleX, float angleY, float angleZ) {
    const bool camera = kind == TRANSFORM_CAMERA;
    if (!multiplyKind(kind, camera ? rotationZYX(angleX, angleY, angleZ) : rotationXYZ(angleX, angleY, angleZ), camera))
        kernel::logInfo2("[IGLDevice::PreRotate] Invalid arguments: %d, %f, %f, %f.\n", int(kind), double(angleX),
                         double(angleY), double(angleZ));
}

void IGLDevice::PostTranslate(int32_t kind, float x, float y, float z) {
    if (!multiplyKind(kind, translation(x, y, z), kind != TRANSFORM_CAMERA))
        kernel::logInfo2("[IGLDevice::PostTranslate] Invalid arguments: %d, %f, %f, %f.\n", int(kind), double(x),
                         double(y), double(z));
}

void IGLDevice::PreTranslate(int32_t kind, float x, float y, float z) {
    if (!multiplyKind(kind, translation(x, y, z), kind == TRANSFORM_CAMERA))
        kernel::logInfo2("[IGLDevice::PreTranslate] Invalid arguments: %d, %f, %f, %f.\n", int(kind), double(x),
                         double(y), double(z));
}

// Scaling takes the same side for every kind.
void IGLDevice::PostScale(int32_t kind, float x, float y, float z) {
    // The scale goes on the left, S * M, so it acts after what the matrix already does and also
    // scales its translation; PreScale forms M * S, which leaves the translation alone.
    if (!multiplyKind(kind, scaling(x, y, z), true))
        kernel::logInfo2("[IGLDevice::PostScale] Invalid arguments: %d, %f, %f, %f.\n", int(kind), double(x),
                         double(y), double(z));
}

void IGLDevice::PreScale(int32_t kind, float x, float y, float z) {
    if (!multiplyKind(kind, scaling(x, y, z), false))
        kernel::logInfo2("[IGLDevice::PreScale] Invalid arguments: %d, %f, %f, %f.\n", int(kind), double(x),
                         double(y), double(z));
}

// ---- Project and UnProject ----
// The fixed-function mapping in double precision: clip = P * MV * point,
// divided by w, then the viewport and the depth range 0..1.

namespace {

void transform(const double m[16], const double in[4], double out[4]) {
    // The matrices are stored column by column, so row i takes the elements i, i + 4, i + 8 and i
    // + 12, and a translation sits in 12 to 14.
    for (int i = 0; i < 4; ++i) out[i] = m[i] * in[0] + m[i + 4] * in[1] + m[i + 8] * in[2] + m[i + 12] * in[3];
}

void combined(const math::mat44& modelView, const math::mat44& projection, double out[16]) {
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            double sum = 0.0;
            // Each element is widened before it is multiplied, so no precision is lost to float
            // products. The order is projection times modelview, so a point passes the modelview
            // first.
            for (int k = 0; k < 4; ++k) sum += double(projection.m[i + 4 * k]) * double(modelView.m[k + 4 * j]);
            out[i + 4 * j] = sum;
        }
    }
}

// Gauss-Jordan with partial pivoting; false for a singular matrix.
bool invert(const double in[16], double out[16]) {
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // The working array is indexed by row and column, with the matrix on the left and the
            // identity on the right. Row steps that turn the left half into the identity turn the
            // right half into the inverse.
            a[r][c] = in[r + 4 * c];
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    }
    for (int c = 0; c < 4; ++c) {
        // The largest element of the column on or below the diagonal is taken as the pivot, which
        // avoids dividing by a tiny number when a better row is there.
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        // Only an exact zero counts as singular, so a nearly singular matrix is still inverted,
        // with correspondingly large values.
        if (a[pivot][c] == 0.0) return false;
        if (pivot != c) {
            for (int k = 0; k < 8; ++k) std::swap(a[pivot][k], a[c][k]);
        }
        // The pivot is copied first, as the loop overwrites a[c][c] with 1 and the later columns
        // would otherwise be divided by that. The factor f below is copied for the same reason.
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k) a[c][k] /= d;
        for (int r = 0; r < 4; ++r) {
            // The pivot's own row is skipped, since subtracting it from itself would clear it.
            if (r == c) continue;
            const double f = a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) out[r + 4 * c] = a[r][c + 4];
    }
    return true;
}

}  // namespace

bool IGLDevice::Project(float objX, float objY, float objZ, const math::mat44& modelView,
                        const math::mat44& projection, const int32_t viewport[4], float& winX, float& winY,
                        float& winZ) {
    double m[16];
    combined(modelView, projection, m);
    const double in[4] = {objX, objY, objZ, 1.0};
    double clip[4];
    transform(m, in, clip);
    // With w = 0 the division has no result, and the outputs are left untouched. A negative w, a
    // point behind the eye in a perspective view, is not refused, so callers have to tell such
    // points apart themselves.
    if (clip[3] == 0.0) return false;
    const double x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3];
    // Maps -1..1 onto the viewport: in one at (0, 0) of 640 x 480, x = 0 gives 0.5 * 640 = 320 and
    // y = 0.5 gives 0.75 * 480 = 360. The y value grows upwards, as in OpenGL's window
    // coordinates.
    winX = float(viewport[0] + (x * 0.5 + 0.5) * viewport[2]);
    winY = float(viewport[1] + (y * 0.5 + 0.5) * viewport[3]);
    winZ = float(z * 0.5 + 0.5);
    return true;
}

bool IGLDevice::UnProject(float winX, float winY, float winZ, const math::mat44& modelView,
                          const math::mat44& projection, const int32_t viewport[4], float& objX, float& objY,
                          float& objZ) {
    // The window coordinates are divided by the viewport's size below, so an empty one is refused
    // first.
    if (viewport[2] == 0 || viewport[3] == 0) return false;
    double m[16], inverse[16];
    combined(modelView, projection, m);
    if (!invert(m, inverse)) return false;
    // The reverse of the mapping in Project: winX = 320 in a viewport 640 wide gives 320 / 640 * 2
    // - 1 = 0, and a depth of 1 gives 1. With w set to 1 the point is known only up to a factor,
    // which the division by out[3] removes.
    const double in[4] = {(double(winX) - viewport[0]) / viewport[2] * 2.0 - 1.0,
                          (double(winY) - viewport[1]) / viewport[3] * 2.0 - 1.0, double(winZ) * 2.0 - 1.0, 1.0};
    double out[4];
    transform(inverse, in, out);
    // A zero w means that the point lies at infinity and has no object coordinates; the outputs
    // keep their old values, as in the other failures.
    if (out[3] == 0.0) return false;
    objX = float(out[0] / out[3]);
    objY = float(out[1] / out[3]);
    objZ = float(out[2] / out[3]);
    return true;
}

}  // namespace vexel::glrender
