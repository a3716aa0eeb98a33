/*
 * Decides whether a script's host path may be mounted: target and root are both resolved to
 * link-free paths, and the target passes only if the way from root to target never climbs out.
 */
#include "vfs/ScriptMounts.h"

#include <filesystem>

#include "kernel/runtime/Log.h"
#include "kernel/runtime/WorkDir.h"
#include "platform/HostFiles.h"

namespace vexel::kernel {

namespace {

std::string& rootSetting() {
    static std::string folder;
    return folder;
}

// The path as the mount resolves it, then with every link followed.
bool canonicalHostPath(const std::string& path, std::filesystem::path& out) {
    const std::string resolved = platform::resolvePath(path);
    if (resolved.empty()) return false;
    std::error_code error;
    // The path's last parts need not exist. Failures come back in the error code instead of being
    // thrown, and insideRoot then refuses the target.
    out = std::filesystem::weakly_canonical(std::filesystem::path(resolved), error);
    return !error;
}

bool insideRoot(const char* target) {
    if (target == nullptr || target[0] == '\0') return false;
    std::filesystem::path root, resolved;
    if (!canonicalHostPath(getScriptMountRoot(), root) || !canonicalHostPath(target, resolved)) return false;
    // Compares whole path parts, not text: from /game, /game/mods gives "mods" and /game itself
    // ".", both accepted, while /game2 gives "../game2" and is refused.
    const std::filesystem::path relative = resolved.lexically_relative(root);
    if (relative.empty() || relative.is_absolute()) return false;
    return *relative.begin() != "..";
}

}  // namespace

void setScriptMountRoot(const std::string& folder) { rootSetting() = folder; }

std::string getScriptMountRoot() {
    const std::string& folder = rootSetting();
    return folder.empty() ? workDir() : folder;
}

bool allowScriptMount(const char* label, const char* target) {
    if (insideRoot(target)) return true;
    logError("[%s] refused target %s: not inside the game folder.\r\n", label != nullptr ? label : "",
             target != nullptr ? target : "(null)");
    return false;
}

}  // namespace vexel::kernel
