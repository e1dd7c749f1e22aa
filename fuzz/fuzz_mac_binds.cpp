// The bind check reads the host paths that the guest asks for, and whatever a terminal passes.
// Each input line is one bind source ("!" first: read-only; a relative one lies below the home
// folder), checked against the shares of a home folder made for the run. The check either refuses
// the binds with an AppFailure, or every share it adds is an existing folder under a plain absolute
// path that overlaps neither a share nor another added share.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/runtime/mac_binds.h"
#include "platform/files.h"
#include "shared/docker_run_parser.h"
#include "shared/failure.h"

namespace {

struct Home {
    std::string path;
    std::vector<qb::HostShare> shares;
    ~Home()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// A home folder with a writable share, a read-only share and a few folders, files and a link
// beside them.
const Home& home()
{
    static const Home made = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "fuzz-mac-binds-XXXXXX").string();
        if (::mkdtemp(folder.data()) == nullptr)
            std::abort();
        ::setenv("HOME", folder.c_str(), 1); // the home folder is a root of the users area
        for (const char* inside : {"ann/app/src", "ann/data", "ann/new/deep", "bob"})
            std::filesystem::create_directories(folder + "/" + inside);
        std::ofstream(folder + "/ann/app/config.yml") << "a: 1\n";
        std::ofstream(folder + "/notes.txt") << "notes\n";
        std::filesystem::create_symlink(folder + "/ann/new", folder + "/bob/link");
        return Home{folder, {{.path = folder + "/ann/app"}, {.path = folder + "/ann/data", .readOnly = true}}};
    }();
    return made;
}

bool overlaps(std::string_view a, std::string_view b)
{
    const auto inside = [](std::string_view path, std::string_view folder) {
        return path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/';
    };
    return a == b || inside(a, b) || inside(b, a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<qb::BindRequirement> binds;
    for (std::size_t start = 0; start <= text.size();) {
        const auto end = std::min(text.find('\n', start), text.size());
        std::string line = text.substr(start, end - start);
        const bool readOnly = line.starts_with('!');
        if (readOnly)
            line.erase(0, 1);
        // An absolute source as it stands, any other below the home folder.
        binds.push_back({.source = line.starts_with('/') ? line : home().path + "/" + line, .readOnly = readOnly});
        start = end + 1;
    }

    std::vector<qb::HostShare> added;
    try {
        added = qb::planMacBinds(binds, home().shares);
    } catch (const qb::AppFailure&) {
        return 0;
    }
    for (std::size_t i = 0; i < added.size(); ++i) {
        const auto& share = added[i];
        if (!share.path.starts_with('/') || share.path.find('\0') != std::string::npos ||
            qb::DockerRunParser::standardized(share.path) != share.path || !qb::files::isFolder(share.path) ||
            share.automatic != true)
            std::abort();
        for (const auto& existing : home().shares)
            if (overlaps(share.path, existing.path))
                std::abort();
        for (std::size_t j = 0; j < i; ++j)
            if (overlaps(share.path, added[j].path))
                std::abort();
    }
    return 0;
}
