/*
 * Ties the client together: it builds the scene, moves between the login, select and world
 * screens, passes input and connection events to the screen shown, and draws the frames. initScene
 * makes the scene roots and layers that initAfterDevice and the screens then use, so it runs
 * first. The shared screenState() decides who receives an event, and a playing video takes over
 * both input and drawing. Input is mostly offered to the GUI through the View base class before
 * the world gets it. Shutdown takes everything down in order of dependence and runs once, from the
 * destructor at the latest.
 */
#include "game/app/MyView.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "basic/audio/AudioManager.h"
#include "basic/image/Image.h"
#include "basic/media/BGMusic.h"
#include "basic/media/VideoPlayer.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/nodes/text/Nunderpolygon.h"
#include "engine/scene/cameras/CameraPath.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/app/CGameHint.h"
#include "game/app/CreateAs.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/data/EffectRes.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/DlgSystemPages.h"
#include "game/hud/HudRows.h"
#include "game/play/PlayRes.h"
#include "game/hud/MessageBoxCaption.h"
#include "game/battle/Battle.h"
#include "game/world/Game.h"
#include "game/world/PlayerLookupLua.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/screens/Login.h"
#include "game/screens/ScreenConsumers.h"
#include "game/screens/Select.h"
#include "game/screens/SelectDialogs.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "netio/MsgQueue.h"
#include "game/app/LauncherConfig.h"
#include "game/app/WindowIcon.h"
#include "game/battle/DlgBattleBonuds.h"
#include "kernel/server/KernelApi.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "vfs/KernelFiles.h"
#include "vfs/LuaUtil.h"
#include "vfs/ResLoader.h"
#include "engine/scene/skins/Skin.h"
#include "glrender/device/RenderGL.h"
#include "kernel/runtime/Log.h"
#include "platform/Text.h"
#include <algorithm>
#include <lua.hpp>

using namespace vexel;
using namespace vexel::engine;

namespace {

// Engine key codes the application object acts on.
constexpr int32_t kKeyEnter = 4, kKeyEscape = 6, kKeySpace = 7;
// Button flags of the window's button events.
constexpr int32_t kButtonLeft = 1, kButtonRight = 4;
// Shift, Ctrl and Alt each arrive under two codes, and the handlers below accept either.
constexpr int32_t kKeyRightShift = 115, kKeyShift = 116, kKeyRightCtrl = 117, kKeyCtrl = 118;
constexpr int32_t kKeyRightAlt = 119, kKeyAlt = 120, kKeyPrintScreen = 128;
constexpr int32_t kCustomEventWindowResize = 24;
// Posted to the window by SetActive when the client comes to the front.
constexpr uint32_t kWmMove = 0x0003, kWmPaint = 0x000F;
// In radians, 45 degrees. SetScene and initAfterDevice start from it; OnResize keeps whatever the
// camera has.
constexpr float kSceneFov = 0.7854f;

// The ground height the engine's ground-hugging effects ask for: the
// level grid of the running battle, else the world's; 0 without either or
// off the grid.
float sceneHeightAt(float x, float z) {
    if (CBattle* battle = CBattle::current()) {
        float y = 0.0f;
        return battle->getLevel().getHeight(x, z, y) ? y : 0.0f;
    }
    return worldGroundHeight(x, z);
}

// Joined without a separator, so configFolder has to end in one. Both set-up steps use this path.
std::string guiStylePath() { return Config::getInstance().configFolder + "guistyle.xml"; }

}  // namespace

// The screens' message consumers come with the application object, so a
// program that links the library piecemeal still has them.
[[maybe_unused]] const bool g_screenConsumers = installScreenConsumers();
// These initialisers run from top to bottom while the program or library loads, before any view
// exists.
[[maybe_unused]] const bool g_worldConsumers = installWorldConsumers();
[[maybe_unused]] const bool g_npcConsumers = installNpcConsumers();
[[maybe_unused]] const bool g_battleConsumers = installBattleConsumers();
[[maybe_unused]] const bool g_mapRows = installMapRows();
[[maybe_unused]] const bool g_charStateConsumers = installCharStateConsumers();
[[maybe_unused]] const bool g_speedBarRows = CDlgSpeedBar::installRows();
// The per-frame steps of the player menu and the frame-rate display.
[[maybe_unused]] const bool g_hudRows = installHudRows();

// One state for the whole client, handed out by reference so that others can change it; the
// methods of MyView just compare it. Being a local static it is ready on first use, even during
// the start-up of other files.
int32_t& screenState() {
    static int32_t state = kScreenLogin;
    return state;
}

