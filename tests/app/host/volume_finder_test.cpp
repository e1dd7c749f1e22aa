/*
 * Pins down how the volume finder opens, reuses and disconnects SMB mounts of a guest's volumes,
 * with a scripted guest service, fake mounts and fake discovery around it. An open asks the
 * guest's health, requests the share with the finder's password, chooses the host to connect to
 * and mounts the share in the volume's own folder. The fakes record these steps, and the tests
 * compare the records. Opens and disconnects exclude one another; a stop cancels a running open
 * and unmounts in the background, which is why several tests hold a mount half-way or wait for a
 * folder to disappear.
 */
#include "app/host/volume_finder.h"

#include "app/host/socket_http.h"
#include "platform/async/cancellation.h"
#include "shared/digest.h"
#include "shared/failure.h"
#include "shared/json.h"
#include "tests/app/host/scripted_peer.h"
#include "tests/support/event_loop.h"
#include "tests/support/fake_discovery.h"
#include "tests/support/fake_smb_mounts.h"
#include "tests/support/temporary_folder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace qb {
namespace {

using test::FakeDiscovery;
using test::FakeSMBMounts;
using test::ScriptedPeer;

// These texts are compared in full, so a change of wording in the finder has to be made here too.
// The same text stands for a busy finder and for a stopped one.
constexpr const char* busyText = "Volume-Zugriff ist bereits beschäftigt oder beendet.";
constexpr const char* invalidText = "Ungültige Volume-Adresse.";
constexpr const char* baseImageText = "Für Finder-Zugriff bitte die VM stoppen und unter Runtime das enthaltene "
                                      "Basisimage aktualisieren. Die Docker-Daten bleiben erhalten.";
constexpr const char* openFilesText = "Bitte geöffnete Dateien im Volume schließen und erneut stoppen.";
// Nothing has to listen on this port: the mounts are faked, and the number is only compared with
// what the finder passed on.
constexpr std::uint16_t relayPort = 40123;

// The guest service's "/health" and "/volume-smb", answering what the test sets. By default the
// guest offers SMB access and exports every volume under its plain name.
class FakeGuest {
public:
    FakeGuest()
        : peer_([this](int connection, const std::string& request) {
            const auto body = answerTo(request);
            // Content-Length is taken from the body, so the client can tell where the answer ends
            // without waiting for the connection to close.
            ScriptedPeer::send(connection, "HTTP/1.1 " + body.first + "\r\nContent-Length: " +
                                               std::to_string(body.second.size()) + "\r\n\r\n" + body.second);
        })
    {
    }

    void setHealth(std::string body)
    {
        const std::lock_guard lock(mutex_);
        health_ = std::move(body);
    }
    void setShare(std::string body)
    {
        const std::lock_guard lock(mutex_);
        share_ = std::move(body);
    }
    // Affects the share request only. Health still answers 200, so an open fails at its second
    // step.
    void failShareRequests()
    {
        const std::lock_guard lock(mutex_);
        shareStatus_ = "500 Internal Server Error";
    }

    std::string socket() const { return peer_.path(); }
    std::vector<std::string> requests() const { return peer_.requests(); }

    // The JSON body of the latest share request.
    json::Value lastShareRequest() const
    {
        // There must be at least one request, as back() on an empty list is undefined, and the
        // latest one must carry a JSON body. Call this after an open that got as far as the share
        // request. The offset of 4 skips the blank line that ends the headers.
        const auto all = requests();
        const auto& last = all.back();
        return json::parse(last.substr(last.find("\r\n\r\n") + 4));
    }

private:
    std::pair<std::string, std::string> answerTo(const std::string& request)
    {
        const std::lock_guard lock(mutex_);
        if (request.starts_with("GET /health "))
            return {"200 OK", health_};
        if (request.starts_with("POST /volume-smb ")) {
            // An answer set by the test is sent as it is, even if it is not valid JSON. Otherwise
            // the requested name is echoed, so a request for "data" gets {"share":"data"}.
            if (!share_.empty())
                return {shareStatus_, share_};
            const auto body = json::parse(request.substr(request.find("\r\n\r\n") + 4));
            return {shareStatus_, json::write({{"share", body.at("name")}})};
        }
        return {"404 Not Found", "{}"};
    }

