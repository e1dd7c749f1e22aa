/*
 * Checks the functions that build requests for the guest's control and docker sockets and those
 * that turn the answers into values. No socket is opened: answers are literal texts, and requests
 * are compared member by member. The readers differ in how they take bad input. Those for health,
 * capabilities and mounts yield an empty result, while those for engine updates fall back on a
 * default for JSON of the wrong shape and throw json::Error for text that is not JSON.
 */
#include "app/runtime/guest_protocol.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_environment.h"

namespace qb {
namespace {

using namespace std::chrono_literals;
using State = EngineUpdateProgress::State;

// Values are compared as numbers, so 1.0 counts as 1, while "1", true and null do not count. The
// parallelStartupVersion must match exactly, so 2 switches it off, but engineUpdateVersion is a
// minimum: 2 and 7 count, 1 and 2.5 do not. An answer that is no object has no capabilities.
TEST(GuestProtocol, CapabilitiesCountOnlyAsNumbersOfTheirVersion)
{
    // One true for each of the ten version keys in the first case. A flag added to the struct
    // would take its default here until this list grows with it.
    const GuestCapabilities all{true, true, true, true, true, true, true, true, true, true};
    const struct {
        const char* health;
        GuestCapabilities expected;
    } cases[] = {
        {R"({"macvlanPolicyVersion":1,"terminalVersion":1,"automaticMacBindsVersion":1,"ipv6PolicyVersion":1,
             "missingShareGuardVersion":1,"parallelStartupVersion":1,"networkConfigurationVersion":1,
             "engineUpdateVersion":2,"volumeSMBVersion":1,"volumeSMBLANVersion":2,"addresses":[]})",
         all},
        {R"({"ipv6PolicyVersion":1,"parallelStartupVersion":1})", {.ipv6Policy = true, .parallelStartup = true}},
        {R"({"parallelStartupVersion":2,"networkConfigurationVersion":1})", {.networkConfiguration = true}},
        {R"({"terminalVersion":"1","ipv6PolicyVersion":true,"macvlanPolicyVersion":null})", {}},
        {R"({"terminalVersion":1.0,"automaticMacBindsVersion":1.5})", {.terminal = true}},
        {R"({"engineUpdateVersion":1})", {}},
        {R"({"engineUpdateVersion":7})", {.engineUpdate = true}},
        {R"({"engineUpdateVersion":2.5})", {}},
        {R"({"engineUpdateVersion":"3"})", {}},
        {R"({"engineUpdateVersion":-4})", {}},
        {R"({"volumeSMBVersion":1,"volumeSMBLANVersion":1})", {.volumeSMB = true}},
        {R"({})", {}},
        {R"([{"terminalVersion":1}])", {}},
        {R"("ready")", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guestCapabilities(json::parse(c.health)), c.expected) << c.health;
}

TEST(GuestProtocol, OnlyAnObjectIsAHealthAnswer)
{
    // The content is not judged: a guest that says it is not ready has still given a health
    // answer.
    EXPECT_EQ(healthObject(R"({"ready":false})"), json::parse(R"({"ready":false})"));
    // The last text starts with a complete object, but what follows makes the whole answer
    // invalid.
    for (const char* answer : {"", "[]", "null", "starting", "{\"ready\":", "{} {}"})
        EXPECT_EQ(healthObject(answer), std::nullopt) << answer;
}

TEST(GuestProtocol, MountedAnswerGivesTheMountOfEachPathOrNothing)
{
    // An empty list gives an empty map, while an answer without a usable list gives nothing, so a
    // caller can tell "no mounts" from "no answer". Faulty entries are skipped one by one without
    // spoiling the others, and for a repeated path the last entry wins: "/x" ends up at "/two".
    const struct {
        const char* answer;
        std::optional<TextMap> mounts;
    } cases[] = {
        {R"({"mounted":[{"path":"/Users/a/site","mount":"/Users/a/site"},{"path":"/etc","mount":"/macos/etc"}]})",
         TextMap{{"/Users/a/site", "/Users/a/site"}, {"/etc", "/macos/etc"}}},
        {R"({"mounted":[{"path":"/x","mount":"/one"},{"path":"/x","mount":"/two"}]})", TextMap{{"/x", "/two"}}},
        {R"({"mounted":[{"path":"/x"},{"mount":"/y"},{"path":"/z","mount":3},"/w",null,
                        {"path":"/v","mount":"/v","readonly":true}]})",
         TextMap{{"/v", "/v"}}},
        {R"({"mounted":[]})", TextMap{}},
        {R"({})", std::nullopt},
        {R"({"mounted":{"path":"/x","mount":"/x"}})", std::nullopt},
        {R"([{"path":"/x","mount":"/x"}])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeShareMounts(c.answer), c.mounts) << c.answer;
}