mat44 MakeLookAt(const vec3& eye, const vec3& target, const vec3& up) {
    mat44 m;
    m.MakeLookAt(eye.m[0], eye.m[1], eye.m[2], target.m[0], target.m[1], target.m[2], up.m[0], up.m[1], up.m[2]);
    return m;
}

namespace {
// Null until the first call of theView. peekTheView returns it as it is, for callers that must not
// create the view.
MyView* g_theView = nullptr;
}  // namespace

MyView& theView() {
    if (!g_theView) {
        g_theView = new MyView();
        g_theView->retain();  // the process keeps it to the end
    }
    return *g_theView;
}

MyView* peekTheView() { return g_theView; }

MyView::MyView() { viewProjection_.setIdentity(); }

// Shutdown sets shutDown_ at its end, so a view already taken down by hand is not taken down
// twice.
MyView::~MyView() {
    if (!shutDown_) Shutdown();
}

// Creates the world object on first use. Code that must not bring one into being tests game_
// instead.
CGame* MyView::GetGame() {
    if (!game_) game_ = std::make_unique<CGame>(*this);
    return game_.get();
}

// --- set-up -------------------------------------------------------------------

bool MyView::initScene() {
    // Set-up fails here for a missing root or when the network client's Init fails. Audio, music
    // and GUI style problems are logged and passed over.
    utils::AutoRef<Group> root = createAs<Group>("Group");
    if (!root) {
        kernel::logError("[MyView::initScene] the scene root could not be created.\r\n");
        return false;
    }
    setRootNodePtr(root.get());
    hudRootA_ = createAs<Group>("Nhud3d");
    hudRootB_ = createAs<Group>("Nhud3d");
    if (hudRootA_) root->addChild(hudRootA_.get());
    if (hudRootB_) root->addChild(hudRootB_.get());
    GUIManager* gui = GUIManager::getInstance();
    gui->initFonts();
    // A style that cannot be read is a fatal line of the GUI (it throws);
    // the client starts without it.
    try {
        // A failure is tolerated at this point, but initAfterDevice gives the same path to the
        // GUI's initialize, and there it ends the set-up.
        gui->loadGUIStyle(guiStylePath().c_str());
    } catch (int) {
        kernel::logError("[MyView::initScene] the GUI style could not be loaded; going on without it.\r\n");
    }
    // layers_[0] takes the world's root (setWorldScene), layers_[2] the level (SetScene) and
    // layers_[3] the effects. A layer that could not be created stays null, which the two setters
    // test for.
    for (auto& layer : layers_) {
        layer = createAs<Group>("Group");
        if (layer) root->addChild(layer.get());
    }
    SEMgr::getInstance()->setRoot(layers_[3].get());
    // The engine reaches the client's sounds through a plain function pointer, which Shutdown
    // takes out again before the sounds are released.
    SEMgr::getInstance()->setSoundCallback(&SoundDB::playEffectSound);
    Nunderpolygon::setHeightCallback(&sceneHeightAt);
    // The device name of the original client names a Windows back end; the
    // OpenAL default device stands in for it.
    if (!audManager::getInstance()->initialize("al", "")) kernel::logInfo("init audio failed.\r\n");
    CMsgBox::setButtonTextHook(&MessageBoxCaption);
    CDlgMgr::getInstance()->_pfnPlaySound = &SoundDB::playUISound;
    // Attached a second time in initAfterDevice, with the width the window has by then.
    CGameHint::getInstance().attach(hudRootA_.get(), getWidth());
    BGMusic* music = BGMusic::getInstance();
    if (music == nullptr || !music->setThreaded(true)) kernel::logInfo("init background music failed.\r\n");
    // The login server and version the launcher gave.
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    const LauncherServerSettings& server = launcherServerSettings();
    // Host, port and version are stored before Init, so they are in place for whatever it starts.
    client.loginHost = server.host;
    client.loginPort = server.port;
    client.version = server.clientVersion;
    return client.Init(nullptr);
}

// Returns -1 for a malformed event and 0 for the rest. The length word carries more than the size,
// so it is masked before the comparison. A failed connect is reported whichever connection it
// names, a close just for the current one.
int32_t MyView::OnNetEvent(netio::NetInfo* connection, const uint8_t* message, uint32_t* length) {
    if (message == nullptr || length == nullptr || (*length & netio::kPackSizeMask) < netio::kSystemEventSize) {
        kernel::logError("[MyView::OnNetEvent] a connection event without its type.\r\n");
        return -1;
    }
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    const uint8_t type = message[2];
    if (type == netio::NEVENTTYPE_CONNECT) {
        client.OnConnected(connection);
        return 0;
    }
    const bool failed = type == netio::NEVENTTYPE_CONNECTFAILED;
    // A close of the previous connection needs no reaction.
    if (failed || client.IsCurrentConnection(connection)) {
        if (screenState() == kScreenLogin) {
            if (failed)
                GetLogin()->OnConnectFailed();
            else
                GetLogin()->OnNetClosed();
        } else if (screenState() == kScreenSelect) {
            // A failure goes through GetSelect, which may create the screen, while a close reaches
            // a select screen that already exists. The world branch below makes the same
            // distinction with game_.
            if (failed)
                GetSelect()->OnNetError();
            else if (select_)
                select_->OnNetClosed();
        } else if (screenState() == kScreenWorld && (failed || game_)) {
            GetGame()->OnConnectionLost();
        }
    }
    // Also runs for a close of an older connection, which the screens were not told about.
    client.OnClosed(connection);
    return 0;
}

