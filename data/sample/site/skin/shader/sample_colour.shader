!!L3CS
# Vertex colours, blended, without depth test or lighting.
Shader "sample_colour" {
    StreamStatic = (POSITION, COLOR0)
    Pass "" {
        StreamMask = (POSITION, COLOR0)
        States {
            alphablend = TRUE
            ztest = FALSE
            zwrite = FALSE
            lighting = FALSE
        }
        Stages {
            {
                colorop = (MODULATE, DIFFUSE, PREV, NONE, 1)
                alphaop = (MODULATE, DIFFUSE, PREV, NONE, 1)
            }
        }
    }
}
