local p = vexel_load.gpuprogram2
p._nType = 1
p._sSyntaxCode = "hlsl"
p._sProfile = "ps_2_0"
p._sEntry = "PSMain"
p:addConstant("fogTint", 27)
p:addMacro("TINT", "1")
p._sSource = "float4 fogTint; float4 PSMain(float4 col : COLOR0) : COLOR { return col * fogTint; }"
