/*
 * Tests the control interface in layers. route() is called directly with a method, target and
 * body, against a fake whose replies and exceptions decide the expected status. serveControl() is
 * then run over a socket pair with raw HTTP text, to cover parsing and closing. The remaining
 * tests look at the health document and at the engine's configuration.
 */
#include "guest/control_server.h"
#include "guest/routes.h"
#include "guest/service.h"
#include "shared/failure.h"

#include "tests/channel/stream_io.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <thread>
#include <tuple>

namespace qb::guest {
namespace {

// Stands in for the real operations. What it throws selects the status: AppFailure becomes 500,
// NotFound 404 and json::Error 400, each with its message in the body.
class FakeOperations : public Operations {
public:
    json::Value health() override { return {{"ready", true}}; }
    json::Value startup(const json::Value& body) override
    {
        // The request itself picks the outcome, so one table can cover both success and failure of
        // the same route.
        if (body.contains("fail"))
            throw AppFailure("Guest networking did not become ready");
        return {{"mounted", json::Value::array()}};
    }
    void network(const json::Value& payload) override { lastNetwork = payload; }
    json::Value shares(const json::Value&) override { throw json::Error("$.shares: missing"); }
    void preparePoweroff() override { ++poweroffs; }
    void shutdown() override { ++shutdowns; }
    std::string checkEngineUpdates() override { return "docker-engine-26.1.5 < 26.1.6\n"; }
    void startEngineUpdate() override { throw AppFailure("An engine update is running."); }
    json::Value engineUpdateProgress() override { return {{"state", "running"}}; }
    std::string shareVolume(const json::Value& body) override
    {
        if (body.value("name", "") == "gone")
            throw NotFound("No such volume: gone");
        return body.value("name", "");
    }

