/*
 * Covers what it takes to serve an engine volume over SMB: the digest function, the parsing of
 * requests, the choice of share names, the Samba configuration text and the refusal of volumes
 * that must not be served. All but the last work on plain values. The last runs VolumeShares
 * against a fake engine on a socket in a temporary folder, which answers by request path.
 */
#include "guest/routes.h"
#include "guest/sha256.h"
#include "guest/volume_smb.h"
#include "shared/failure.h"
#include "tests/guest/fake_engine.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace qb::guest {
namespace {

TEST(Sha256, MatchesTheStandardDigests)
{
    // The lengths probe the padding of 64-byte blocks. The third text has 56 bytes, and with the
    // marker byte and the 8-byte length it needs 65, so it spills into a second block. A million
    // bytes are exactly 15625 blocks, which puts the padding in a block of its own.
    const struct {
        std::string bytes, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha256Hex(c.bytes), c.digest) << c.bytes.size();
}

TEST(VolumeShareRequest, TakesVolumeNamesAndPasswordsThatSambaCanServe)
{
    // Without a "lan" field the share stays off the LAN.
    const auto request = parseVolumeShareRequest({{"name", "app_data.1"}, {"password", "secret"}});
    EXPECT_EQ(request.name, "app_data.1");
    EXPECT_FALSE(request.lan);
    EXPECT_TRUE(parseVolumeShareRequest({{"name", "db"}, {"password", "p"}, {"lan", true}}).lan);

    // Names end up in section headers and paths of smb.conf, where %u is replaced by a user name
    // and a line break would begin a new setting or section. Fields of the wrong type are refused
    // rather than converted: the password 1 and the lan "yes".
    const json::Value refused[] = {
        {{"name", "../etc"}, {"password", "p"}},
        {{"name", "a"}, {"password", "p"}},
        {{"name", "-x"}, {"password", "p"}},
        {{"name", "x/y"}, {"password", "p"}},
        {{"name", "x%u"}, {"password", "p"}},
        {{"name", "x\n[global]"}, {"password", "p"}},
        {{"name", "db"}, {"password", ""}},
        {{"name", "db"}, {"password", "p\nq"}},
        {{"name", "db"}, {"password", "p\r"}},
        {{"name", std::string(256, 'a')}, {"password", "p"}},
        {{"name", "db"}, {"password", 1}},
        {{"password", "p"}},
        {{"name", "db"}, {"password", "p"}, {"lan", "yes"}},
    };
    for (const auto& body : refused)
        EXPECT_ANY_THROW(parseVolumeShareRequest(body)) << body.dump();
}

TEST(VolumeShareRequest, NamesEachVolumeAShareNoOtherVolumeGets)
{
    // A plain name is kept, a reserved one gets the suffix ".volume", and one with capitals or
    // more than 64 characters becomes "v" and 64 hexadecimal digits. Since 64 characters are kept
    // and 65 are not, a kept name is never as long as a derived one and cannot equal it.
    const struct {
        std::string volume, share;
    } cases[] = {
        {"data", "data"},
        {"app_data.1-x", "app_data.1-x"},
        {"printers", "printers.volume"},
        {"global", "global.volume"},
        // SMB compares share names without case: "Data" must not reach the volume "data".
        {"Data", "vcec3a9b89b2e391393d0f68e4bc12a9fa6cf358b3cdf79496dc442d52b8dd528"},
        {"Printers", "v" + std::string(64, '?')},
        {std::string(64, 'a'), std::string(64, 'a')},
        {std::string(65, 'a'), "v" + std::string(64, '?')},
    };
    for (const auto& c : cases) {
        const auto share = shareNameOf(c.volume);
        // Question marks in the table mean that only the shape is checked: 1 + 64 = 65 characters,
        // with the search starting at 1 because "v" is no hexadecimal digit.
        if (c.share.ends_with("????")) {
            EXPECT_EQ(share.size(), 65u) << c.volume;
            EXPECT_EQ(share.find_first_not_of("0123456789abcdef", 1), std::string::npos) << c.volume;
        } else {
            EXPECT_EQ(share, c.share) << c.volume;
        }
    }
}

TEST(VolumeShares, ServesTheLanOnlyForTheVolumesAskedForIt)
{
    const auto text = sambaConfiguration("/run/s", {{"home", "/v/home/_data", false}, {"web", "/v/web/_data", true}});
    // The sections are cut out by their headers, which relies on shares being written in the order
    // given.
    const auto home = text.substr(text.find("[home]"), text.find("[web]") - text.find("[home]"));
    const auto web = text.substr(text.find("[web]"));
    EXPECT_NE(home.find("path = /v/home/_data\n"), std::string::npos);
    EXPECT_NE(home.find("hosts allow = 127.0.0.1 ::1\n"), std::string::npos);
    EXPECT_EQ(web.find("hosts allow"), std::string::npos);
    for (const auto& share : {home, web}) {
        EXPECT_NE(share.find("valid users = volumeaccess\n"), std::string::npos);
        EXPECT_NE(share.find("force user = root\n"), std::string::npos);
    }
    // No guest login, and the password database in the private folder.
    EXPECT_NE(text.find("map to guest = never\n"), std::string::npos);
    EXPECT_NE(text.find("passdb backend = tdbsam:/run/s/private/passdb.tdb\n"), std::string::npos);
    // In Samba, a "hosts allow" in the global section applies to every share, whatever the share
    // itself says. It would shut the LAN out of "web", so it may appear there only when no share
    // is for the LAN, as in the second configuration below.
    const auto global = text.substr(0, text.find("[home]"));
    EXPECT_EQ(global.find("hosts allow"), std::string::npos);
    // Without a share on the LAN, the LAN is not let in at all.
    const auto local = sambaConfiguration("/run/s", {{"home", "/v/home/_data", false}});
    EXPECT_NE(local.substr(0, local.find("[home]")).find("hosts allow = 127.0.0.1 ::1\n"), std::string::npos);
}

TEST(VolumeShares, ServesOnlyTheEngineFolderOfALocalVolume)
{
    test::TemporaryFolder folder;
    const auto volumes = folder.path() + "/volumes";
    std::filesystem::create_directories(volumes + "/data/_data");
    // Three volumes exist for the engine, but only "data" is both local and inside the volumes
    // folder. "nfs" has the wrong driver, and "elsewhere" claims the local driver with a mount
    // point outside that folder.
    test::FakeEngine engine(folder.path() + "/engine.sock", [&](const test::FakeEngine::Request& request, int) {
        const std::string target(request.target());
        if (target == "/volumes/data")
            return test::FakeEngine::answer(200, R"({"Driver":"local","Mountpoint":")" + volumes + R"(/data/_data"})");
        if (target == "/volumes/nfs")
            return test::FakeEngine::answer(200, R"({"Driver":"nfs","Mountpoint":")" + volumes + R"(/nfs/_data"})");
        if (target == "/volumes/elsewhere")
            return test::FakeEngine::answer(200, R"({"Driver":"local","Mountpoint":"/etc"})");
        return test::FakeEngine::answer(404, R"({"message":"no such volume"})");
    });
    VolumeShares shares(
        {.folder = folder.path() + "/samba", .engineSocket = folder.path() + "/engine.sock", .volumesFolder = volumes});
    EXPECT_THROW(shares.share({.name = "gone", .password = "p"}), NotFound);
    EXPECT_THROW(shares.share({.name = "nfs", .password = "p"}), AppFailure);
    EXPECT_THROW(shares.share({.name = "elsewhere", .password = "p"}), AppFailure);
    // The refusals must come before anything is written, so no configuration file may exist after
    // three failed calls.
    EXPECT_FALSE(std::filesystem::exists(folder.path() + "/samba/smb.conf"));
}

} // namespace
} // namespace qb::guest
