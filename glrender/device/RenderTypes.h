#pragma once
// Values the render device's operations take. The numbers are part of the
// interface: the scene layer registers the same values to scripts and the
// binary material forms store them.
#include <cstdint>

namespace vexel::glrender {

enum CompareFunc : int32_t {
    COMPAREFUNC_LESSEQUAL = 0,
    COMPAREFUNC_LESS = 1,
    COMPAREFUNC_GREATEREQUAL = 2,
    COMPAREFUNC_GREATER = 3,
    COMPAREFUNC_EQUAL = 4,
    COMPAREFUNC_NOTEQUAL = 5,
    COMPAREFUNC_NEVER = 6,
    COMPAREFUNC_ALWAYS = 7,
};

enum BlendFunc : int32_t {
    BLENDFUNC_ZERO = 0,
    BLENDFUNC_ONE = 1,
    BLENDFUNC_SRCCOLOR = 2,
    BLENDFUNC_DSTCOLOR = 3,
    BLENDFUNC_SRCALPHA = 4,
    BLENDFUNC_DSTALPHA = 5,
    BLENDFUNC_CONSTCOLOR = 6,
    BLENDFUNC_CONSTALPHA = 7,
    BLENDFUNC_INV_SRCCOLOR = 8,
    BLENDFUNC_INV_DSTCOLOR = 9,
    BLENDFUNC_INV_SRCALPHA = 10,
    BLENDFUNC_INV_DSTALPHA = 11,
    BLENDFUNC_INV_CONSTCOLOR = 12,
    BLENDFUNC_INV_CONSTALPHA = 13,
};

enum BlendOp : int32_t { BLENDOP_ADD = 0, BLENDOP_SUB = 1, BLENDOP_MAX = 2, BLENDOP_MIN = 3 };

// CULLMODE_FRONT culls front faces; CULLMODE_ALL is only ever reported.
enum CullMode : int32_t { CULLMODE_FRONT = 0, CULLMODE_BACK = 1, CULLMODE_NONE = 2, CULLMODE_ALL = 3 };

enum FillMode : int32_t { FILLMODE_SOLID = 0, FILLMODE_LINE = 1, FILLMODE_POINT = 2 };

enum FrontFace : int32_t { FRONTFACE_CW = 0, FRONTFACE_CCW = 1 };
enum ShadeMode : int32_t { SHADEMODE_SMOOTH = 0, SHADEMODE_FLAT = 1 };
enum FogMode : int32_t { FOGMODE_EXP = 0, FOGMODE_EXP2 = 1, FOGMODE_LINEAR = 2 };

// 3/4 and 6/7 are increment/decrement twice over: the two devices differ in
// which pair wraps and which clamps.
enum StencilOp : int32_t {
    STENCILOP_KEEP = 0,
    STENCILOP_ZERO = 1,
    STENCILOP_REPLACE = 2,
    STENCILOP_INCR = 3,
    STENCILOP_DECR = 4,
    STENCILOP_INVERT = 5,
    STENCILOP_INCR2 = 6,
    STENCILOP_DECR2 = 7,
};

enum TextureKind : int32_t { TEXTURE_1D = 0, TEXTURE_2D = 1, TEXTURE_3D = 2, TEXTURE_CUBEMAP = 3 };

enum TextureCoord : int32_t { TEXCOORD_S = 0, TEXCOORD_T = 1, TEXCOORD_R = 2, TEXCOORD_Q = 3 };

enum TextureGen : int32_t {
    TEXTUREGEN_UNKNOWN = -1,
    TEXTUREGEN_IDENTITY = 0,
    TEXTUREGEN_OBJECTSPACE = 1,
    TEXTUREGEN_EYESPACE = 2,
    TEXTUREGEN_SPHEREMAP = 3,
    TEXTUREGEN_REFLECTION_MAP = 4,
    TEXTUREGEN_NORMAL_MAP = 5,
    TEXTUREGEN_USETEX1 = 6,
};

// 3 has no script name: the doubled modulate of the fixed-function combiners.
enum TextureOp : int32_t {
    TEXTUREOP_DISABLE = 0,
    TEXTUREOP_REPLACE = 1,
    TEXTUREOP_MODULATE = 2,
    TEXTUREOP_MODULATE2X = 3,
    TEXTUREOP_MODULATE4X = 4,
    TEXTUREOP_ADD = 5,
    TEXTUREOP_ADDSIGNED = 6,
    TEXTUREOP_DOT3 = 7,
    TEXTUREOP_LERP = 8,
    TEXTUREOP_SUB = 9,
    TEXTUREOP_BLENDDIFFUSEALPHA = 10,
    TEXTUREOP_BLENDTEXTUREALPHA = 11,
    TEXTUREOP_BLENDFACTORALPHA = 12,
    TEXTUREOP_BLENDTEXTUREALPHAPM = 13,
    TEXTUREOP_BLENDCURRENTALPHA = 14,
    TEXTUREOP_MULADD = 15,
    TEXTUREOP_BUMPENVMAP = 16,
    TEXTUREOP_BUMPENVMAPLUMINANCE = 17,
};

// Modifier bits sit in bits 14 and 15; the argument proper is the value
// with both cleared.
enum TextureArg : int32_t {
    TEXTUREARG_NONE = 0,
    TEXTUREARG_PREVIOUS = 1,
    TEXTUREARG_DIFFUSE = 2,
    TEXTUREARG_TEXTURE = 3,
    TEXTUREARG_CONSTANT = 4,
    TEXTUREARG_TEXTURE0 = 5,
    TEXTUREARG_TEXTURE7 = 12,
    TEXTUREARG_TEXTUREFACTOR = 13,
    TEXTUREARGMOD_INVERT = 0x4000,
    TEXTUREARGMOD_ALPHAONLY = 0x8000,
};

enum PrimitiveType : int32_t {
    PRIM_QUADS = 0,
    PRIM_QUAD_STRIP = 1,
    PRIM_TRIANGLES = 2,
    PRIM_TRIANGLE_STRIP = 3,
    PRIM_TRIANGLE_FAN = 4,
    PRIM_LINES = 5,
    PRIM_LINE_STRIP = 6,
    PRIM_LINE_LOOP = 7,
    PRIM_POINTS = 8,
};

// Kinds 0..3 can be set and pushed; 4..10 are derived and read-only.
enum TransformKind : int32_t {
    TRANSFORM_CAMERA = 0,
    TRANSFORM_WORLD = 1,
    TRANSFORM_PROJECTION = 2,
    TRANSFORM_TEXTURE = 3,
    TRANSFORM_WORLDVIEW = 4,
    TRANSFORM_WORLDVIEWPROJECTION = 5,
    TRANSFORM_INVERSE_WORLD = 6,
    TRANSFORM_VIEW = 7,
    TRANSFORM_INVERSE_PROJECTION = 8,
    TRANSFORM_INVERSE_WORLDVIEW = 9,
    TRANSFORM_INVERSE_WORLDVIEWPROJECTION = 10,
};

enum ReadDataType : int32_t {
    READTYPE_INT32 = 0,
    READTYPE_UINT32 = 1,
    READTYPE_INT16 = 2,
    READTYPE_UINT16 = 3,
    READTYPE_INT8 = 4,
    READTYPE_UINT8 = 5,
    READTYPE_FLOAT = 6,
};

enum GPUProgramKind : int32_t { GPUPROGRAM_VERTEX = 0, GPUPROGRAM_PIXEL = 1 };
enum BufferUsage : int32_t { USAGE_STATIC = 0, USAGE_DYNAMIC = 1, USAGE_MEMORY = 2 };
enum LockMode : int32_t { LOCK_READONLY = 0, LOCK_WRITEONLY = 1, LOCK_READWRITE = 2 };

// Stream mask bits of a vertex format. Texture coordinates of layer n take
// the two-bit field at bits 30-2n and 31-2n: 1 U, 2 UV, 3 UVW.
constexpr uint32_t STREAM_POSITION = 0x1;
constexpr uint32_t STREAM_NORMAL = 0x2;
constexpr uint32_t STREAM_COLOR0 = 0x4;
constexpr uint32_t STREAM_COLOR1 = 0x8;
constexpr uint32_t STREAM_FOGCOORD = 0x10;
constexpr uint32_t STREAM_SKINNED = 0x20;
constexpr uint32_t streamTexCoords(int layer, uint32_t components) { return components << (30 - 2 * layer); }
constexpr uint32_t STREAM_UV0 = streamTexCoords(0, 2);  // 0x80000000

// Vertices (or indices) a draw of count primitives of a type reads.
int32_t primitiveVertexCount(int32_t primitiveType, int32_t primitiveCount);

}  // namespace vexel::glrender