void MyView::ReturnToLogin() {
    CClientNetIO_M& client = CClientNetIO_M::GetInstance();
    // The message is its two-byte number, low byte first: 752 is 0x02F0, so 0xF0 and then 0x02. It
    // has to go out before Disconnect ends the connection.
    const uint8_t bye[2] = {752 & 0xFF, 752 >> 8};
    client.Send(bye, sizeof bye);
    client.Disconnect();
    // A static call, so it works whether or not a select screen exists at this moment.
    CSelect::ResetOperate();
    GotoLogin();
}

// Needs initScene to have run, because the GUI is hung into hudRootB_. A missing window or device
// is passed over; a GUI that fails to initialise makes the whole step fail.
bool MyView::initAfterDevice() {
    glrender::IRenderWindow* win = getWindow();
    if (win != nullptr) {
        setClientIcon(win->GetHWND());
        // The title text is code page 936; the window takes UTF-8.
        const auto title = platform::convertText(clientWindowTitle(), platform::CodePage::Cp936,
                                                 platform::CodePage::Utf8, platform::Unmappable::Replace);
        platform::setWindowText(win->GetHWND(), title ? title->c_str() : "");
    }
    if (glrender::IRenderDevice* dev = getDevice()) preloadShaders(dev, "/data/skin/shader");
    bool guiReady = false;
    try {
        guiReady = GUIManager::getInstance()->initialize(this, hudRootB_.get(), guiStylePath().c_str());
    } catch (int) {
        guiReady = false;
    }
    if (!guiReady) {
        kernel::logError("[MyView::initAfterDevice] the GUI could not be initialised.\r\n");
        return false;
    }
    // The client's Lua functions are registered before entry.lua runs, so that the script can
    // already call them.
    registerSelectLua(kernel::l3Kernel_GetLuaManager()->state());
    registerPlayerLookupLua(kernel::l3Kernel_GetLuaManager()->state());
    game::registerGameLua();
    kernel::LuaUtil::DoFile("/script/client/entry.lua");
    CDlgSystem::readConfigXML();
    const int32_t width = getWidth(), height = getHeight();
    camera.setViewport(0, 0, width, height);
    // A height of 0 would divide by zero, so the aspect falls back to 1. The near and far planes
    // hold until SetScene takes those of a level.
    camera.setPerspective(kSceneFov, height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f,
                          0.01f, 1000.0f);
    SetCamera(vec3(0.0f, 2.0f, 6.0f), vec3(0.0f, 1.0f, 0.0f), vec3(0.0f, 1.0f, 0.0f));
    camera.setClearColour(true, vec4(0.8f, 0.8f, 0.8f, 1.0f));
    // Looked up first so that a repeated set-up does not enter the same camera twice.
    if (std::find(cameras.begin(), cameras.end(), &camera) == cameras.end()) cameras.push_back(&camera);
    if (glrender::IRenderDevice* dev = getDevice()) dev->SetLightingEnable(false, true);
    CGameHint::getInstance().attach(hudRootA_.get(), width);
    g_IconRes.SetCursor(1);
    return true;
}

// --- screens ------------------------------------------------------------------

CLogin* MyView::GetLogin() { return CLogin::GetInstance(); }

// Created on demand and destroyed by leaveLoginOrSelect, so a later visit starts with a new
// object.
CSelect* MyView::GetSelect() {
    if (!select_) select_ = std::make_unique<CSelect>();
    return select_.get();
}

// Goes by the screen state and does nothing in the world. The screen is hidden before it is
// destroyed, and the login is peeked at so that leaving it does not create one.
void MyView::leaveLoginOrSelect() {
    if (screenState() == kScreenSelect && select_) {
        select_->Show(false);
        select_.reset();
        releaseSelectDialogs();
    } else if (screenState() == kScreenLogin && CLogin::peekInstance() != nullptr) {
        CLogin::peekInstance()->Show(false);
        CLogin::Release();
    }
}