    // Guards the answer fields below, which a test may change while the peer's handler reads them.
    mutable std::mutex mutex_;
    std::string health_ = R"({"volumeSMBVersion":1,"volumeSMBLANVersion":2})";
    std::string share_;
    std::string shareStatus_ = "200 OK";
    // Must stay the last member. Its handler reads the fields above, so they have to exist before
    // the first request and outlive the last one.
    ScriptedPeer peer_;
};

class VolumeFinderTest : public testing::Test {
protected:
    // Hands back the task without waiting for it, so that a test can act while the open is still
    // under way. Without a LAN address the mount goes through the relay port.
    QCoro::Task<std::string> open(std::string volume, std::optional<std::string> lanAddress = std::nullopt,
                                  std::optional<std::string> serviceHost = std::nullopt)
    {
        return finder.open(std::move(volume), guest.socket(), relayPort, std::move(lanAddress), std::move(serviceHost));
    }

    std::string openFailure(std::string volume, std::optional<std::string> lanAddress = std::nullopt)
    {
        try {
            (void)test::await(open(std::move(volume), std::move(lanAddress)));
        } catch (const std::exception& error) {
            return describe(error);
        }
        // No expected message equals this text, so an open that unexpectedly succeeds fails the
        // caller's comparison.
        return "(no failure)";
    }

    std::string disconnectFailure(std::optional<std::string> volume)
    {
        try {
            test::await(finder.disconnect(std::move(volume)));
        } catch (const std::exception& error) {
            return describe(error);
        }
        // Here an empty text means success, unlike in openFailure(), because several tests expect
        // a disconnect to succeed.
        return "";
    }

    // The finder reports paths with symbolic links resolved, so the expected path is resolved as
    // well. canonical() throws if the socket folder does not exist.
    std::string folderOf(const std::string& volume) const
    {
        return std::filesystem::canonical(socketFolder.path()).string() + "/volumes/" + volume;
    }
    std::string volumesFolder() const { return socketFolder / "volumes"; }

