// "config.xml", the settings the client keeps for itself, and the screen
// mode in the launcher's "launcher_config.xml".
#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/hud/DlgSystem.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/hud/DlgSystemPages.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/runtime/Log.h"
#include "platform/HostFiles.h"
#include "vfs/KernelFiles.h"
#include "vfs/XmlFile.h"

using vexel::engine::Config;

namespace {

constexpr int32_t kSliderMax = 10;

// The file's host name made writable by its owner, as the settings are
// rewritten in place (a file copied read-only stays usable).
void makeConfigWritable(const std::string& path) {
    // The buffer starts zeroed and one byte less than its size is offered, so the name stays
    // terminated and an unwritten buffer reads as empty.
    char native[1024] = {};
    // A host folder's merge answers 0 while it fills the buffer: the name
    // written is what counts.
    vexel::kernel::l3Kernel_MountedPathToReal(path.c_str(), native, sizeof native - 1);
    if (native[0] == '\0') return;
    // Before the first save there is no file yet, and nothing to change.
    if (platform::fileExists(native)) platform::makeWritable(native);
}

int32_t clampSlider(int32_t value) { return std::clamp(value, 0, kSliderMax); }

// The "id" of a store element: its own when present, else the one before.
int32_t elementId(const TiXmlElement* element, int32_t previous) {
    int32_t id = previous;
    if (element->QueryIntAttribute("id", &id) != TIXML_SUCCESS) return previous;
    return id;
}

void readGameElement(const TiXmlElement* element) {
    const TiXmlElement* account = element->FirstChildElement("account");
    if (account == nullptr) return;
    const char* value = account->Attribute("value");
    // An empty account does not replace the current one; writeGameElement likewise leaves the
    // element out when there is none.
    if (value != nullptr && value[0] != '\0') CDlgSystem_GameConfig::GetInstance()->setAccount(value);
}

void readChatElement(const TiXmlElement* element) {
    CDlgSystem_ChatConfig* page = CDlgSystem_ChatConfig::GetInstance();
    int32_t id = 0;
    for (const TiXmlElement* chat = element->FirstChildElement("chat"); chat; chat = chat->NextSiblingElement("chat")) {
        id = elementId(chat, id);
        // Ids outside the ten places are skipped.
        if (const char* value = chat->Attribute("value")) page->setChatText(id, value);
    }
    // The edit fields are filled once, after all the texts are in place.
    page->fillEdits();
}

void readSoundElement(const TiXmlElement* element) {
    SoundSettings& sound = soundSettings();
    int32_t id = 0;
    for (const TiXmlElement* entry = element->FirstChildElement("sound"); entry;
         entry = entry->NextSiblingElement("sound")) {
        id = elementId(entry, id);
        int32_t value = 0;
        // An entry with an id outside the table or without a readable number is skipped, and that
        // setting keeps its earlier value. The id is still remembered for a following entry that
        // has none.
        if (id < 0 || id >= SoundSettings::kCount || entry->QueryIntAttribute("value", &value) != TIXML_SUCCESS)
            continue;
        // Both copies are set, so the sound page starts with no unsaved difference; refresh below
        // then applies the values.
        sound.saved[size_t(id)] = value;
        sound.pending[size_t(id)] = value;
    }
    CDlgSystem_SoundConfig::GetInstance()->refresh();
}

// A missing switch counts as off, while a missing slider takes its fallback. So cpu="15" is
// clamped to 10, and a missing optaction becomes 5.
void readDisplayElement(const TiXmlElement* element) {
    DisplaySettings& display = displaySettings();
    int32_t value = 0;
    display.bloom = element->QueryIntAttribute("bloom", &value) == TIXML_SUCCESS && value != 0;
    display.autoCamera = element->QueryIntAttribute("auto_camera", &value) == TIXML_SUCCESS && value != 0;
    const struct {
        const char* name;
        int32_t* field;
        int32_t fallback;
    } sliders[] = {{"optaction", &display.optaction, 5},
                   {"charlod", &display.charlod, 5},
                   {"rescache", &display.rescache, 0},
                   {"cpu", &display.cpu, 10}};
    for (const auto& slider : sliders)
        *slider.field = element->QueryIntAttribute(slider.name, &value) == TIXML_SUCCESS ? clampSlider(value)
                                                                                           : slider.fallback;
    // The page reads the settings only after every field has been filled.
    CDlgSystem_DisplayConfig::GetInstance()->readConfig();
}

void writeGameElement(TiXmlElement* root) {
    auto* element = new TiXmlElement("gameconfig");
    // LinkEndChild hands the element to its parent, which frees it with the document; that is why
    // no delete appears in these writers.
    root->LinkEndChild(element);
    const std::string& account = CDlgSystem_GameConfig::GetInstance()->account();
    if (account.empty()) return;
    auto* child = new TiXmlElement("account");
    child->SetAttribute("value", account.c_str());
    element->LinkEndChild(child);
}

void writeChatElement(TiXmlElement* root) {
    auto* element = new TiXmlElement("chatconfig");
    root->LinkEndChild(element);
    for (int32_t i = 0; i < CDlgSystem_ChatConfig::kTexts; ++i) {
        auto* chat = new TiXmlElement("chat");
        chat->SetAttribute("id", i);
        chat->SetAttribute("value", CDlgSystem_ChatConfig::getChatText(i));
        element->LinkEndChild(chat);
    }
}

void writeSoundElement(TiXmlElement* root) {
    SoundSettings& sound = soundSettings();
    // The volume positions are never stored silent.
    for (size_t i : {size_t(2), size_t(3)}) sound.saved[i] = std::max(sound.saved[i], 1);
    auto* element = new TiXmlElement("soundconfig");
    root->LinkEndChild(element);
    for (int32_t i = 0; i < SoundSettings::kCount; ++i) {
        auto* entry = new TiXmlElement("sound");
        entry->SetAttribute("id", i);
        entry->SetAttribute("value", sound.saved[size_t(i)]);
        element->LinkEndChild(entry);
    }
}

void writeDisplayElement(TiXmlElement* root) {
    const DisplaySettings& display = displaySettings();
    auto* element = new TiXmlElement("displayconfig");
    // The switches are written only when on, which matches the reader taking a missing one as off.
    if (display.bloom) element->SetAttribute("bloom", 1);
    if (display.autoCamera) element->SetAttribute("auto_camera", 1);
    element->SetAttribute("optaction", display.optaction);
    element->SetAttribute("charlod", display.charlod);
    element->SetAttribute("rescache", display.rescache);
    element->SetAttribute("cpu", display.cpu);
    root->LinkEndChild(element);
    // Window mode and resolution are not in this element. They go to the launcher's file, so every
    // save of the client settings updates that file too.
    writeLauncherConfig(display);
}

}  // namespace

