#pragma once
// What a client run needs beside the downloaded files, as the game's
// installed folder gives it: the kernel configuration in the folder the
// client starts in, and a sound output that opens on a machine with no one
// to hear it.
#include <filesystem>
#include <string>

namespace launcher {

// Writes the kernel configuration the client reads at start-up
// ("coreconfig.xml": the large message queue of the client's connections)
// into the local game folder; false with the reason in *error when it
// cannot be written.
bool writeClientConfiguration(const std::filesystem::path& local, std::string* error);

// Makes the local game folder the working folder, where the client looks for
// its kernel configuration. Every path the launcher itself still needs is
// made absolute before (absolutePath).
bool enterClientFolder(const std::filesystem::path& local, std::string* error);

// The path from the launcher's start folder; an empty one stays empty.
std::string absolutePath(const std::string& path);

// Headless there is no sound device to open: OpenAL's null output is chosen
// unless the caller chose an output already, so that the client's audio
// device and its sound sources open as on a player's machine.
void chooseSilentSound();

}  // namespace launcher