    test::TemporaryFolder socketFolder;
    FakeGuest guest;
    std::shared_ptr<FakeSMBMounts> smb = std::make_shared<FakeSMBMounts>();
    std::shared_ptr<FakeDiscovery> discovery = std::make_shared<FakeDiscovery>();
    // Declared last and therefore destroyed first, while the guest, the fakes and the socket
    // folder still exist.
    VolumeFinder finder{smb, discovery, socketFolder.path()};
};

TEST_F(VolumeFinderTest, OpenAsksTheGuestAndMountsTheRelayedShareInAPrivateFolder)
{
    const auto mountPoint = test::await(open("data"));

    EXPECT_EQ(mountPoint, folderOf("data"));
    EXPECT_EQ(finder.mounts(), (std::map<std::string, std::string>{{"data", mountPoint}}));
    EXPECT_FALSE(finder.isOpening());
    struct stat info{};
    ASSERT_EQ(::stat(mountPoint.c_str(), &info), 0);
    // The mask covers the set-user, set-group and sticky bits too, so the mode has to be exactly
    // 0700: nobody but the owner may look into the folder.
    EXPECT_EQ(info.st_mode & 07777, 0700U);

    const auto requests = guest.requests();
    // Two requests in a fixed order, because the health answer decides whether the share is
    // requested at all.
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_TRUE(requests[0].starts_with("GET /health HTTP/1.1\r\n"));
    EXPECT_TRUE(requests[1].starts_with("POST /volume-smb HTTP/1.1\r\n"));
    const auto body = guest.lastShareRequest();
    // A size of 3 means that name, lan and password are the only members sent.
    EXPECT_EQ(body.size(), 3U);
    EXPECT_EQ(body.at("name"), "data");
    EXPECT_EQ(body.at("lan"), false);
    const auto password = body.at("password").get<std::string>();
    // 64 lower-case hex digits, which is the length of 32 encoded bytes.
    EXPECT_EQ(password.size(), 64U);
    EXPECT_EQ(password.find_first_not_of("0123456789abcdef"), std::string::npos);

    const auto calls = smb->mountCalls();
    ASSERT_EQ(calls.size(), 1U);
    EXPECT_EQ(calls[0].folder, mountPoint);
    // Without a LAN address the mount goes to the relay port on this host. It has to use the same
    // password that the guest was sent, or the login would not match.
    EXPECT_EQ(calls[0].share.host, "127.0.0.1");
    EXPECT_EQ(calls[0].share.port, relayPort);
    EXPECT_EQ(calls[0].share.share, "data");
    EXPECT_EQ(calls[0].share.user, "volumeaccess");
    EXPECT_EQ(calls[0].share.password, password);
}

TEST_F(VolumeFinderTest, EveryFinderHasAPasswordOfItsOwnForAllItsRequests)
{
    (void)test::await(open("one"));
    // The password belongs to the finder, not to a single open. If the second open sent a new one,
    // the login of the volume mounted first would no longer match.
    const auto first = guest.lastShareRequest().at("password");
    (void)test::await(open("two"));
    EXPECT_EQ(guest.lastShareRequest().at("password"), first);

    VolumeFinder other(smb, discovery, socketFolder.path());
    (void)test::await(other.open("three", guest.socket(), relayPort, std::nullopt, std::nullopt));
    EXPECT_NE(guest.lastShareRequest().at("password"), first);
}

TEST_F(VolumeFinderTest, AGuestWithoutVolumeAccessIsToldToUpdateItsImage)
{
    // Only the integer 1 is accepted. A missing member, version 2, the text "1", the
    // floating-point 1.0, an array and a bare string must all lead to the same message.
    for (const std::string health : {"{}", R"({"volumeSMBVersion":2})", R"({"volumeSMBVersion":"1"})",
                                     R"({"volumeSMBVersion":1.0})", R"([1])", R"("volumeSMBVersion")"}) {
        SCOPED_TRACE(health);
        guest.setHealth(health);
        const auto before = guest.requests().size();
        EXPECT_EQ(openFailure("data"), baseImageText);
        EXPECT_EQ(guest.requests().size(), before + 1); // no share request
    }
    // The refusal comes before a folder is made, so nothing is left to clean up.
    EXPECT_FALSE(std::filesystem::exists(volumesFolder()));
    EXPECT_TRUE(finder.mounts().empty());
}

TEST_F(VolumeFinderTest, AnswersThatAreNotJSONFailWithTheReadersError)
{
    guest.setHealth("not json");
    EXPECT_THROW((void)test::await(open("data")), json::Error);
    // Health is valid from here on, so the open gets as far as the share answer, which breaks off
    // after the colon. Both broken answers must surface as json::Error, not as one of the finder's
    // own messages.
    guest.setHealth(R"({"volumeSMBVersion":1})");
    guest.setShare("{\"share\":");
    EXPECT_THROW((void)test::await(open("data")), json::Error);
    EXPECT_FALSE(std::filesystem::exists(volumesFolder()));
}

TEST_F(VolumeFinderTest, AFailedGuestRequestEndsTheOpenWithTheClientsError)
{
    guest.failShareRequests();
    EXPECT_THROW((void)test::await(open("data")), SocketHTTPFailure);
    EXPECT_FALSE(std::filesystem::exists(volumesFolder()));
    // A failed open must release the finder too, or every later open would be refused as busy.
    EXPECT_FALSE(finder.isOpening());
}

TEST_F(VolumeFinderTest, TheShareMustBeOneOfTheTwoFormsOfTheVolumesName)
{
    // The second form of a name: "v" followed by the SHA-256 of the name in hex, 65 characters in
    // all.
    const auto hashed = [](const std::string& name) { return "v" + sha256Hex(sha256(name)); };
    struct Case {
        std::string volume;
        std::string answer;
        bool accepted;
    };
    // Names are compared with their case, so "Data" or its hash does not stand for "data".
    // "Printers" and "HOMES" need the suffix ".volume", as Samba gives sections called printers
    // and homes a special meaning, while "data" must not have it. An extra "port" member makes the
    // answer invalid, but an unrelated one such as "note" is ignored.
    const std::vector<Case> cases{
        {"Printers", R"({"share":"Printers.volume"})", true},
        {"Printers", R"({"share":"Printers"})", false},
        {"HOMES", R"({"share":"HOMES.volume"})", true},
        {"data", R"({"share":"data"})", true},
        {"data", R"({"share":")" + hashed("data") + R"("})", true},
        {"data", R"({"share":"Data"})", false},
        {"data", R"({"share":"data.volume"})", false},
        {"data", R"({"share":")" + hashed("Data") + R"("})", false},
        {"data", R"({"share":"data","port":445})", false},
        {"data", R"({"share":"data","note":"ok"})", true},
        {"data", R"({"name":"data"})", false},
        {"data", R"({"share":7})", false},
        {"data", R"(["data"])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume + " " + c.answer);
        guest.setShare(c.answer);
        if (c.accepted) {
            const auto mountPoint = test::await(open(c.volume));
            EXPECT_EQ(smb->mountCalls().back().share.share, json::parse(c.answer).at("share").get<std::string>());
            // A volume that stays mounted would be returned without a new mount, and the next
            // accepted case for "data" would then look at an old mount call.
            test::await(finder.disconnect(c.volume));
        } else {
            // Counted beforehand to show that a wrong share name is refused before a mount is
            // tried.
            const auto mounts = smb->mountsStarted();
            EXPECT_EQ(openFailure(c.volume), invalidText);
            EXPECT_EQ(smb->mountsStarted(), mounts);
        }
    }
    EXPECT_TRUE(finder.mounts().empty());
}

TEST_F(VolumeFinderTest, LANAccessNeedsAnAddressAndAGuestThatOffersIt)
{
    // One combination of guest, network and reply with its expected result. An empty resolved
    // stands for a lookup without an answer; lan is the flag the guest must be sent. An empty port
    // goes with a service host, since service discovery supplies the port along with the name.
    struct Case {
        std::string health;
        std::optional<std::string> lanAddress;
        std::optional<std::vector<std::string>> resolved;
        std::optional<std::string> serviceHost;
        bool lan;
        std::string host;
        std::optional<std::uint16_t> port;
    };
    const std::string lan1 = R"({"volumeSMBVersion":1,"volumeSMBLANVersion":1})";
    const std::string lan2 = R"({"volumeSMBVersion":1,"volumeSMBLANVersion":2})";
    const std::string plain = R"({"volumeSMBVersion":1})";
    const std::vector<Case> cases{
        {lan2, std::nullopt, {{"192.168.1.7"}}, "Quillbarrow._smb._tcp.local", false, "127.0.0.1", relayPort},
        {lan1, "192.168.1.7", {{"192.168.1.7"}}, std::nullopt, false, "127.0.0.1", relayPort},
        {plain, "192.168.1.7", {{"192.168.1.7"}}, std::nullopt, false, "127.0.0.1", relayPort},
        {lan2,
         "192.168.1.7",
         {{"192.168.1.7"}},
         "Quillbarrow._smb._tcp.local",
         true,
         "Quillbarrow._smb._tcp.local",
         std::nullopt},
        {lan2, "192.168.1.7", {{"192.168.1.7"}}, std::nullopt, true, "quillbarrow.local", 445},
        {lan2,
         "192.168.1.7",
         {{"192.168.1.7", "192.168.1.9"}},
         "Quillbarrow._smb._tcp.local",
         true,
         "192.168.1.7",
         445},
        {lan2, "192.168.1.7", std::nullopt, std::nullopt, true, "192.168.1.7", 445},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.health + " " + c.lanAddress.value_or("-") + " " + c.serviceHost.value_or("-"));
        guest.setHealth(c.health);
        discovery->resolveTo(c.resolved);
        const auto lookups = discovery->lookups().size();
        (void)test::await(open("data", c.lanAddress, c.serviceHost));
        EXPECT_EQ(guest.lastShareRequest().at("lan"), c.lan);
        // The name is looked up once for LAN access and not at all for the relay.
        EXPECT_EQ(discovery->lookups().size(), lookups + (c.lan ? 1 : 0));
        const auto share = smb->mountCalls().back().share;
        EXPECT_EQ(share.host, c.host);
        EXPECT_EQ(share.port, c.port);
        // Needed between the cases: a mount that is still there would be reused, and the next
        // comparison would see the previous share.
        test::await(finder.disconnect("data"));
    }
    EXPECT_EQ(discovery->lookups().back(), "quillbarrow.local");
}

TEST_F(VolumeFinderTest, AServiceHostThatFormsNoURLIsRefused)
{
    // The lookup confirms the address, so the service host would be chosen. The space and the
    // slash in it cannot be part of a URL's host.
    discovery->resolveTo({{"192.168.1.7"}});
    try {
        (void)test::await(open("data", "192.168.1.7", "bad host/name"));
        ADD_FAILURE() << "opened";
    } catch (const AppFailure& failure) {
        EXPECT_EQ(failure.message(), invalidText);
    }
    EXPECT_EQ(smb->mountsStarted(), 0);
}

TEST_F(VolumeFinderTest, AVolumeStillMountedIsReturnedAgainAndOneThatVanishedOrDiedIsMountedAnew)
{
    const auto first = test::await(open("data"));
    EXPECT_EQ(test::await(open("data")), first);
    EXPECT_EQ(smb->mountCalls().size(), 1U);
    EXPECT_EQ(guest.requests().size(), 4U); // both requests are made all the same

    // The mount goes away behind the finder's back, while the finder's own list still has it. An
    // open must therefore check the mount itself and not rely on the list.
    smb->vanish(first);
    EXPECT_EQ(test::await(open("data")), first);
    EXPECT_EQ(smb->mountCalls().size(), 2U);
    EXPECT_EQ(finder.mounts().at("data"), first);

    // Still in the mount table, but its server is gone: unmounted and mounted anew.
    smb->die(first);
    EXPECT_EQ(test::await(open("data")), first);
    EXPECT_EQ(smb->mountCalls().size(), 3U);
    // One entry only: the vanished mount left nothing to unmount, so just the dead one was
    // unmounted.
    EXPECT_EQ(smb->unmountCalls(), std::vector<std::string>{first});
    EXPECT_FALSE(smb->isDeadMount(first));
    EXPECT_EQ(finder.mounts().at("data"), first);
}

TEST_F(VolumeFinderTest, ARefusedMountNamesItsStatusAndKeepsTheEmptyFolder)
{
    smb->failMounts(13);
    EXPECT_EQ(openFailure("data"), "SMB-Volume konnte nicht verbunden werden (Fehler 13).");
    // The status goes into the message unchanged, with its sign.
    smb->failMounts(-5);
    EXPECT_EQ(openFailure("data"), "SMB-Volume konnte nicht verbunden werden (Fehler -5).");
    // The open has to fail here although the status is 0, so 0 alone must not be taken for
    // success.
    smb->failMounts(0, false);
    EXPECT_EQ(openFailure("data"), "SMB-Volume konnte nicht verbunden werden (Fehler 0).");
    // The folder already existed for the second and third try, so a folder left by a refused mount
    // does not stand in the way of another open.
    EXPECT_TRUE(std::filesystem::is_directory(folderOf("data")));
    EXPECT_TRUE(finder.mounts().empty());
}

TEST_F(VolumeFinderTest, AVolumeNameThatIsNoSingleFolderNameIsRefused)
{
    for (const std::string name : {"..", "."}) {
        // The guest confirms the very name that was asked for, so the refusal has to come from the
        // name itself. As a folder, ".." would lead out of the volumes folder and "." would be
        // that folder.
        guest.setShare(json::write({{"share", name}}));
        EXPECT_EQ(openFailure(name), invalidText);
    }
    EXPECT_EQ(smb->mountsStarted(), 0);
    EXPECT_FALSE(std::filesystem::exists(volumesFolder()));
}

TEST_F(VolumeFinderTest, OpensAndDisconnectsExcludeEachOtherAndAStoppedFinderOpensNothing)
{
    // Keeps the open inside its mount, so the finder stays busy for as long as the test needs.
    smb->holdMounts(true);
    auto running = open("first");
    // Both guest requests are finished once the mount starts, so the count taken next can grow
    // only through the calls that should be refused.
    ASSERT_TRUE(test::waitUntil([&] { return smb->mountsStarted() == 1; }));
    const auto requests = guest.requests().size();
    EXPECT_TRUE(finder.isOpening());
    EXPECT_EQ(openFailure("second"), busyText);
    EXPECT_EQ(disconnectFailure(std::nullopt), busyText);
    EXPECT_EQ(guest.requests().size(), requests);
    smb->holdMounts(false);
    (void)test::await(std::move(running));

    // The first open has ended by now, so the refusal that follows is due to the stop and not to a
    // running open.
    finder.stop();
    EXPECT_EQ(openFailure("second"), busyText);
    EXPECT_EQ(guest.requests().size(), requests);
}

TEST_F(VolumeFinderTest, AStopDuringTheMountCancelsTheOpenAndUndoesItsMount)
{
    smb->holdMounts(true);
    auto running = open("data");
    ASSERT_TRUE(test::waitUntil([&] { return smb->mountsStarted() == 1; }));
    // The stop comes while the mount is held, and only then is the mount let go. The open thus
    // finishes its mount for a finder that has stopped, and it has to undo the mount and end with
    // Cancelled.
    finder.stop();
    smb->holdMounts(false);
    EXPECT_THROW((void)test::await(std::move(running)), Cancelled);
    EXPECT_TRUE(finder.mounts().empty());
    EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(volumesFolder()); }));
    // Exactly one unmount: the stop and the cancelled open must not both undo the same mount.
    EXPECT_EQ(smb->unmountCalls(), std::vector<std::string>{folderOf("data")});
}