// The world is merely hidden: game_ survives until endWorld. Called on the login screen itself,
// this releases the login and shows a new one.
void MyView::GotoLogin() {
    if (screenState() == kScreenWorld && game_) game_->Show(false);
    leaveLoginOrSelect();
    // Comes before Show, or it would also hide dialogs that the new screen opens.
    CDlgSingleton::hideAll(nullptr);
    GetLogin()->Show(true);
}

void MyView::GotoSelect() {
    if (screenState() == kScreenWorld && game_) game_->Show(false);
    // Called on the select screen this keeps the present select_, unlike GotoLogin, which would
    // discard it.
    if (screenState() == kScreenLogin) leaveLoginOrSelect();
    CDlgSingleton::hideAll(nullptr);
    GetSelect()->Show(true);
}

void MyView::GotoGame() {
    leaveLoginOrSelect();
    // GetGame creates the world object if need be. When the world is already the screen shown,
    // nothing happens.
    if (screenState() != kScreenWorld) GetGame()->Show(true);
}

void MyView::endWorld() {
    if (!game_) {
        // The battle is shut down even when no world object was ever created.
        theBattle().shutdown();
        return;
    }
    if (screenState() == kScreenWorld) game_->Show(false);
    // The battle's nodes and lent characters go before the world's.
    theBattle().shutdown();
    // The world's root leaves the layer before game_ is destroyed, so the scene does not go on
    // holding it.
    setWorldScene(nullptr);
    game_.reset();
}

// Layer 0 holds one root at most; null empties it. Setting the root it already has returns early
// and leaves the scene untouched.
void MyView::setWorldScene(Node* root) {
    Group* group = layers_[0].get();
    if (group == nullptr) return;
    if (group->getChildCount() == 1 && group->getChild(0) == root) return;
    group->removeAllChildren();
    if (root != nullptr) group->addChild(root);
}

// Merely notes the wish and logs it; nothing is taken down here, that is left to Shutdown.
void MyView::Quit() {
    quitRequested_ = true;
    kernel::logInfo("client quit...........\r\n");
}

void MyView::Shutdown() {
    // Goes first, so that no registered script event is left to refer to the dialogs and nodes
    // removed below.
    kernel::ScriptEventMgr::getInstance().clearAll();
    // The select screen, then the world, before the dialogs and scene roots
    // they hang into.
    select_.reset();
    endWorld();
    CGameHint::getInstance().Clear();
    levelSounds_.stopAll();
    levelSounds_.destroyAll();
    // Peeked at, so that shutting down does not create a dialog manager just to empty it.
    if (CDlgMgr* dialogs = CDlgMgr::peekInstance()) dialogs->destroyAll();
    SEMgr::getInstance()->clear();
    // The effect manager was given layers_[3] as its root, so it has to let go before the layers
    // are released.
    SEMgr::getInstance()->setRoot(nullptr);
    SEMgr::getInstance()->setSoundCallback(nullptr);
    // A full collection once the dialogs are gone lets finalisers of objects that scripts dropped
    // run while the scene root still exists.
    if (lua_State* L = kernel::l3Kernel_GetLuaManager()->state()) lua_gc(L, LUA_GCCOLLECT, 0);
    if (Node* root = getRootNode()) {
        // The root gives up its children first; the references kept here to the HUD roots and
        // layers follow, and the root itself goes last.
        if (auto* group = dynamic_cast<Group*>(root)) group->removeAllChildren();
        hudRootB_.reset(nullptr);
        hudRootA_.reset(nullptr);
        for (auto& layer : layers_) layer.reset(nullptr);
        setRootNodePtr(nullptr);
    }
    CGameHint::getInstance().Shutdown();
    CGameHint::getInstance().attach(nullptr, 0);
    g_IconRes.release();
    g_EffectRes.release();
    g_StringRes.clear();
    SoundDB::getInstance().release();
    if (BGMusic* music = BGMusic::getInstance()) music->setSilent(true);
    clear();
    shutDown_ = true;
}

// --- camera, scene, music -------------------------------------------------------

