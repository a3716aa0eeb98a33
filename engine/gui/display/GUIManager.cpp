/*
 * Runs the GUI of one view: a single manager object is the root of the widget tree and owns the
 * fonts, styles and shaders the widgets draw with. The view reaches it through function hooks
 * filled in here, so events, draining and teardown come in by pointer. initialize must succeed
 * once before the manager has a view, a desktop or a window to ask; until then the window calls
 * answer zero or false, or do nothing. getInstance creates the manager on demand, while
 * peekInstance only looks, which is why the measuring and teardown paths use the latter. Teardown
 * takes the dialogs first, then the slot, then the widget tree.
 */
#include "engine/gui/display/GUIManager.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "basic/font/FontApi.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/nodes/text/TextSupport.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/IShader.h"
#include "kernel/server/KernelApi.h"
#include "platform/Text.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"
#include "vfs/XmlFile.h"

namespace vexel::engine {

namespace {

constexpr int kOpenRead = 1;

// The built-in GUI shaders: blended, unlit, untested against depth unless
// their name says so. "GUI" and "GUI_ZTest" modulate the texture by the
// vertex colour; the line shaders draw outlines.
constexpr const char* kShaderTexts[4] = {
    R"(!!L3CS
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
            stencilop { op = (KEEP, KEEP, KEEP) func = ALWAYS reference = 0 writemask = 0xFFFFFFFF comparemask = 0xFFFFFFFF }
        }
        Stages {
            {
                colorop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1)
                alphaop = (MODULATE, TEXTURE, DIFFUSE, NONE, 1)
            }
        }
    }
}
)",
    R"(!!L3CS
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
)",
    R"(!!L3CS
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
)",
    R"(!!L3CS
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
)"};
// Must stay in the order of kShaderTexts: initialize uses one index for both arrays, looking a
// shader up by name and loading the text at the same place.
constexpr const char* kShaderNames[4] = {"GUI", "GUILine", "GUI_ZTest", "GUILine_ZTest"};

// The manager singleton, holding one reference. A raw pointer rather than
// an AutoRef: the kernel's teardown may destroy the manager while this
// still names it, and the destructor then empties the slot without a
// release of its own.
GUIManager*& instanceSlot() {
    // A function-local static is initialised on first use, so the slot is valid even when
    // something asks for it during static initialisation.
    static GUIManager* slot = nullptr;
    return slot;
}

// While this is null, drainEvents still empties the queue and the events go unheard.
GuiEventSink g_eventSink = nullptr;

// Font names asked for that the configuration does not list, each reported
// once while the manager lives: a missing name is asked for by every text
// node that uses it, every frame.
std::set<std::string>& reportedFontNames() {
    static std::set<std::string> names;
    return names;
}

// Text nodes come in here for a font by name. It creates the manager if there is none, and such a
// manager has no fonts until initFonts has run, so null is a possible answer.
basic::FontHandle* guiFontLookup(const char* name) { return GUIManager::getInstance()->getFont(name); }

// Initialising this constant installs the hooks as a side effect; the value itself carries
// nothing.
const bool kSeamsFilled = [] {
    installGuiSeams();
    return true;
}();

}  // namespace

void installGuiSeams() {
    ViewSeams& seams = viewSeams();
    // An incoming event creates the manager when there is none. The hooks for draining and
    // deleting only peek, so that closing down cannot bring a new manager to life.
    seams.guiEvent = [](int32_t kind, int32_t a, int32_t b) {
        GUIManager* gui = GUIManager::getInstance();
        return gui->onEvent(kind, a, b, gui);
    };
    seams.guiDrainEvents = [] {
        if (GUIManager* gui = GUIManager::peekInstance()) gui->drainEvents();
    };
    seams.guiDeleteManager = &GUIManager::deleteInstance;
    // Deletes only when the manager belongs to the view that is going, so closing another view
    // leaves the GUI standing.
    seams.guiDeleteManagerOf = [](View* view) {
        GUIManager* gui = GUIManager::peekInstance();
        if (gui && gui->getView() == view) GUIManager::deleteInstance();
    };
    seams.guiFocusedEdit = &focusedEditClipboard;
    setTextFontLookup(&guiFontLookup);
}