TEST_F(VolumeFinderTest, StopUnmountsEveryMountInTheBackground)
{
    const auto one = test::await(open("one"));
    const auto two = test::await(open("two"));
    finder.stop();
    // The list is empty at once, although the unmounts go on in the background and are waited for
    // below.
    EXPECT_TRUE(finder.mounts().empty());
    EXPECT_TRUE(finder.isStopped());
    EXPECT_TRUE(test::waitUntil([&] { return !std::filesystem::exists(volumesFolder()); }));
    EXPECT_FALSE(smb->isSMBMount(one));
    EXPECT_FALSE(smb->isSMBMount(two));
}

TEST_F(VolumeFinderTest, DisconnectWithoutMatchingMountsSucceeds)
{
    // Neither an empty list nor an unknown volume is an error, and in the second case the mount of
    // "data" must stay untouched.
    EXPECT_EQ(disconnectFailure(std::nullopt), "");
    (void)test::await(open("data"));
    EXPECT_EQ(disconnectFailure("other"), "");
    EXPECT_EQ(finder.mounts().size(), 1U);
    EXPECT_TRUE(smb->unmountCalls().empty());
}

TEST_F(VolumeFinderTest, DisconnectOfAllKeepsOnlyTheBusyMountAndThenFails)
{
    const auto one = test::await(open("one"));
    const auto busy = test::await(open("busy"));
    const auto three = test::await(open("three"));
    // The volumes were opened as one, busy, three, and their names sort as busy, one, three. In
    // either order another volume follows the busy one, so a disconnect that gave up at the first
    // refusal would leave it mounted.
    smb->setBusy(busy);

    EXPECT_EQ(disconnectFailure(std::nullopt), openFilesText);
    EXPECT_EQ(finder.mounts(), (std::map<std::string, std::string>{{"busy", busy}}));
    EXPECT_FALSE(std::filesystem::exists(one));
    EXPECT_FALSE(std::filesystem::exists(three));
    EXPECT_TRUE(std::filesystem::is_directory(busy));
    EXPECT_FALSE(finder.isOpening());
}