void MyView::SetCamera(const vec3& eye, const vec3& target, const vec3& up) {
    // While a path drives the camera the call is dropped entirely: the new values are not stored
    // for later either.
    if (camera.isFollowingPath()) return;
    eye_ = eye;
    target_ = target;
    up_ = up;
    const mat44 placement = MakeLookAt(eye, target, up);
    // An unchanged placement skips the listener, ray and map updates below. The comparison is by
    // bytes, so 0.0 and -0.0 count as different, which costs no more than a needless update.
    if (std::memcmp(placement.m, camera.getMatrix().m, sizeof(placement.m)) == 0) return;
    camera.setMatrix(placement);
    vec3 d(target.m[0] - eye.m[0], target.m[1] - eye.m[1], target.m[2] - eye.m[2]);
    const float distance = std::sqrt(d.m[0] * d.m[0] + d.m[1] * d.m[1] + d.m[2] * d.m[2]);
    // With eye and target in the same place the direction stays zero instead of being divided by
    // zero. From (0, 2, 6) to (0, 1, 0) the distance is the root of 37, about 6.083.
    if (distance != 0.0f) d = vec3(d.m[0] / distance, d.m[1] / distance, d.m[2] / distance);
    audManager* audio = audManager::getInstance();
    audio->setListenerDir(d.m[0], d.m[1], d.m[2], up.m[0], up.m[1], up.m[2]);
    audio->setListenerPos(eye.m[0], eye.m[1], eye.m[2]);
    audio->setListenerSpeed(0.0f, 0.0f, 0.0f);
    SoundDB::getInstance().setListenerPos(eye.m[0], eye.m[1], eye.m[2]);
    lookRay_.origin = eye;
    lookRay_.direction = d;
    lookRay_.length = distance;
    // The maps turn the player's dot with the camera's heading.
    if (screenState() == kScreenWorld && CDlgMap::IsCreated()) {
        CDlgMap* map = CDlgMap::GetInstance();
        // The heading lies in the ground plane, so the height difference is left out: (0, 2, 6) to
        // (0, 1, 0) gives (0, -6).
        map->SetUserDirection(target.m[0] - eye.m[0], target.m[2] - eye.m[2]);
        // Takes the heading back from the large map, so it has to follow the line above.
        if (CDlgSamllMap::IsShow()) CDlgSamllMap::GetInstance()->SetUserDirection(map->getHeading());
    }
}

void MyView::SetScene(Nlevelconfig* node) {
    Group* layer = layers_[2].get();
    if (layer == nullptr) return;
    // Setting the level already shown changes nothing, so its sounds and the music list are left
    // alone.
    if (layer->getChildCount() != 0 && layer->getChild(0) == node) return;
    // The old level's sounds are dropped while its node is still in the layer.
    if (layer->getChildCount() != 0) levelSounds_.rebuild(nullptr);
    layer->removeAllChildren();
    // Without a level the layer is just left empty; the music list and the clipping planes of the
    // last one remain.
    if (node == nullptr) return;
    levelSounds_.rebuild(node);
    // The sounds are built even when effects are switched off, and then silenced.
    if (!soundEffectsOn) levelSounds_.stopAll();
    // Stored without being played; PlayMusic with a null list plays it.
    musicList_ = node->getMusicList();
    const int32_t width = getWidth(), height = getHeight();
    camera.setPerspective(kSceneFov, height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f,
                          node->getVFNear(), node->getVFFar());
    layer->addChild(node);
}

void MyView::PlayMusic(const std::vector<std::string>* list) {
    // The list is kept even while music is off, so a later call with null can play it once musicOn
    // is set.
    if (list != nullptr) musicList_ = *list;
    if (musicOn) BGMusic::getInstance()->play(musicList_, 20000);
}

void MyView::PlayCameraPath(const char* name, Node* followed, const vec3& offset, bool restoreOnEnd,
                            int32_t restoreDuration, bool relative, int32_t shift) {
    // An empty name hands the camera a null path, and does so even when autoCamera is off; that
    // switch holds back named paths alone.
    if (name == nullptr || *name == '\0') {
        camera.startPath(nullptr, followed, offset, restoreOnEnd, restoreDuration, relative, shift);
        return;
    }
    if (!autoCamera) return;
    utils::AutoRef<CameraPath> path(
        dynamic_cast<CameraPath*>(kernel::l3Kernel_LoadResource("CameraPath", name, true, 0, false)));
    if (path) camera.startPath(path.get(), followed, offset, restoreOnEnd, restoreDuration, relative, shift);
}

void MyView::StopCameraPath(bool restore) { camera.stopPath(restore); }

// --- video --------------------------------------------------------------------

bool MyView::VideoPlay(const char* file, VideoCallback finished, bool skipOnEnterEscape, bool pauseOnSpace) {
    // A refused second video does not run its callback, in contrast to one that fails to start.
    if (videoPlaying_) return false;
    bool started = false;
    try {
        started = VideoPlayer::getInstance()->play(file, getWindow());
    } catch (const std::exception&) {
        kernel::logError("MyView::VideoPlay(%s) raise exception.\r\n", file != nullptr ? file : "");
    } catch (int) {
        kernel::logError("MyView::VideoPlay(%s) raise exception.\r\n", file != nullptr ? file : "");
    }
    if (!started) {
        // The callback runs here too, so whoever waits for the end of the video goes on without
        // it. The caller must not run it again on false.
        if (finished != nullptr) finished();
        return false;
    }
    videoPlaying_ = true;
    videoSkips_ = skipOnEnterEscape;
    videoPauses_ = pauseOnSpace;
    videoFinished_ = finished;
    return true;
}

