/*
 * Supplies shader scripts as raw strings, ready to be handed to a shader loader. They cover filled
 * and line drawing, each with and without a depth test. The two without it spell out nearly every
 * state, while the depth-tested two leave many unnamed, so what a loaded pass holds for those is
 * not settled by the text. Each string opens directly with the !!L3CS mark, with no line break
 * before it.
 */
#pragma once
// The four shader texts the GUI builds its widgets with: one unnamed pass
// and one stage each.
namespace ferro::test {

// With ztest off, the order of drawing alone decides what covers what. Blending weighs the widget
// by its alpha and the scene by the rest: alpha 0.75 gives three quarters widget and one quarter
// scene. The stage multiplies texture by vertex colour, for alpha as well, so a faded vertex
// colour also lowers the alpha that is blended and tested. The line starting with # is part of the
// string.
inline constexpr const char* kGuiShader = R"(!!L3CS
# Textured, blended widgets drawn over the scene.
Shader "GUI" {
    StreamStatic = (POSITION, COLOR0, UV0)
    Pass "" {
        StreamMask = (POSITION, COLOR0, UV0)
        States {
            polygonmode = SOLID
            linewidth = 1
            alphablend = TRUE
            blendsrc = SRCALPHA
            blenddst = INVSRCALPHA
            alphatest = TRUE
            alpharef = 0.5
            colormask = (TRUE, TRUE, TRUE, TRUE)
            usevertexprogram = FALSE
            usefragmentprogram = FALSE
            useregistercombiners = FALSE
            ztest = FALSE
            zfunc = LE
            zwrite = FALSE
            normalize = FALSE
            cull = BACK
            lighting = FALSE
            stenciltest = FALSE
            stenciltwoside = FALSE
            stencilclear = FALSE
            stencilclearvalue = 0
            stencilop {
                op = (KEEP, KEEP, KEEP)
                func = ALWAYS
                reference = 0
                writemask = 0xFFFFFFFF
                comparemask = 0xFFFFFFFF
            }
        }
        Stages {
            {
                colorop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1)
                alphaop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1)
            }
        }
    }
}
)";

// Names no blend or alpha test state, unlike the other three. The stage never reads TEXTURE,
// though UV0 stays in both stream lists. The stencilop block stands on one line with only blanks
// between its fields, where the filled shader gives each field its own line, so the two texts
// exercise both layouts.
inline constexpr const char* kGuiLineShader = R"(!!L3CS
Shader "GUILine" {
    StreamStatic = (POSITION, COLOR0, UV0)
    Pass "" {
        StreamMask = (POSITION, COLOR0, UV0)
        States {
            polygonmode = LINE
            linewidth = 2
            colormask = (TRUE, TRUE, TRUE, TRUE)
            usevertexprogram = FALSE
            usefragmentprogram = FALSE
            useregistercombiners = FALSE
            ztest = FALSE
            zfunc = LE
            zwrite = FALSE
            normalize = FALSE
            cull = BACK
            lighting = FALSE
            stenciltest = FALSE
            stenciltwoside = FALSE
            stencilclear = FALSE
            stencilclearvalue = 0
            stencilop { op = (KEEP, KEEP, KEEP) func = ALWAYS reference = 0 writemask = 0xFFFFFFFF comparemask = 0xFFFFFFFF }
        }
        Stages {
            {
                colorop = (MODULATE, DIFFUSE, PREV, NONE, 1)
                alphaop = (MODULATE, DIFFUSE, PREV, NONE, 1)
            }
        }
    }
}
)";

// LE lets a widget at the same depth as the scene pass, and zwrite off keeps widgets from hiding
// one another through the depth buffer. Polygon mode, line width, colour mask, normalize, the
// program switches and all stencil states are left out.
inline constexpr const char* kGuiZTestShader = R"(!!L3CS
Shader "GUI_ZTest" {
    StreamStatic = (POSITION, COLOR0, UV0)
    Pass "" {
        StreamMask = (POSITION, COLOR0, UV0)
        States {
            alphablend = TRUE
            blendsrc = SRCALPHA
            blenddst = INVSRCALPHA
            alphatest = TRUE
            alpharef = 0.5
            ztest = TRUE
            zfunc = LE
            zwrite = FALSE
            cull = BACK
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
)";

// COLOR0 is missing from StreamStatic and StreamMask alike, and the stage multiplies PREV by
// TEXTURE instead of naming DIFFUSE. Unlike the line shader without a depth test, it blends and
// alpha tests.
inline constexpr const char* kGuiLineZTestShader = R"(!!L3CS
Shader "GUILine_ZTest" {
    StreamStatic = (POSITION, UV0)
    Pass "" {
        StreamMask = (POSITION, UV0)
        States {
            polygonmode = LINE
            linewidth = 2
            alphablend = TRUE
            blendsrc = SRCALPHA
            blenddst = INVSRCALPHA
            alphatest = TRUE
            alpharef = 0.5
            ztest = TRUE
            zfunc = LE
            zwrite = FALSE
            normalize = FALSE
            cull = BACK
            lighting = FALSE
        }
        Stages {
            {
                colorop = (MODULATE, PREV, TEXTURE, NONE, 1)
                alphaop = (MODULATE, PREV, TEXTURE, NONE, 1)
            }
        }
    }
}
)";

}  // namespace ferro::test