std::string CDlgSystem::configPath() { return Config::getInstance().gameConfigFolder + "config.xml"; }

// Each section is optional, and one that is missing leaves its settings as they are. Without a
// readable file or a root element nothing is changed and the answer is false.
bool CDlgSystem::readConfigXML() {
    const std::string path = configPath();
    makeConfigWritable(path);
    TiXmlDocument document;
    if (!vexel::kernel::loadXmlDocument(path.c_str(), document)) {
        vexel::kernel::logInfo("[CDlgSystem::readConfigXML] %s cannot be opened; the built-in settings stay.\r\n",
                               path.c_str());
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) return false;
    if (const TiXmlElement* element = root->FirstChildElement("gameconfig")) readGameElement(element);
    if (const TiXmlElement* element = root->FirstChildElement("chatconfig")) readChatElement(element);
    if (const TiXmlElement* element = root->FirstChildElement("soundconfig")) readSoundElement(element);
    if (const TiXmlElement* element = root->FirstChildElement("displayconfig")) readDisplayElement(element);
    return true;
}

// Writes the file anew from all four groups of settings, so saving from one page also stores the
// current settings of the others.
bool CDlgSystem::writeConfigXML() {
    const std::string path = configPath();
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "gb2312", "yes"));
    auto* root = new TiXmlElement("root");
    document.LinkEndChild(root);
    writeGameElement(root);
    writeChatElement(root);
    writeSoundElement(root);
    writeDisplayElement(root);

    // The folder is made on the first save of a fresh installation.
    std::string folder = Config::getInstance().gameConfigFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!vexel::kernel::l3Kernel_IsDirectory(folder.c_str())) vexel::kernel::l3Kernel_CreateDirectory(folder.c_str());
    // The write-protection is lifted just before saving, as an existing file could otherwise
    // refuse the new content.
    makeConfigWritable(path);
    if (!vexel::kernel::saveXmlDocument(path.c_str(), document)) {
        char line[1200];
        std::snprintf(line, sizeof line, "Save to '%s' failed.", path.c_str());
        CDlgChatLog::GetInstance()->AddSysLog(line);
    }
    return true;
}

// Without the launcher's file the display settings are left untouched and the answer is false.
bool readLauncherConfig(DisplaySettings& display) {
    if (!platform::fileExists(kLauncherConfigFile)) return false;
    vexel::kernel::CoreConfig store(kLauncherConfigFile, true);
    int32_t value = 0;
    // Full screen needs a stored value other than 0; a missing one means windowed. A missing
    // resolution index becomes -1.
    display.windowed = !(store.queryIntegerVar("IS_FULL_SCREEN", value) && value != 0);
    display.resolutionIndex = store.queryIntegerVar("RESOLUTION_INDEX", value) ? value : -1;
    return true;
}

// Only updates a launcher file that already exists and never creates one. The full-screen value is
// the inverse of windowed, mirroring readLauncherConfig.
bool writeLauncherConfig(const DisplaySettings& display) {
    if (!platform::fileExists(kLauncherConfigFile)) return false;
    vexel::kernel::CoreConfig store(kLauncherConfigFile, true);
    store.setIntegerVar("RESOLUTION_INDEX", display.resolutionIndex);
    store.setIntegerVar("IS_FULL_SCREEN", display.windowed ? 0 : 1);
    return store.save();
}