void MyView::VideoStop() {
    VideoPlayer::getInstance()->stop();
    // The key that stopped the video must not leave its trace in the edit
    // box the player was typing into: its text goes, not only what it shows.
    if (GUIManager* gui = GUIManager::peekInstance())
        if (auto* edit = dynamic_cast<GUI_edit*>(gui->getFocusWidget())) edit->setText("");
    // The callback is copied and the playing state cleared before it is called, because it may
    // itself start the next video: VideoPlay refuses while videoPlaying_ is set, and clearing
    // afterwards would wipe the new callback.
    const VideoCallback finished = videoFinished_;
    videoFinished_ = nullptr;
    videoPlaying_ = false;
    if (finished != nullptr) finished();
}

void MyView::VideoPause() {
    VideoPlayer* player = VideoPlayer::getInstance();
    // A toggle: a pause that reports false is taken to mean the video already stands still, so it
    // is resumed.
    if (!player->pause()) player->resume();
}

// --- input --------------------------------------------------------------------

// The name plates of everyone in view while Shift is held in the world: the
// battle's own when one runs.
void MyView::showNamePlates(bool on) {
    if (CBattle* battle = CBattle::current()) {
        battle->refreshNames(on);
        return;
    }
    // Without a battle this needs game_; the key handlers call it just when shownGame gave a
    // world.
    game_->setNPCNamePlates(on);
    game_->setPlayerNamePlates(on);
    game_->setUserNamePlate(on);
}

// Null on the other screens even though game_ may exist, since leaving the world hides it without
// destroying it.
CGame* MyView::shownGame() const { return screenState() == kScreenWorld ? game_.get() : nullptr; }

// The game's modifier flags follow the Shift and Ctrl keys whoever takes
// the key (a focused chat line too): a click's meaning depends on them.
void MyView::trackModifierFlags(int32_t key, bool down) {
    if (key == kKeyShift || key == kKeyRightShift) setGameModifierFlag(0, down);
    if (key == kKeyCtrl || key == kKeyRightCtrl) setGameModifierFlag(1, down);
}

bool MyView::OnKeyDown(int32_t key) {
    if (videoPlaying_) return false;
    trackModifierFlags(key, true);
    // A key the GUI takes ends here: the held flags, the name plates and the world do not see it.
    // The modifier flags were already set above.
    if (View::OnKeyDown(key)) return true;
    CGame* world = shownGame();
    if (key == kKeyShift || key == kKeyRightShift) {
        shiftHeld_ = true;
        if (world) showNamePlates(true);
    }
    if (key == kKeyCtrl || key == kKeyRightCtrl) ctrlHeld_ = true;
    if (key == kKeyAlt || key == kKeyRightAlt) altHeld_ = true;
    if (world) world->OnKeyDown(key);
    return true;
}

bool MyView::OnKeyUp(int32_t key) {
    // Comes before the video test: a Shift pressed before a video and let go during it would
    // otherwise stay flagged.
    trackModifierFlags(key, false);
    if (videoPlaying_) {
        // The video reacts to the release, so this same release does not reach the screen that
        // follows. Other releases are swallowed while it plays.
        if ((key == kKeyEnter || key == kKeyEscape) && videoSkips_) VideoStop();
        else if (key == kKeySpace && videoPauses_) VideoPause();
        return true;
    }
    if (key == kKeyPrintScreen) {
        // An empty path means failure. Otherwise the path itself goes into the hint.
        const std::string shot = SaveScreenshot();
        if (shot.empty())
            game::ShowHint("SCREEN_SHOT_FAIL");
        else
            game::ShowHintM("SCREEN_SHOT_OK", shot);
        return true;
    }
    CGame* world = shownGame();
    if (key == kKeyShift || key == kKeyRightShift) {
        shiftHeld_ = false;
        if (world) showNamePlates(false);
    }
    if (key == kKeyCtrl || key == kKeyRightCtrl) ctrlHeld_ = false;
    if (key == kKeyAlt || key == kKeyRightAlt) altHeld_ = false;
    // The result is ignored, unlike in OnKeyDown: the world hears of a release even when the GUI
    // takes it, so a key that went down in the world does not stay down there.
    View::OnKeyUp(key);
    if (world) world->OnKeyUp(key);
    return true;
}