void setGuiEventSink(GuiEventSink sink) { g_eventSink = sink; }

GUIManager::GUIManager() { (void)kSeamsFilled; }

GUIManager::~GUIManager() {
    // Two ways lead here. After deleteInstance the slot is already empty; when the object is
    // destroyed from elsewhere it still names this object and is emptied now. A manager that was
    // never in the slot leaves both the slot and, while another manager sits there, the reported
    // names alone.
    if (instanceSlot() == this) instanceSlot() = nullptr;
    // The next manager reports its own missing names.
    if (instanceSlot() == nullptr) reportedFontNames().clear();
    glrender::IRenderDevice* device = view_ ? view_->getDevice() : nullptr;
    if (device) {
        // Shaders and fonts go while view_ still leads to the device, so this has to stay ahead of
        // clearing view_.
        for (auto& shader : shaders_) shader = nullptr;
        releaseFonts();
    }
    fonts_.clear();
    // The desktop view stays under the root group until the scene goes;
    // without its manager it draws nothing.
    root_ = nullptr;
    view_ = nullptr;
}

GUIManager* GUIManager::getInstance() {
    (void)kSeamsFilled;
    GUIManager*& slot = instanceSlot();
    if (!slot) {
        // Made by the factory, which also destroys it at its last release.
        if (!kernel::l3Kernel_IsClassRegistered("GUIManager")) registerGuiClasses();
        // Falls back to plain new when the factory yields nothing or an object of another class,
        // so the slot is filled either way.
        auto* made = dynamic_cast<GUIManager*>(kernel::l3Kernel_CreateObject("GUIManager"));
        slot = made ? made : new GUIManager;
        // This is the slot's own reference, the one deleteInstance gives back.
        slot->retain();
    }
    return slot;
}

// May be null, before the first getInstance and after deleteInstance; callers have to test it.
GUIManager* GUIManager::peekInstance() { return instanceSlot(); }

void GUIManager::deleteInstance() {
    GUIManager*& slot = instanceSlot();
    if (!slot) return;
    // Every registered dialog's controls are widgets of this manager: the
    // dialogs go with it, so the next manager (the next view) starts without
    // dialogs whose windows are no longer on any screen.
    if (CDlgMgr* dialogs = CDlgMgr::peekInstance()) dialogs->destroyAll();
    // The slot's reference moves to `gone`, which lets it go last.
    utils::AutoRef<GUIManager> gone(slot);
    kernel::l3Kernel_ReleaseObject(slot);
    // From here peekInstance answers null although the object still lives in `gone`. Code that
    // runs while the widget tree is dropped therefore finds no manager, and the drain hook and the
    // measuring functions do nothing.
    slot = nullptr;
    // The widget tree goes with it: children keep no manager and no parent.
    gone->setViewNode(nullptr);
}

// Null until a view node is bound, and also when the bound node is of another class.
NodeContainerV* GUIManager::getDesktop() const { return dynamic_cast<NodeContainerV*>(getViewNode()); }

bool GUIManager::initialize(View* view, Group* root, const char* stylePath) {
    if (!view || !root || !stylePath) {
        kernel::logInfo("l3Error[GUIManager::initialize]: Invalid params!\r\n");
        return false;
    }
    // root_ doubles as the mark of a finished call. Since it is set before the fonts and the style
    // are loaded, a second call is refused whatever became of those steps.
    if (root_) {
        kernel::logInfo("l3Error[GUIManager::initialize]: GUIManager only can be intialize once!\r\n");
        return false;
    }
    root_ = root;
    initFonts();
    loadGUIStyle(stylePath);
    view_ = view;
    glrender::IRenderDevice* device = view->getDevice();
    // A view without a device is accepted: the shaders stay null, and the desktop and the fallback
    // size are still set up.
    if (device) {
        for (int32_t i = 0; i < 4; ++i) {
            // A shader the device already knows by this name is reused; the built-in text is
            // loaded only when the lookup finds nothing. If loading fails too, the entry is null.
            glrender::IShader* shader = device->LookupShader(kShaderNames[i]);
            if (!shader) {
                int32_t line = 0;
                shader = device->LoadShader(kShaderTexts[i], &line);
            }
            shaders_[i] = shader;
            // Scene fog must never tint the GUI.
            if (shader && i < 2 && shader->GetPassCount() > 0)
                if (glrender::IShaderPass* pass = shader->GetPass(0)) pass->desc.SetNoFog(true);
        }
    }
    // The manager is itself the root widget, so it is its own manager.
    setManager(this);
    utils::AutoRef<WidgetV> desktop(dynamic_cast<WidgetV*>(kernel::l3Kernel_CreateObject("GUIVNode_desktop")));
    if (desktop) {
        // The desktop node is bound to this widget before it joins the scene, so it is not in the
        // graph without a widget.
        desktop->bindWidget(this);
        root->addChild(desktop.get());
    }
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (device) device->GetViewport(x, y, w, h);
    // Each zero size is replaced on its own: a viewport of 1024 x 0 gives 1024 x 600, and no
    // device at all gives 800 x 600 at the origin.
    setRect(x, y, w == 0 ? 800 : w, h == 0 ? 600 : h);
    return true;
}

