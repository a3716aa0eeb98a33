#pragma once
// The launcher's part of a start-up on a download site, for the start-up
// cases that run the client in a fresh child: nginx serving the site, the
// client's local folder in the child's folder, the site as the download
// site, and the headless window backend.
#include <filesystem>
#include <ostream>
#include <string>

#include "game/app/LauncherConfig.h"
#include "platform/Window.h"
#include "support/Peers.h"
#include "vfs/http/HttpDownload.h"

namespace ferro::test {

// False, with a line in `outcome`, when nginx did not start.
inline bool serveSiteToClient(NginxServer& nginx, const std::filesystem::path& site, const std::string& folder,
                              std::ostream& outcome) {
    std::string error;
    if (!nginx.start(site, std::filesystem::path(folder) / "nginx", &error)) {
        outcome << "nginx: " << error << "\n";
        return false;
    }
    clientLocalFolder() = folder + "/game/";
    addDownloadSite((nginx.base() + "/").c_str());
    platform::selectWindowBackend(platform::WindowBackend::Headless);
    return true;
}

}  // namespace ferro::test
