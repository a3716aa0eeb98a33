#pragma once
// The launcher's part of a start-up on a download site, for the start-up
// cases that run the client in a fresh child: nginx serving the site, the
// client's local folder in the child's folder, the site as the download
// site, and the headless window backend; and what the child wrote.
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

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

// The lines the child wrote to "outcome.txt" in the folder.
inline std::vector<std::string> outcomeLines(const std::filesystem::path& folder) {
    std::ifstream in(folder / "outcome.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace ferro::test
