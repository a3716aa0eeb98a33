#pragma once
// The launcher's configuration string, "key=value;key=value...": parsed into
// one ordered map and applied to the client's start-up state.
#include <cstdint>
#include <map>
#include <string>

// Removes leading and trailing blanks (character 32 only; tabs stay).
void TrimSpaces(std::string& text);

// Parses p into `into` (cleared first): leading ";" skipped, pairs split at
// "=" and ";", keys and values trimmed, a repeated key overwriting; text
// without "=" ends the parse. Logs each pair, the value only for the keys
// the client knows (another key's value may carry a token).
void parseLauncherConfig(const char* p, std::map<std::string, std::string>& into);

// The client-wide map: parse p into it, then LauncherConfig_Apply.
void LauncherConfig_Parse(const char* p);
// The value of a key, or null when the key is absent.
const char* LauncherConfig_Get(const char* key);
// Applies the recognised keys (local folder, download sites, login server
// and client version); other keys stay in the map without effect.
void LauncherConfig_Apply();
std::map<std::string, std::string>& launcherConfig();

// "a.b.c.d" (decimal) as a << 24 | b << 16 | c << 8 | d; fields the text
// lacks count as 0.
uint32_t parseClientVersion(const char* text);

// What the launcher configured for the game's network client, which reads
// it when it starts.
struct LauncherServerSettings {
    std::string host;
    uint16_t port = 0;
    uint32_t clientVersion = 0;
};
LauncherServerSettings& launcherServerSettings();

// The client's local game folder (ends in a separator once start-up set it).
std::string& clientLocalFolder();
// The window title MyView shows; empty unless set.
std::string& clientWindowTitle();
