local p = vexel_load.gpuprogram2
p._nType = 1
p._sSyntaxCode = "asm"
p:addMacro("SCALE", "c1")
p._sSource = "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, SCALE\nmov oC0, r0\n"