TEST_F(VolumeFinderTest, AMountUnmountedOutsideTheAppIsGoneAndTheLastFolderTakesTheVolumesFolder)
{
    const auto one = test::await(open("one"));
    const auto two = test::await(open("two"));
    // The finder still lists this volume. Disconnecting it counts as success, and only the
    // leftover folder has to be removed.
    smb->vanish(one);
    EXPECT_EQ(disconnectFailure("one"), "");
    EXPECT_FALSE(std::filesystem::exists(one));
    // The folder of "two" is still inside, so the volumes folder goes only with the last volume.
    EXPECT_TRUE(std::filesystem::is_directory(volumesFolder()));
    EXPECT_EQ(smb->unmountCalls().size(), 0U); // nothing to unmount

    EXPECT_EQ(disconnectFailure("two"), "");
    EXPECT_FALSE(std::filesystem::exists(volumesFolder()));
    EXPECT_TRUE(finder.mounts().empty());
}

TEST_F(VolumeFinderTest, AnOpenOutlivesItsFinderSafely)
{
    smb->holdMounts(true);
    // The optional lets the test destroy the finder at a chosen moment while the open's task lives
    // on.
    std::optional<VolumeFinder> transient;
    transient.emplace(smb, discovery, socketFolder.path());
    auto running = transient->open("data", guest.socket(), relayPort, std::nullopt, std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return smb->mountsStarted() == 1; }));
    // The order matters: stop, destroy, and only then let the mount continue. The open resumes
    // without its finder, so it must not depend on the finder object to clean up and report
    // Cancelled.
    transient->stop();
    transient.reset();
    smb->holdMounts(false);
    EXPECT_THROW((void)test::await(std::move(running)), Cancelled);
}

} // namespace
} // namespace qb