bool MyView::OnChar(uint16_t code, uint16_t second) {
    if (videoPlaying_) return false;
    if (View::OnChar(code, second)) return true;
    // Of the characters the GUI leaves over, just Enter (13) and Escape (27) go on, and only when
    // both codes agree. The first match below takes them, so an open login comes before the chat
    // line.
    if (code != second || (code != 13 && code != 27)) return true;
    if (CLogin::IsShown()) {
        CLogin::peekInstance()->OnChar(code, second);
    } else if (CDlgSelect_NewChar::IsShown()) {
        CDlgSelect_NewChar::peekInstance()->OnChar(code, second);
    } else if (CDlgChat::inputHasFocus()) {
        // Enter sends the chat bar's line, Escape leaves it.
        CDlgChat::GetInstance()->onEnterKey(static_cast<int16_t>(code), static_cast<int16_t>(second));
    } else if (CDlgSelect_Operate::IsShown()) {
        CDlgSelect_Operate::peekInstance()->OnChar(code, second);
    }
    return true;
}

bool MyView::OnButtonDown(int32_t button, int32_t x, int32_t y) {
    CGame* world = shownGame();
    // A right click first cancels a pending mouse operation (a skill or an
    // item waiting for its target) and does nothing else.
    if (world && button == kButtonRight && world->getMouseOperation() != 0) {
        world->SetMouseOperation(0, true);
        return true;
    }
    // The GUI is asked before the world, so a click it takes on a dialog does not also act on the
    // ground behind it.
    if (View::OnButtonDown(button, x, y)) return true;
    if (button == kButtonLeft) {
        if (world) world->onLeftButtonDown();
    } else if (button == kButtonRight && game_) {
        if (game_->getMouseOperation() != 0)
            game_->SetMouseOperation(0, true);
        else
            game_->onRightButtonDown(x, y);
    }
    return true;
}

bool MyView::OnButtonUp(int32_t button, int32_t x, int32_t y) {
    // The reverse order of OnButtonDown: the world hears of the release first and unconditionally,
    // so an action begun in the world ends even when the cursor is over a dialog by then.
    if (CGame* world = shownGame()) {
        if (button == kButtonLeft)
            world->OnMouseLButtonUp(x, y);
        else if (button == kButtonRight)
            world->OnMouseRButtonUp(x, y);
    }
    return View::OnButtonUp(button, x, y);
}

bool MyView::OnMouseMove(int32_t x, int32_t y, int32_t a, int32_t b, int32_t buttons) {
    // The bonus pick follows the mouse when it moved.
    if ((x != mouseX_ || y != mouseY_) && CDlgBattleBonuds::isVisible())
        CDlgBattleBonuds::getInstance()->onMouseMove(x, y, -1);
    // Stored after the comparison above, which needs the previous position.
    mouseX_ = x;
    mouseY_ = y;
    mouseButtons_ = buttons;
    View::OnMouseMove(x, y, a, b, buttons);
    // While the right-button drag turns the camera the cursor is the
    // world's, even when it passes over a dialog.
    if (game_ && game_->isMouseDragging()) return true;
    GUIManager* gui = GUIManager::peekInstance();
    // Read after View::OnMouseMove has seen the new position. During a camera drag the line is not
    // reached and the flag keeps its last value.
    mouseOverGui_ = gui != nullptr && gui->getHover() != nullptr;
    return true;
}

bool MyView::OnMouseWheel(int32_t x, int32_t y, int32_t notches, int32_t modifiers, bool flagA, bool flagB) {
    // A wheel turn that the GUI uses does not reach the world.
    if (View::OnMouseWheel(x, y, notches, modifiers, flagA, flagB)) return true;
    if (CGame* world = shownGame()) world->OnMouseWheel(x, y, notches, modifiers, flagA, flagB);
    return true;
}

void MyView::frame() {
    glrender::IRenderDevice* dev = getDevice();
    if (videoPlaying_) {
        // The newest video frame in place of the scene, shown like one.
        if (dev == nullptr) return;
        // Black around the picture; the scene's clear colour is kept.
        float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
        // Saved because the video needs black; it is set back right after the clear, before
        // anything can return.
        dev->GetClearColor(r, g, b, a);
        frameBegin();
        dev->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        dev->Clear(true, true, false);
        dev->SetClearColor(r, g, b, a);
        VideoPlayer::getInstance()->repaint(getWindow());
        frameEnd();
        return;
    }
    if (dev == nullptr) return;
    // Culling comes before frameBegin, and SaveScreenshot keeps the same order when it draws its
    // picture.
    cullCameras(nullptr, nullptr);
    frameBegin();
    dev->Clear(false, true, false);
    render(nullptr);
    frameEnd();
}