TEST(GuestProtocol, RequestsCarryTheirSocketTimeOutAndBody)
{
    test::ScopedEnvironment environment;
    // Must be set before the table is built, because the requests take their socket paths from
    // this folder. The space in the name must stay as it is.
    environment.set("QUILLBARROW_SOCKET_DIR", "/tmp/qb sockets");
    const std::string control = "/tmp/qb sockets/control.sock";
    const std::string docker = "/tmp/qb sockets/docker.sock";
    // The expected values list timeout, socket, method, path, body and allowed statuses in that
    // order. A body left out is not the same as "{}", which some of the POST requests send. Bodies
    // are compared as exact text, with sorted keys and slashes escaped as in "\/Users". A
    // container's id is percent-encoded so that "../web?x" stays one path segment, and 304 is
    // allowed because Docker answers so for a container that already runs.
    const struct {
        SocketHTTP::Request request;
        SocketHTTP::Request expected;
    } cases[] = {
        {guestRequests::health(guestRequests::healthAtStart), {2s, control, "GET", "/health"}},
        {guestRequests::health(guestRequests::healthForMaintenance), {30s, control, "GET", "/health"}},
        {guestRequests::startup(json::parse(R"({"mode":"dhcp"})"), json::Value::array(), false),
         {120s, control, "POST", "/startup", R"({"bridge":false,"network":{"mode":"dhcp"},"shares":[]})"}},
        {guestRequests::network(R"({"mode":"dhcp"})"), {90s, control, "POST", "/network", R"({"mode":"dhcp"})"}},
        {guestRequests::shares(json::parse(R"([{"key":"share1","path":"/Users/a"}])")),
         {30s, control, "POST", "/shares", R"({"shares":[{"key":"share1","path":"\/Users\/a"}]})"}},
        {guestRequests::preparePoweroff(), {0s, control, "POST", "/prepare-poweroff", "{}"}},
        {guestRequests::shutdown(), {5s, control, "POST", "/shutdown", "{}"}},
        {guestRequests::checkEngineUpdates(), {180s, control, "POST", "/engine-update/check"}},
        {guestRequests::startEngineUpdate(), {30s, control, "POST", "/engine-update"}},
        {guestRequests::engineUpdateProgress(), {30s, control, "GET", "/engine-update"}},
        {engineRequests::ping(), {2s, docker, "GET", "/_ping"}},
        {engineRequests::inventory("/volumes"), {8s, docker, "GET", "/volumes"}},
        {engineRequests::containers(false), {30s, docker, "GET", "/containers/json"}},
        {engineRequests::containers(true), {30s, docker, "GET", "/containers/json?all=1"}},
        {engineRequests::startContainer("../web?x"),
         {30s, docker, "POST", "/containers/..%2Fweb%3Fx/start", std::nullopt, {304}}},
        {engineRequests::version(), {30s, docker, "GET", "/version"}},
    };
    // Comparing the members singly lets a failure name the one that differs, with the path telling
    // which request it was.
    for (const auto& [request, expected] : cases) {
        EXPECT_EQ(request.timeout, expected.timeout) << expected.path;
        EXPECT_EQ(request.socket, expected.socket) << expected.path;
        EXPECT_EQ(request.method, expected.method) << expected.path;
        EXPECT_EQ(request.path, expected.path);
        EXPECT_EQ(request.body, expected.body) << expected.path;
        EXPECT_EQ(request.allowedStatuses, expected.allowedStatuses) << expected.path;
    }
}

