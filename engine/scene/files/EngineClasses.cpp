/*
 * Keeps one static table of class names and fills in, name by name, the functions that make and
 * destroy each class and its script interface. Filling and registering are separate passes: the
 * fill writes rows in whatever order the calls come, and registerEngineClasses later walks the
 * table from top to bottom, so a row's place alone decides when its class reaches the factory. The
 * object at the end runs this library's own fill while the program loads. Registration has to come
 * after the fills, because it passes over a row that has no create function yet. Nothing here
 * takes a lock, so rows must not be filled while another thread reads the table.
 */
#include "engine/scene/files/EngineClasses.h"

#include <cstring>

#include "engine/scene/cameras/CameraPath.h"
#include "engine/scene/graph/Channel.h"
#include "engine/scene/models/CoreDrawable.h"
#include "engine/scene/models/CoreDrawableKeyframe.h"
#include "engine/scene/effectbase/CoreNodes.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/models/ModelFiles.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/graph/Ntransform.h"
#include "engine/scene/view/PostEffect.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/view/View.h"
#include "basic/audio/SoundObjects.h"
#include "kernel/server/KernelApi.h"

namespace vexel::engine {

namespace {

// The rows in registration order. Names are the factory's (case-sensitive).
EngineClassEntry g_table[kEngineClassCount] = {
    {nullptr, nullptr, nullptr, "Skin"},
    {nullptr, nullptr, nullptr, "CoreDrawable"},
    {nullptr, nullptr, nullptr, "CoreDrawableKeyframe"},
    {nullptr, nullptr, nullptr, "CoreNKeyAni"},
    {nullptr, nullptr, nullptr, "View"},
    {nullptr, nullptr, nullptr, "Group"},
    {nullptr, nullptr, nullptr, "Npolygonsoup"},
    {nullptr, nullptr, nullptr, "Ntransform"},
    {nullptr, nullptr, nullptr, "Nbillboard"},
    {nullptr, nullptr, nullptr, "Nconstpos"},
    {nullptr, nullptr, nullptr, "Nhud3d"},
    {nullptr, nullptr, nullptr, "Nprojection"},
    {nullptr, nullptr, nullptr, "Nrendertotexture"},
    {nullptr, nullptr, nullptr, "Nskybox"},
    {nullptr, nullptr, nullptr, "Nsequence"},
    {nullptr, nullptr, nullptr, "Nparticlesystem2"},
    {nullptr, nullptr, nullptr, "Nkeyframe"},
    {nullptr, nullptr, nullptr, "Nwater"},
    {nullptr, nullptr, nullptr, "Nworld"},
    {nullptr, nullptr, nullptr, "Ntextpolygon"},
    {nullptr, nullptr, nullptr, "Nbbimage"},
    {nullptr, nullptr, nullptr, "Nlod"},
    {nullptr, nullptr, nullptr, "LodLoader"},
    {nullptr, nullptr, nullptr, "Npointlight"},
    {nullptr, nullptr, nullptr, "Nbbgrass"},
    {nullptr, nullptr, nullptr, "Nwindgrass"},
    {nullptr, nullptr, nullptr, "Neditportal"},
    {nullptr, nullptr, nullptr, "Neditsector"},
    {nullptr, nullptr, nullptr, "NPortalWorld"},
    {nullptr, nullptr, nullptr, "EventHandler"},
    {nullptr, nullptr, nullptr, "Channel"},
    {nullptr, nullptr, nullptr, "Ipolf"},
    {nullptr, nullptr, nullptr, "Ipol3f"},
    {nullptr, nullptr, nullptr, "Ipol4f"},
    {nullptr, nullptr, nullptr, "SimpleModel"},
    {nullptr, nullptr, nullptr, "KeyframeModel"},
    {nullptr, nullptr, nullptr, "GUI_label"},
    {nullptr, nullptr, nullptr, "GUI_button"},
    {nullptr, nullptr, nullptr, "GUI_window"},
    {nullptr, nullptr, nullptr, "GUI_edit"},
    {nullptr, nullptr, nullptr, "GUI_editlog"},
    {nullptr, nullptr, nullptr, "GUI_checkbox"},
    {nullptr, nullptr, nullptr, "GUI_scrollbar"},
    {nullptr, nullptr, nullptr, "GUI_cell"},
    {nullptr, nullptr, nullptr, "GUI_cell_data"},
    {nullptr, nullptr, nullptr, "GUI_listbox"},
    {nullptr, nullptr, nullptr, "GUI_progressbar"},
    {nullptr, nullptr, nullptr, "GUI_popupmenu"},
    {nullptr, nullptr, nullptr, "GUI_listview"},
    {nullptr, nullptr, nullptr, "GUI_listview_item"},
    {nullptr, nullptr, nullptr, "GUI_dotmap"},
    {nullptr, nullptr, nullptr, "GUI_dot"},
    {nullptr, nullptr, nullptr, "GUI_statictext"},
    {nullptr, nullptr, nullptr, "GUI_pagebar"},
    {nullptr, nullptr, nullptr, "NodeContainerV"},
    {nullptr, nullptr, nullptr, "GUIVNode_desktop"},
    {nullptr, nullptr, nullptr, "GUIVNode_label"},
    {nullptr, nullptr, nullptr, "GUIVNode_window"},
    {nullptr, nullptr, nullptr, "GUIVNode_button"},
    {nullptr, nullptr, nullptr, "GUIVNode_edit"},
    {nullptr, nullptr, nullptr, "GUIVNode_editlog"},
    {nullptr, nullptr, nullptr, "GUIVNode_checkbox"},
    {nullptr, nullptr, nullptr, "GUIVNode_scrollbar"},
    {nullptr, nullptr, nullptr, "GUIVNode_cell"},
    {nullptr, nullptr, nullptr, "GUIVNode_listbox"},
    {nullptr, nullptr, nullptr, "GUIVNode_progressbar"},
    {nullptr, nullptr, nullptr, "GUIVNode_popupmenu"},
    {nullptr, nullptr, nullptr, "GUIVNode_listview"},
    {nullptr, nullptr, nullptr, "GUIVNode_listview_item"},
    {nullptr, nullptr, nullptr, "GUIVNode_dotmap"},
    {nullptr, nullptr, nullptr, "GUIVNode_dot"},
    {nullptr, nullptr, nullptr, "GUIVNode_statictext"},
    {nullptr, nullptr, nullptr, "GUIVNode_pagebar"},
    {nullptr, nullptr, nullptr, "Ntextsegment"},
    {nullptr, nullptr, nullptr, "Terrain"},
    {nullptr, nullptr, nullptr, "landscape::Terrain"},
    {nullptr, nullptr, nullptr, "landscape::TerrainLg"},
    {nullptr, nullptr, nullptr, "landscape::TerrainLgRes"},
    {nullptr, nullptr, nullptr, "landscape::PatchLgChildren"},
    {nullptr, nullptr, nullptr, "Nlandscape"},
    {nullptr, nullptr, nullptr, "landscape::PatchLg"},
    {nullptr, nullptr, nullptr, "SkMeshLoadHelper"},
    {nullptr, nullptr, nullptr, "SkActionLoadHelper"},
    {nullptr, nullptr, nullptr, "SkSKLoadHelper"},
    {nullptr, nullptr, nullptr, "Nluamodel"},
    {nullptr, nullptr, nullptr, "sndBuffer"},
    {nullptr, nullptr, nullptr, "sndSource"},
    {nullptr, nullptr, nullptr, "Nsnd"},
    {nullptr, nullptr, nullptr, "Path"},
    {nullptr, nullptr, nullptr, "CameraPath"},
    {nullptr, nullptr, nullptr, "Skin2"},
    {nullptr, nullptr, nullptr, "ResSkinSlotVector"},
    {nullptr, nullptr, nullptr, "EquipLook"},
    {nullptr, nullptr, nullptr, "CharacterPlayer"},
    {nullptr, nullptr, nullptr, "Ncharsimple"},
    {nullptr, nullptr, nullptr, "CoreCharacterPlayer"},
    {nullptr, nullptr, nullptr, "CoreCharacterSimple"},
    {nullptr, nullptr, nullptr, "CharacterKey"},
    {nullptr, nullptr, nullptr, "Nlevelconfig"},
    {nullptr, nullptr, nullptr, "Nlensflare"},
    {nullptr, nullptr, nullptr, "Npolygon"},
    {nullptr, nullptr, nullptr, "NBGImage"},
    {nullptr, nullptr, nullptr, "Ndynatape"},
    {nullptr, nullptr, nullptr, "Ntape"},
    {nullptr, nullptr, nullptr, "Nparticlesys"},
    {nullptr, nullptr, nullptr, "Nparticlenodesys"},
    {nullptr, nullptr, nullptr, "Nparticlering"},
    {nullptr, nullptr, nullptr, "Nparticlevertexsys"},
    {nullptr, nullptr, nullptr, "Nfirering"},
    {nullptr, nullptr, nullptr, "Ncluster"},
    {nullptr, nullptr, nullptr, "Ntransdyna"},
    {nullptr, nullptr, nullptr, "NShake"},
    {nullptr, nullptr, nullptr, "NPostEffect"},
    {nullptr, nullptr, nullptr, "Nfade"},
    {nullptr, nullptr, nullptr, "NFaint"},
    {nullptr, nullptr, nullptr, "BlackBackGround"},
    {nullptr, nullptr, nullptr, "NSpeedUp"},
    {nullptr, nullptr, nullptr, "Nunderpolygon"},
    {nullptr, nullptr, nullptr, "Nsceneloadhelper"},
    {nullptr, nullptr, nullptr, "SceneResource"},
    {nullptr, nullptr, nullptr, "PostEffectBloom"},
    {nullptr, nullptr, nullptr, "PostEffectVolumnLight"},
    {nullptr, nullptr, nullptr, "PostEffectGray"},
    {nullptr, nullptr, nullptr, "PostEffectEmboss"},
    {nullptr, nullptr, nullptr, "PostEffectMosaic"},
    {nullptr, nullptr, nullptr, "PostEffectSmooth"},
    {nullptr, nullptr, nullptr, "PostEffectSharpen"},
    {nullptr, nullptr, nullptr, "PostEffectWaterColor"},
    {nullptr, nullptr, nullptr, "PostEffectInvertColor"},
};

}  // namespace

// The table has no end marker, so a caller must stop after kEngineClassCount rows. The pointer
// stays good for the whole run, but what it shows changes as rows are filled. It is const so that
// setEngineClassRow stays the one way to write a row.
const EngineClassEntry* engineClassTable() { return g_table; }

// Finds the row by a linear search over the names and writes its three pointers together. The row
// only borrows them: nothing is copied or freed here, so the functions and the interface must
// outlive the table's use.
bool setEngineClassRow(const char* className, kernel::ObjectCreateFunction create,
                       kernel::ObjectDestroyFunction destroy, kernel::ScriptInterfaceBase* scriptInterface) {
    // Checked before the search so that a row is either wholly filled or untouched. The other
    // functions rely on this: they test create alone and take it that destroy and scriptInterface
    // are set too.
    if (!className || !create || !destroy || !scriptInterface) return false;
    for (EngineClassEntry& row : g_table) {
        // The whole name must match, case included: "Skin2" passes over the first row, "Skin", and
        // "Terrain" does not match "landscape::Terrain". Each row needs a name, since strcmp may
        // not be given null; a table with fewer rows than kEngineClassCount would end in rows with
        // a null className.
        if (std::strcmp(row.className, className) != 0) continue;
        // A row that is already filled is overwritten, so the last fill before registration is the
        // one that counts.
        row.create = create;
        row.destroy = destroy;
        row.scriptInterface = scriptInterface;
        return true;
    }
    // Reached only after every row was compared. The table never grows: a new class needs its own
    // row, and kEngineClassCount raised with it, before it can be filled.
    return false;
}

// Reads the table as it stands at the call. A row filled afterwards reaches the factory only if
// this runs again, and the two installers below then run again as well; they run even when no row
// is filled.
void registerEngineClasses() {
    for (const EngineClassEntry& row : g_table) {
        // An unfilled row is skipped without a message; missingEngineClasses is the way to find
        // out which ones were.
        if (row.create)
            kernel::l3Kernel_RegisterClass(row.className, row.create, row.destroy, row.scriptInterface);
    }
    // A program started through the table alone must draw and load scenes
    // from scripts as well.
    installMaterialHooks();
    installSceneElementLoader();
}

// Copies the names, so the list is a snapshot that later fills do not change. It is empty once
// every row has a create function.
std::vector<std::string> missingEngineClasses() {
    std::vector<std::string> missing;
    for (const EngineClassEntry& row : g_table)
        if (!row.create) missing.emplace_back(row.className);
    return missing;
}

// The results of the calls are dropped, so a name spelled differently from its row goes unnoticed
// here and shows up in missingEngineClasses. The order of the calls has no effect: View is filled
// first but is the fifth row, and Skin, filled much later, is the first. Running this twice writes
// the same functions again.
void fillSceneEngineClasses() {
    // The template argument supplies the create and destroy functions, the string picks the row.
    // The compiler does not check that the two belong together. Each class must be complete here
    // and constructible without arguments, which is why its header is included above.
    setEngineClass<View>("View", View::View_ScriptInterface::instance());
    setEngineClass<Group>("Group", Group::Group_ScriptInterface::instance());
    setEngineClass<Ntransform>("Ntransform", Ntransform::Ntransform_ScriptInterface::instance());
    // The interface is chosen by hand for each row and need not be the class's own: this one
    // serves several classes.
    setEngineClass<Path>("Path", kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<CameraPath>("CameraPath", kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<SceneResource>("SceneResource", kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<Channel>("Channel", Channel::Channel_ScriptInterface::instance());
    setEngineClass<Ipolf>("Ipolf", Ipolf::Ipolf_ScriptInterface::instance());
    setEngineClass<Ipol3f>("Ipol3f", Ipol3f::Ipol3f_ScriptInterface::instance());
    setEngineClass<Ipol4f>("Ipol4f", Ipol4f::Ipol4f_ScriptInterface::instance());
    setEngineClass<Nlevelconfig>("Nlevelconfig", Nlevelconfig::Nlevelconfig_ScriptInterface::instance());
    setEngineClass<NSpeedUp>("NSpeedUp", NSpeedUp::NSpeedUp_ScriptInterface::instance());
    // Nworld is created as itself but is given Group's script interface.
    setEngineClass<Nworld>("Nworld", Group::Group_ScriptInterface::instance());
    setEngineClass<CoreDrawable>("CoreDrawable", kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<SimpleModel>("SimpleModel", kernel::l3Object_ScriptInterface::instance());
    setEngineClass<KeyframeModel>("KeyframeModel", kernel::l3Object_ScriptInterface::instance());
    setEngineClass<CoreDrawableKeyframe>("CoreDrawableKeyframe", kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<CoreNKeyAni>("CoreNKeyAni", kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<Skin>("Skin", kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<Skin2>("Skin2", kernel::l3Object_ScriptInterface::instance());
    // The sound objects come from the media library, which has no table of
    // its own in this order; the scene library is the first to see both.
    setEngineClass<sndBuffer>("sndBuffer", kernel::l3Resource_ScriptInterface::instance());
    setEngineClass<sndSource>("sndSource", kernel::l3Object_ScriptInterface::instance());
    // One interface pointer shared by all the rows below. PostEffectBloom and
    // PostEffectVolumnLight also have rows in the table, but this function does not fill them.
    kernel::ScriptInterfaceBase* plain = kernel::l3Object_ScriptInterface::instance();
    setEngineClass<PostEffectGray>("PostEffectGray", plain);
    setEngineClass<PostEffectEmboss>("PostEffectEmboss", plain);
    setEngineClass<PostEffectMosaic>("PostEffectMosaic", plain);
    setEngineClass<PostEffectSmooth>("PostEffectSmooth", plain);
    setEngineClass<PostEffectSharpen>("PostEffectSharpen", plain);
    setEngineClass<PostEffectWaterColor>("PostEffectWaterColor", plain);
    setEngineClass<PostEffectInvertColor>("PostEffectInvertColor", plain);
}

namespace {
// Its constructor calls the fill during dynamic initialisation. The table holds only constants, so
// its names are in place before that. Being in the same source file as setEngineClassRow and
// registerEngineClasses, it is linked into any program that uses either, even from a static
// library.
const EngineClassFillAtLoad g_fillAtLoad(&fillSceneEngineClasses);
}  // namespace

}  // namespace vexel::engine
