!!L3CS
Shader "battle_ground" {
  StreamStatic = (POSITION, UV0)
  Pass "" {
    StreamMask = (POSITION, UV0)
    States { lighting = FALSE cull = NONE }
    Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }
  }
}
