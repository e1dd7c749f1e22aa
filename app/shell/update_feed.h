#pragma once

// The app-update feed: one small JSON record on the maker's update server that names the newest
// build and where to download it. The app only reads it; installing is the user's.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QSslConfiguration>
#include <QUrl>
#include <qcoro/qcorotask.h>

namespace qb {

struct UpdateFeed;

struct AppUpdate {
    std::string version;     // for the user; never compared
    std::int64_t build = 0;  // compared with the installed build
    std::string downloadURL; // opened in the browser

    // The feed's body: a JSON object with "version", "build" and "downloadURL", checked in this
    // order: a positive build, a version that is not blank and has at most 128 characters (as
    // the user sees them, blanks around it counted), an https address with a host and no user
    // or password ("Die Updateinformationen sind ungültig."), on `updateHost` or one of its
    // subdomains with port 443 or none ("Downloadadressen sind nur auf …"). A body that is no
    // such object throws the JSON reader's error.
    static AppUpdate decode(std::string_view body, std::string_view updateHost);

    // GET of the feed with "Accept: application/json", past any local cache, keeping nothing of it.
    // Only status 200 from an https address (also after redirects) counts ("Der Updateserver hat
    // keine gültige Antwort geliefert."); a body above UpdateFeed::sizeLimit bytes, declared or read, is refused
    // ("Die Updateinformationen sind zu gross.") and no more of it read. A transport failure, a
    // time-out among them, throws AppFailure with its description.
    static QCoro::Task<AppUpdate> fetch(UpdateFeed feed);

    bool operator==(const AppUpdate&) const = default;
};

// Where the feed is read and how. The app's is `standard()`; tests serve their own.
struct UpdateFeed {
    QUrl address;
    std::string updateHost; // bounds the download addresses
    // The TLS trust of the request. The app trusts the system's certificates.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    std::chrono::milliseconds requestTimeout{15'000};  // without a byte from the server
    std::chrono::milliseconds resourceTimeout{25'000}; // for the whole request
    static constexpr std::int64_t sizeLimit = 1'048'576;

    // https://<the build's update host>/files/updates/quillbarrow.json
    static UpdateFeed standard();
};

// The text of "CFBundleVersion" in "Info.json" of the app's resources, when it is text.
std::optional<std::string> installedBuildText(const std::string& resourcesFolder);

} // namespace qb
