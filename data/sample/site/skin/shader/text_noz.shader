!!L3CS
Shader "text_noz" {
    StreamStatic = (POSITION, COLOR0, UV0)
    Pass "" {
        StreamMask = (POSITION, COLOR0, UV0)
        States { lighting = FALSE ztest = FALSE zwrite = FALSE cull = NONE nofog = TRUE
                  alphablend = TRUE blendsrc = SRCALPHA blenddst = INVSRCALPHA }
        Stages { { colorop = (REPLACE, DIFFUSE, NONE, NONE, 1) alphaop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1) } }
    }
}
