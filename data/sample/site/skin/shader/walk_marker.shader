!!L3CS
Shader "walk_marker" {
  StreamStatic = (POSITION, UV0)
  Pass "" {
    StreamMask = (POSITION, UV0)
    States { lighting = FALSE cull = NONE }
    Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }
  }
}
