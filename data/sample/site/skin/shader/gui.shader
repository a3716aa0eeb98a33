!!L3CS
Shader "GUI" {
    StreamStatic = (POSITION, COLOR0, UV0)
    Pass "" {
        StreamMask = (POSITION, COLOR0, UV0)
        States {
            alphablend = TRUE
            blendsrc = SRCALPHA
            blenddst = INVSRCALPHA
            ztest = FALSE
            zwrite = FALSE
            lighting = FALSE
        }
        Stages {
            {
                colorop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1)
                alphaop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1)
            }
        }
    }
}