void GUIManager::setRect(int32_t x, int32_t y, int32_t w, int32_t h) { Container::setRect(x, y, w, h); }

// --- fonts ------------------------------------------------------------------------

bool GUIManager::LoadFont(const char* path) {
    // A null path takes the same way as a file that cannot be opened: one log line and false.
    kernel::l3File* file = path ? kernel::l3Kernel_OpenFile(path, kOpenRead) : nullptr;
    if (!file) {
        kernel::logInfo("GUIManager::LoadFont]: Can't seek the font file <%s>.\r\n", path ? path : "");
        return false;
    }
    const int32_t size = file->GetSize();
    // Font files run to megabytes and the font system keeps its own copy:
    // the block is read into without being cleared first.
    auto bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size > 0 ? size : 0));
    // An empty file, or one whose size is reported as negative, reads nothing and is turned down
    // below as an invalid font.
    const int32_t got = size > 0 ? file->Read(bytes.get(), size) : 0;
    // Installed under the file's own name, which the configuration's "file"
    // entries name the face by.
    const std::string installName = file->GetName();
    // The name was copied above because the file object must not be used after this close. Closing
    // before the checks also covers the failing path.
    kernel::l3Kernel_CloseFile(file);
    // Passes the number of bytes read rather than the file size. The buffer was never cleared, so
    // after a short read the rest of it holds no font data.
    if (got <= 0 || !basic::vxFont_LoadFont(static_cast<size_t>(got), bytes.get(), installName.c_str())) {
        kernel::logInfo("GUIManager::LoadFont]:invalid font file <%s>.\r\n", path);
        return false;
    }
    return true;
}

void GUIManager::initFonts() {
    if (fontsCreated_) return;
    // Set before the work, so the fonts are attempted once per manager, even if some or all of
    // them fail.
    fontsCreated_ = true;
    Config& config = Config::getInstance();
    // Finds a font file and installs it at most once: ten sizes of one face need a single load.
    // The path is remembered before loading, so a file that failed is not tried again, and one
    // that cannot be found is passed over.
    auto install = [&](const std::string& file) {
        std::string path;
        if (!config.seekFilePath("font", "/font", file.c_str(), &path, 0, 1)) return;
        if (!installedFontFiles_.insert(path).second) return;
        LoadFont(path.c_str());
    };
    for (size_t i = 0; i < config.getFontCount(); ++i) {
        const FontConfig& f = *config.getFontConfig(i);
        install(f.file);
        if (!f.replaceAscii.empty()) install(f.replaceAscii);
        // Tried even when the install did nothing, as the font system may know the face already.
        // Empty replacement names are passed as null.
        basic::FontHandle* font =
            basic::vxFont_CreateFont(f.file.c_str(), f.style.c_str(), f.size, f.charset,
                                     f.replaceAscii.empty() ? nullptr : f.replaceAscii.c_str(),
                                     f.replaceAsciiStyle.empty() ? nullptr : f.replaceAsciiStyle.c_str());
        if (!font) {
            kernel::logInfo("l3Error[GUIManager::initialize]: Create font %s failed.!\r\n", f.family.c_str());
            continue;
        }
        // A font of a name given twice: the later one wins, the earlier goes.
        auto [at, fresh] = fonts_.emplace(f.name, font);
        if (!fresh) {
            // emplace leaves an existing entry untouched, so the old handle is still there to
            // release before the new one takes its place. Swapping these two lines would release
            // the new font.
            basic::vxFont_ReleaseFont(at->second);
            at->second = font;
        }
        basic::vxFont_SetUseAdvance(font, f.advance);
    }
    // Every caption, name and number of the game is drawn in these fonts:
    // without one the screens show no text at all, which deserves one line
    // here rather than a complaint from each text node.
    if (fonts_.empty())
        kernel::logError("[GUIManager::initFonts] No font created (engine.xml lists %d): no text is drawn.\r\n",
                         static_cast<int32_t>(config.getFontCount()));
}