void MyView::OnResize(int32_t width, int32_t height) {
    // A window without area would make the aspect divide by zero, so the last usable layout is
    // kept.
    if (width < 1 || height < 1) return;
    if (videoPlaying_) VideoPlayer::getInstance()->setVideoPosition(0, 0, width, height);
    camera.setViewport(0, 0, width, height);
    // Field of view and planes are taken from the camera itself, so a level's own near and far
    // survive the resize. 1024 by 768 gives an aspect of 1.333.
    camera.setPerspective(camera.fov, static_cast<float>(width) / static_cast<float>(height), camera.getNear(),
                          camera.getFar());
    // The GUI gets its new rectangle before the dialogs are laid out again.
    if (GUIManager* gui = GUIManager::peekInstance()) gui->setRect(0, 0, width, height);
    if (CDlgMgr* dialogs = CDlgMgr::peekInstance()) dialogs->relayoutAll(true);
    CGameHint::getInstance().setWindowWidth(width);
    CGameHint::getInstance().Layout();
    // Posted last, when camera, dialogs and hints already have the new size for scripts that react
    // to it.
    kernel::ScriptEventMgr::getInstance().postCustomEvent(kCustomEventWindowResize, width, height);
}

void MyView::SetActive(bool flag) {
    View::SetActive(flag);
    if (!flag) {
        // A key released in another window never reaches this one.
        setGameModifierFlag(0, false);
        setGameModifierFlag(1, false);
        return;
    }
    if (glrender::IRenderWindow* win = getWindow()) {
        // Posted rather than sent, so the window handles both messages later from its queue and
        // not inside this call.
        platform::postMessage(win->GetHWND(), kWmMove, 0, 0);
        platform::postMessage(win->GetHWND(), kWmPaint, 0, 0);
    }
    if (videoPlaying_) VideoPlayer::getInstance()->repaint(getWindow());
}

void MyView::OnClose() {
    // Before the world is entered, closing the window quits at once. In the world it opens the
    // system dialog and the client runs on.
    if (screenState() == kScreenLogin || screenState() == kScreenSelect) {
        Quit();
    } else if (screenState() == kScreenWorld) {
        CDlgSystem::showOnTop(true);
    }
}

bool MyView::OnPreTranslateMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) {
    return View::OnPreTranslateMessage(message, wParam, lParam);
}

// --- screenshot -----------------------------------------------------------------

std::string MyView::SaveScreenshot() {
    glrender::IRenderDevice* dev = getDevice();
    if (dev == nullptr) return {};
    kernel::l3Kernel_CreateDirectory("/game/screenshot");
    char path[64];
    // Takes the lowest free number, so gaps are filled: with 0000 and 0002 present the next is
    // 0001. From 10000 on the name simply grows by a digit, for which path has room.
    for (int number = 0;; ++number) {
        std::snprintf(path, sizeof(path), "/game/screenshot/screenshot%04d.jpg", number);
        if (!kernel::l3Kernel_Exists(path)) break;
    }
    int32_t x = 0, y = 0, width = 0, height = 0;
    dev->GetViewport(x, y, width, height);
    if (width < 1 || height < 1) {
        kernel::logError("[MyView::SaveScreenshot] the viewport (%d, %d, %d, %d) is empty.\r\n", x, y, width, height);
        return {};
    }
    // Four bytes a pixel: 1024 by 768 needs 3145728. The cast comes first so that the product is
    // computed as size_t and not as int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    // The picture is drawn again for the read: OpenGL reads its back buffer
    // before presenting (RGBA, bottom row first), Direct3D 9 its front
    // buffer after (its 32-bit format, top row first).
    const bool d3d9 = glrender::useDirect3D9;
    bool read = false;
    cullCameras(nullptr, nullptr);
    frameBegin();
    render(nullptr);
    if (!d3d9) read = dev->ReadColorBuffer(x, y, width, height, 0, glrender::READTYPE_UINT8, pixels.data());
    frameEnd();
    if (d3d9) read = dev->ReadColorBuffer(x, y, width, height, 4, glrender::READTYPE_UINT8, pixels.data());
    utils::AutoRef<basic::l3Image> image = createAs<basic::l3Image>("l3Image");
    // A failed read or a missing image stops the chain here, so no file is opened for it.
    bool saved = read && image && image->Init(width, height, basic::RGBA8888, pixels.data());
    if (saved) {
        // OpenGL delivered the bottom row first, so the rows are turned over before writing.
        if (!d3d9) image->Flip();
        kernel::l3File* file = kernel::l3Kernel_OpenFile(path, 2);
        saved = file != nullptr && image->WriteToFile(file);
        // Closed whether or not the writing worked; a file that could not be opened has nothing to
        // close.
        if (file != nullptr) kernel::l3Kernel_CloseFile(file);
    }
    if (!saved) {
        kernel::logError("[MyView::SaveScreenshot] %s could not be written.\r\n", path);
        return {};
    }
    return path;
}