    json::Value lastNetwork;
    int poweroffs = 0;
    int shutdowns = 0;
};

TEST(Routes, AnswersEachRequestWithItsStatusAndBody)
{
    // A known path with the wrong method gives 405, an unknown path 404, and a query such as ?x=1
    // is ignored when matching. The body "{" is refused with 400 as invalid JSON, while "{}" to
    // /shares parses and gets its 400 from the operation.
    const struct {
        std::string method, target, body;
        unsigned status;
        std::string answer;
    } cases[] = {
        {"GET", "/health", "", 200, R"({"ready":true})"},
        {"GET", "/health?x=1", "", 200, R"({"ready":true})"},
        {"POST", "/health", "", 405, R"({"message":"Method not allowed."})"},
        {"GET", "/nothing", "", 404, R"({"message":"Not found."})"},
        {"GET", "/volume-smb", "", 405, R"({"message":"Method not allowed."})"},
        {"POST", "/volume-smb", R"({"name":"data"})", 200, R"({"share":"data"})"},
        {"POST", "/volume-smb", R"({"name":"gone"})", 404, R"({"message":"No such volume: gone"})"},
        {"POST", "/engine-update/check", "", 200, R"({"updates":"docker-engine-26.1.5 < 26.1.6\n"})"},
        {"POST", "/engine-update", "", 500, R"({"message":"An engine update is running."})"},
        {"GET", "/engine-update", "", 200, R"({"state":"running"})"},
        {"POST", "/startup", "{}", 200, R"({"mounted":[]})"},
        {"POST", "/startup", R"({"fail":1})", 500, R"({"message":"Guest networking did not become ready"})"},
        {"POST", "/startup", "{", 400, R"({"message":"The body is not JSON."})"},
        {"POST", "/shares", "{}", 400, R"({"message":"$.shares: missing"})"},
        {"POST", "/network", R"({"mode":"dhcp"})", 200, "{}"},
        {"POST", "/prepare-poweroff", "{}", 200, "{}"},
    };
    for (const auto& c : cases) {
        FakeOperations operations;
        const auto response = route(operations, c.method, c.target, c.body);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
        EXPECT_EQ(response.body, c.answer) << c.method << " " << c.target;
    }
}

TEST(Routes, ShutdownWaitsUntilTheAnswerIsOut)
{
    FakeOperations operations;
    const auto response = route(operations, "POST", "/shutdown", "{}");
    EXPECT_EQ(response.status, 200u);
    // route() only hands back the shutdown as `after`. Were it to run it at once, the guest could
    // go down before the client had its answer.
    EXPECT_EQ(operations.shutdowns, 0);
    // An assertion that ends the test, since calling an empty function would throw.
    ASSERT_TRUE(response.after);
    response.after();
    EXPECT_EQ(operations.shutdowns, 1);
}

TEST(ControlServer, AnswersOneRequestAndCloses)
{
    FakeOperations operations;
    // Only the first request asks for the connection to be closed; the server must close after the
    // others too, or receiveAll() would wait forever. The length 15 is exactly that of
    // {"mode":"dhcp"}. The last text is no HTTP at all and still gets a proper answer.
    for (const auto& [request, head, body] : {
             std::tuple{"GET /health HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK",
                        R"({"ready":true})"},
             std::tuple{"POST /network HTTP/1.1\r\nHost: localhost\r\nContent-Length: 15\r\n\r\n{\"mode\":\"dhcp\"}",
                        "HTTP/1.1 200 OK", "{}"},
             std::tuple{"nonsense\r\n\r\n", "HTTP/1.1 400 Bad Request", R"({"message":"Malformed request."})"},
         }) {
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        UniqueFd client(pair[0]);
        // The descriptor is copied into the thread, whose UniqueFd then owns and closes it;
        // `client` owns the other end.
        std::thread server([&, fd = pair[1]] { serveControl(UniqueFd(fd), operations); });
        ASSERT_TRUE(test::sendAll(client.get(), request));
        const auto answer = test::receiveAll(client.get()); // the server closes after one answer
        server.join();
        EXPECT_EQ(answer.substr(0, answer.find("\r\n")), head) << request;
        // Skips the four characters of the blank line that separates head and body.
        EXPECT_EQ(answer.substr(answer.find("\r\n\r\n") + 4), body) << request;
    }
}

TEST(Health, AnnouncesOnlyWhatWorks)
{
    // With nothing available, a capability must be absent from the document, not present with a
    // zero or false.
    const auto none = healthDocument({}, json::Value::array(), json::Value::array(), false, false);
    for (const char* capability :
         {"ipv6PolicyVersion", "parallelStartupVersion", "networkConfigurationVersion", "terminalVersion",
          "macvlanPolicyVersion", "engineUpdateVersion", "volumeSMBVersion", "volumeSMBLANVersion"})
        EXPECT_FALSE(none.contains(capability)) << capability;
    EXPECT_EQ(none["ready"], false);
    // The engine proxy needs nothing of the guest but itself.
    EXPECT_EQ(none.value("automaticMacBindsVersion", 0), 1);

    const auto all =
        healthDocument({true, true, true, true, true, true}, json::Value::array(), json::Value::array(), true, true);
    // value() gives 0 for a missing key, so an unannounced capability fails the comparison and is
    // named, instead of throwing.
    for (const char* capability :
         {"ipv6PolicyVersion", "parallelStartupVersion", "networkConfigurationVersion", "terminalVersion",
          "macvlanPolicyVersion", "missingShareGuardVersion", "volumeSMBVersion", "automaticMacBindsVersion"})
        EXPECT_EQ(all.value(capability, 0), 1) << capability;
    // These two are announced at version 2, so they stay out of the loop above, which expects 1.
    EXPECT_EQ(all.value("engineUpdateVersion", 0), 2);
    EXPECT_EQ(all.value("volumeSMBLANVersion", 0), 2);
    EXPECT_EQ(all["dockerSocket"], true);
}

TEST(Engine, HasAnIPv6DefaultPool)
{
    // Parsing the text also proves that the configuration is valid JSON; a missing pool list or
    // base makes at() throw and fails the test.
    const auto configuration = json::parse(engineConfiguration());
    bool ipv6 = false;
    for (const auto& pool : configuration.at("default-address-pools"))
        ipv6 = ipv6 || pool.at("base").get<std::string>().find(':') != std::string::npos;
    EXPECT_TRUE(ipv6);
}

} // namespace
} // namespace qb::guest