// A null name means "labelfont". An unknown name gets the table's first entry, so null comes back
// only while there are no fonts at all. Callers cannot tell a substitute from the font they asked
// for.
basic::FontHandle* GUIManager::getFont(const char* name) {
    if (fonts_.empty()) return nullptr;
    const char* wanted = name ? name : "labelfont";
    auto it = fonts_.find(wanted);
    if (it != fonts_.end()) return it->second;
    // Only the manager in the slot reports, and insert is true just the first time, so a repeated
    // request for one name stays quiet.
    if (GUIManager::peekInstance() == this && reportedFontNames().insert(wanted).second)
        kernel::logError("[GUIManager::getFont] No font <%s> in engine.xml; <%s> is used instead.\r\n", wanted,
                         fonts_.begin()->first.c_str());
    return fonts_.begin()->second;
}

void GUIManager::releaseFonts() {
    // Handles are given back only while the font system is up; otherwise they are merely
    // forgotten. The table is emptied in both cases, so getFont cannot hand out a released handle.
    if (basic::vxFont_IsInitialized())
        for (auto& [name, font] : fonts_) basic::vxFont_ReleaseFont(font);
    fonts_.clear();
}

bool GUIManager::measureText(const char16_t* text, int32_t length, const char* fontName, int32_t bounds[4]) {
    // Zeroed before any test, so on false the caller has an empty rectangle rather than stale
    // numbers. The manager is only peeked at: measuring does not create one.
    bounds[0] = bounds[1] = bounds[2] = bounds[3] = 0;
    GUIManager* gui = peekInstance();
    basic::FontHandle* font = gui ? gui->getFont(fontName) : nullptr;
    if (!font || !text) return false;
    basic::vxFont_CalcUnicodeStringBounds(font, text, length, &bounds[0], &bounds[1], &bounds[2], &bounds[3]);
    return true;
}

bool GUIManager::measurePrefixWidths(const char16_t* text, int32_t length, const char* fontName,
                                     int32_t* widths) {
    // With no length the array is not touched. Otherwise `widths` must have room for `length`
    // entries; they are all written, as zeros when there is no font or no text.
    if (length <= 0) return false;
    GUIManager* gui = peekInstance();
    basic::FontHandle* font = gui ? gui->getFont(fontName) : nullptr;
    if (!font || !text) {
        std::fill(widths, widths + length, 0);
        return false;
    }
    basic::vxFont_CalcUnicodePrefixWidths(font, text, length, widths);
    return true;
}

bool GUIManager::measureTextA(const char* text, int32_t length, const char* fontName, int32_t bounds[4]) {
    // `length` counts bytes, and a negative one means up to the terminator. The measured length is
    // taken from the converted text, since in code page 936 a Chinese character is two bytes: four
    // such bytes become two UTF-16 units. A null text, or one that cannot be converted, is
    // measured as an empty string.
    const std::string narrow = text ? std::string(text, length < 0 ? std::strlen(text) : size_t(length)) : "";
    const std::u16string wide =
        platform::toUtf16(narrow, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u"");
    return measureText(wide.c_str(), static_cast<int32_t>(wide.size()), fontName, bounds);
}

// --- styles -----------------------------------------------------------------------

