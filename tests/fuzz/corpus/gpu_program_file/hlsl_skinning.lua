local p = vexel_load.gpuprogram2
p._nType = 0
p._sSyntaxCode = "hlsl"
p._sProfile = "vs_2_0"
p._sEntry = "VSMain"
p._sSource = [[
float4 mPalette[231];
struct VOut { float4 pos : POSITION; float4 col : COLOR0; };
float3 moved(float3 p, int k) {
    float4 a = mPalette[k * 3];
    float4 b = mPalette[k * 3 + 1];
    float4 c = mPalette[k * 3 + 2];
    return p.x * a.xyz + p.y * float3(a.w, b.x, b.y) + p.z * float3(b.z, b.w, c.x) + c.yzw;
}
VOut VSMain(float3 pos : POSITION, float3 w : BLENDWEIGHT, float4 idx : BLENDINDICES) {
    VOut o;
    float3 s = moved(pos, (int)idx.x) * w.x + moved(pos, (int)idx.y) * w.y + moved(pos, (int)idx.z) * w.z +
               moved(pos, (int)idx.w) * (1.0 - w.x - w.y - w.z);
    o.pos = float4(s, 1.0);
    o.col = float4(1.0, 1.0, 1.0, 1.0);
    return o;
}
]]