TEST(GuestProtocol, EngineUpdateAnswersReadTheirTextsOrFallBack)
{
    EXPECT_EQ(engineVersionOf(R"({"Version":"26.1.5+dfsg1","ApiVersion":"1.45"})"), "26.1.5+dfsg1");
    // A version that is not text becomes an em dash, so there is something to display in any case.
    EXPECT_EQ(engineVersionOf(R"({"Version":26})"), "\u2014");
    EXPECT_EQ(engineVersionOf("[]"), "\u2014");
    EXPECT_EQ(upgradeListOf(R"({"updates":"a-1 < 2"})"), "a-1 < 2");
    EXPECT_EQ(upgradeListOf(R"({"updates":null})"), "");
    // The bare text is valid JSON but no object, so it is not taken for the list itself.
    EXPECT_EQ(upgradeListOf("\"a-1 < 2\""), "");

    // Only the exact words "complete" and "failed" end an update. Anything else, even "Complete"
    // or an answer without a state, reads as still running, so an answer that is not understood
    // does not pass for a result. A message that is not text is dropped, but the state is kept.
    const struct {
        const char* answer;
        EngineUpdateProgress progress;
    } polls[] = {
        {R"({"state":"complete","message":"27.0.1"})", {State::complete, "27.0.1"}},
        {R"({"state":"complete"})", {State::complete, std::nullopt}},
        {R"({"state":"failed","message":"disk full"})", {State::failed, "disk full"}},
        {R"({"state":"failed","message":42})", {State::failed, std::nullopt}},
        {R"({"state":"running","message":"Unpacking docker.io"})", {State::running, "Unpacking docker.io"}},
        {R"({"state":"Complete"})", {State::running, std::nullopt}},
        {R"({})", {State::running, std::nullopt}},
        {R"("complete")", {State::running, std::nullopt}},
    };
    for (const auto& poll : polls)
        EXPECT_EQ(engineUpdateProgressOf(poll.answer), poll.progress) << poll.answer;

    // Text that is not JSON throws, unlike the wrongly shaped JSON above, so a caller has to
    // handle both outcomes.
    for (const char* notJSON : {"", "<html>", "{\"state\":"}) {
        EXPECT_THROW(engineVersionOf(notJSON), json::Error) << notJSON;
        EXPECT_THROW(upgradeListOf(notJSON), json::Error) << notJSON;
        EXPECT_THROW(engineUpdateProgressOf(notJSON), json::Error) << notJSON;
    }
}

TEST(GuestProtocol, UpgradeListKeepsThreeWordLinesAndFindsTheEngine)
{
    // A line is kept, with its own spacing, when it has exactly three words and the middle one is
    // "<". So "all < done" stays, while "Installed < Available now" has four words and goes.
    // Unicode line breaks also end a line, and a no-break space separates words. The new engine
    // version is the third word of a docker-engine line, the last such line winning. The literal
    // is split after \x0b because the "e" that follows would otherwise be read as another hex
    // digit.
    const struct {
        std::string list;
        EngineUpgrades upgrades;
    } cases[] = {
        {"docker-engine-26.1.3-r0 < 26.1.5-r0\ncontainerd-1.7.15-r0 < 1.7.17-r0\n",
         {{"docker-engine-26.1.3-r0 < 26.1.5-r0", "containerd-1.7.15-r0 < 1.7.17-r0"}, "26.1.5-r0"}},
        {"Upgrades\nInstalled < Available now\nall < done\n", {{"all < done"}, "26.1.3"}},
        {"containerd-1.7.15-r0 < 1.7.17-r0", {{"containerd-1.7.15-r0 < 1.7.17-r0"}, "26.1.3"}},
        {"  docker-engine-1 < 2\ndocker-engine-3 < 4", {{"  docker-engine-1 < 2", "docker-engine-3 < 4"}, "4"}},
        {"docker-engine-1 <= 2\ndocker-engine-1 > 2\ndocker-engine-1<2", {{}, "26.1.3"}},
        {"a-1\t<\u00a0 2\r\nb-1 < 3\u2028c-1 < 4\u0085d-1 < 5\x0b"
         "e-1 < 6\x0c\rf-1 < 7\u2029",
         {{"a-1\t<\u00a0 2", "b-1 < 3", "c-1 < 4", "d-1 < 5", "e-1 < 6", "f-1 < 7"}, "26.1.3"}},
        {"\n\n\r\n", {{}, "26.1.3"}},
        {"", {{}, "26.1.3"}},
    };
    // The second argument is the version returned when no docker-engine line is found, which is
    // why it turns up in so many expectations.
    for (const auto& c : cases)
        EXPECT_EQ(parseAPKUpgrades(c.list, "26.1.3"), c.upgrades) << c.list;
}

} // namespace
} // namespace qb