void GUIManager::loadGUIStyle(const char* path) {
    if (!path) {
        kernel::logInfo("[GUIManager::loadGUIStyle]: Invalid filepath.\r\n");
        return;
    }
    if (!kernel::loadXmlDocument(path, *styleDoc_)) kernel::logFatal("[GUIManager::loadGUIStyle] Open %s failed.\r\n", path);
    // The table is built from styleDoc_, so it has to follow every load. createWidget takes its
    // style nodes through getWidgetStyleNode.
    rebuildStyleTable();
}

// --- widgets ----------------------------------------------------------------------

Widget* GUIManager::createWidget(const char* type, const char* name, const char* caption, Container* parent,
                                 const GuiRect& rect, int32_t layer) {
    if (!type || !*type) {
        kernel::logInfo("l3Error[GUIManager::createWidget]: Invalid params.\r\n");
        return nullptr;
    }
    // One type name leads to the widget, its view and its style: "scrollbar" makes a
    // GUI_scrollbar, looks for GUIVNode_scrollbar and takes the style node "scrollbar".
    const std::string className = std::string("GUI_") + type;
    Widget* widget = createObjectAs<Widget>(className.c_str(), name);
    if (!widget) {
        kernel::logInfo("l3Error[GUIManager::createWidget]: Invalid params.You can change sUID<%s> and try again.\r\n",
                        name ? name : "NULL");
        return nullptr;
    }
    // Keeps the new widget alive through the steps below. It lets go at the return, so the pointer
    // handed back carries no reference for the caller.
    WidgetRef keep(widget);
    widget->setWindowZ(layer);
    const std::string viewClass = std::string("GUIVNode_") + type;
    // Types without a view class of their own are drawn by the general container view. If no view
    // can be made at all, the widget is still built and returned.
    const bool typed = kernel::l3Kernel_IsClassRegistered(viewClass.c_str()) != 0;
    WidgetV* view = createObjectAs<WidgetV>(typed ? viewClass.c_str() : "NodeContainerV", nullptr);
    if (view) {
        // Holds the new view node until it has been bound; after this block it lives on only if
        // something else refers to it.
        utils::AutoRef<WidgetV> hold(view);
        view->bindWidget(widget);
    }
    (parent ? parent : static_cast<Container*>(this))->addChild(widget);
    // Set explicitly, whether the parent is a given container or, for a null parent, the manager
    // itself.
    widget->setManager(this);
    widget->setRect(rect.x, rect.y, rect.w, rect.h);
    widget->setStyleElement(getWidgetStyleNode(type));
    // Captions come from layouts and scripts: stored as text, never formatted.
    widget->setText(caption);
    return widget;
}

// --- the render window ------------------------------------------------------------

bool GUIManager::isKeyDown(int32_t key) { return view_ && view_->isKeyDown(key); }

void GUIManager::getCursorPos(int32_t* x, int32_t* y) {
    // Without a window the position is 0, 0. Either pointer may be null when only one coordinate
    // is wanted.
    int32_t cx = 0, cy = 0;
    if (glrender::IRenderWindow* window = view_ ? view_->getWindow() : nullptr) window->GetCursorPos(cx, cy);
    if (x) *x = cx;
    if (y) *y = cy;
}

void GUIManager::setCursorPos(int32_t x, int32_t y) {
    if (glrender::IRenderWindow* window = view_ ? view_->getWindow() : nullptr) window->SetCursorPos(x, y);
}

bool GUIManager::isMouseButtonDown(int32_t button) {
    glrender::IRenderWindow* window = view_ ? view_->getWindow() : nullptr;
    // Without a window no button counts as held.
    return window && window->IsMouseButtonDown(button);
}

void GUIManager::captureMouse() {
    if (glrender::IRenderWindow* window = view_ ? view_->getWindow() : nullptr) window->CaptureMouse();
}

void GUIManager::releaseMouse() {
    if (glrender::IRenderWindow* window = view_ ? view_->getWindow() : nullptr) window->ReleaseMouse();
}

void GUIManager::drainEvents() {
    GuiQueuedEvent event;
    // Runs until the queue is empty. The sink is tested again for each event, so if it is removed
    // in the middle of a drain the remaining events are taken out unheard.
    while (popEvent(event))
        if (g_eventSink) g_eventSink(event);
}

}  // namespace vexel::engine
