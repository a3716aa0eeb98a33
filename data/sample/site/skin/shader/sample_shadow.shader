!!L3CS
# The ground shadow: its texture's darkness laid over what is below,
# without writing depth.
Shader "sample_shadow" {
    StreamStatic = (POSITION, COLOR0, UV0)
    Pass "" {
        StreamMask = (POSITION, COLOR0, UV0)
        States {
            alphablend = TRUE
            blendsrc = SRCALPHA
            blenddst = INVSRCALPHA
            zwrite = FALSE
            lighting = FALSE
            cull = NONE
        }
        Stages {
            {
                colorop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1)
                alphaop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1)
            }
        }
    }
}
