/*
 * Feeds literal Docker engine replies to the JSON decoder and checks what the records derive from
 * them: display names, volume use, port labels and the browser URL of a published port. The URL
 * tests pair a port with the guest's health answer, because a wildcard binding takes its host from
 * there. German messages are compared as they stand, so a test that installs a translation
 * catalogue has to clear it before it ends. The later tests cover text helpers for JSON, file
 * sizes, shell words and URL path segments.
 */
#include "shared/engine_records.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <unordered_set>
#include <utility>

#include <gtest/gtest.h>

#include "shared/failure.h"
#include "shared/formatting.h"
#include "shared/texts.h"

namespace qb {

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it has to stay in
// qb beside DockerPort; inside the unnamed namespace below it would not be found.
void PrintTo(const DockerPort& port, std::ostream* out)
{
    *out << port.id();
}

namespace {

// These texts must match the thrown messages byte for byte. They are the untranslated forms, which
// hold only while no catalogue is installed.
const std::string notReachable = "Dieser Port ist nicht als TCP-Port für den Mac erreichbar. Nur veröffentlichte Ports "
                                 "öffnen; Loopback-Bindings gelten innerhalb der VM.";
const std::string noIPv4 = "Die VM hat noch keine IPv4-Adresse. Unter Runtime die Netzwerkverbindung prüfen.";
const std::string noIPv6 = "Die VM hat noch keine IPv6-Adresse. Unter Runtime die Netzwerkverbindung prüfen.";
const std::string invalidAddress = "Ungültige Port-Adresse.";

// A "/health" answer in the guest's form: eth0 with a link-local and a global address per family.
const std::string health = R"({"ok":true,"addresses":[
    {"ifname":"lo","addr_info":[{"family":"inet","local":"127.0.0.1","prefixlen":8,"scope":"host"}]},
    {"ifname":"eth0","flags":["UP"],"addr_info":[
        {"family":"inet6","local":"fe80::1","prefixlen":64,"scope":"link"},
        {"family":"inet","local":"192.168.64.5","prefixlen":24,"scope":"global"},
        {"family":"inet6","local":"fd00::5","prefixlen":64,"scope":"global"}]}]})";

// With both leading arguments empty this is a port the image exposes but nobody published. The
// numbers are 64 bits wide so that rows can carry values outside the port range, such as -1 or
// 65616.
DockerPort port(std::optional<std::string> ip, std::optional<std::int64_t> published, std::int64_t privatePort = 80,
                std::string type = "tcp")
{
    return {.IP = std::move(ip), .PrivatePort = privatePort, .PublicPort = published, .Type = std::move(type)};
}

// The URL, or the failure's message.
std::string urlOf(const DockerPort& p, std::string_view answer, std::optional<std::string> scheme = std::nullopt,
                  std::optional<std::string> host = std::nullopt)
{
    // Only AppFailure becomes text. Another exception type leaves the helper and fails the calling
    // test, so a parse error cannot pass for an expected message.
    try {
        return p.browserURL(answer, scheme, host);
    } catch (const AppFailure& failure) {
        return failure.message();
    }
}

TEST(EngineRecords, DecodeTheEngineLists)
{
    // The second container leaves out Labels and Mounts and sends null for Ports. A missing key
    // and a null must both decode to an empty optional, while an empty Names list stays a list.
    const auto containers = json::decode<std::vector<DockerContainer>>(R"([
        {"Id":"0123456789abcdef0123","Names":["/web"],"Image":"nginx","ImageID":"sha256:1","Command":"nginx",
         "State":"running","Status":"Up 2 minutes","Labels":{"com.quillbarrow.ipv6":"enabled"},
         "Ports":[{"IP":"0.0.0.0","PrivatePort":80,"PublicPort":8080,"Type":"tcp"},{"PrivatePort":443,"Type":"tcp"}],
         "Mounts":[{"Type":"volume","Name":"data","Source":"/var/lib/docker/volumes/data/_data","Destination":"/data","RW":true}]},
        {"Id":"fedcba9876543210","Names":[],"Image":"alpine","State":"exited","Status":"Exited","Ports":null}])");
    ASSERT_EQ(containers.size(), 2U);
    EXPECT_EQ(containers[0].Ports->at(0), port("0.0.0.0", 8080));
    EXPECT_EQ(containers[0].Ports->at(1), port(std::nullopt, std::nullopt, 443));
    EXPECT_EQ(containers[0].Labels->at("com.quillbarrow.ipv6"), "enabled");
    EXPECT_TRUE(containers[0].usesVolume("data"));
    EXPECT_EQ(containers[1].Ports, std::nullopt);
    EXPECT_EQ(containers[1].Mounts, std::nullopt);
    EXPECT_FALSE(containers[1].usesVolume("data"));

    const auto images = json::decode<std::vector<DockerImage>>(
        R"([{"Id":"sha256:abcdef0123456789abcdef0123","RepoTags":[],"Size":9223372036854775807}])");
    // 9223372036854775807 has no exact double, so this fails if the size ever passes through
    // floating point on its way to the integer.
    EXPECT_EQ(images[0].Size, INT64_MAX);
    // An empty tag list falls back to the Id cut to 24 characters: the 7 of "sha256:" and 17
    // digits.
    EXPECT_EQ(images[0].name(), "sha256:abcdef0123456789a");
    const auto volumes = json::decode<VolumeList>(R"({"Volumes":null,"Warnings":[]})");
    EXPECT_EQ(volumes.Volumes, std::nullopt);
    const auto networks =
        json::decode<std::vector<DockerNetwork>>(R"([{"Id":"n1","Name":"bridge","Driver":"bridge"}])");
    EXPECT_TRUE(networks[0].isBuiltIn());
}

TEST(EngineRecords, OneBadEntryFailsTheWholeReply)
{
    // Lambdas without captures convert to plain function pointers, which lets one table decode
    // into different record types. The returned bool only uses the result; the throw must come
    // before it. The rows cover missing members, a port number sent as a string and a fractional
    // size, each nested inside an otherwise readable list.
    const std::pair<const char*, bool (*)(const char*)> cases[] = {
        {R"([{"Id":"a","Image":"x","State":"s","Status":"s"}])", // no Names
         [](const char* t) { return json::decode<std::vector<DockerContainer>>(t).empty(); }},
        {R"([{"Id":"a","Names":[],"Image":"x","State":"s","Status":"s","Ports":[{"PrivatePort":"80","Type":"tcp"}]}])",
         [](const char* t) { return json::decode<std::vector<DockerContainer>>(t).empty(); }},
        {R"([{"Id":"a","Names":[],"Image":"x","State":"s","Status":"s","Mounts":[{"Type":"bind"}]}])",
         [](const char* t) { return json::decode<std::vector<DockerContainer>>(t).empty(); }},
        {R"([{"Id":"a","Size":1.5}])", [](const char* t) { return json::decode<std::vector<DockerImage>>(t).empty(); }},
        {R"({"Volumes":[{"Name":"v","Driver":"local"}]})",
         [](const char* t) { return !json::decode<VolumeList>(t).Volumes; }},
        {R"([{"Id":"n","Name":"x"}])",
         [](const char* t) { return json::decode<std::vector<DockerNetwork>>(t).empty(); }},
    };
    for (const auto& [text, decode] : cases)
        EXPECT_THROW(decode(text), json::Error) << text;
}

TEST(EngineRecords, DisplayNames)
{
    // The first name wins and loses its slashes at both ends, so "//web//" gives "web". Without a
    // name the first 12 characters of the Id stand in.
    const std::pair<std::vector<std::string>, const char*> names[] = {
        {{"/web"}, "web"}, {{"//web//"}, "web"}, {{"/a", "/b"}, "a"}, {{}, "0123456789ab"}};
    for (const auto& [list, name] : names)
        EXPECT_EQ((DockerContainer{.Id = "0123456789abcdef", .Names = list}.name()), name);
    // An Id shorter than the cut is returned whole.
    EXPECT_EQ(DockerContainer{.Id = "short"}.name(), "short");
    // The first tag in list order is shown, with no preference for "latest".
    EXPECT_EQ((DockerImage{.Id = "sha256:1", .RepoTags = std::vector<std::string>{"nginx:1", "nginx:latest"}}.name()),
              "nginx:1");
    EXPECT_EQ(DockerImage{.Id = "sha256:1"}.name(), "sha256:1");
    // The comparison with the built-in names is case-sensitive: "bridge" matches, "Bridge" does
    // not.
    EXPECT_FALSE((DockerNetwork{.Name = "Bridge"}.isBuiltIn()));
}

TEST(EngineRecords, OnlyVolumeMountsOfTheNameCount)
{
    // The bind mount shares its name with the volume asked for, so matching by name alone would
    // wrongly report "data" as used.
    const DockerContainer container{
        .Mounts = std::vector<ContainerMount>{{.Name = "data", .Type = "bind", .Destination = "/a"},
                                              {.Name = "cache", .Type = "volume", .Destination = "/b"},
                                              {.Type = "volume", .Destination = "/c"}}};
    EXPECT_FALSE(container.usesVolume("data"));
    EXPECT_TRUE(container.usesVolume("cache"));
    // A mount without a name must not equal the empty name, as it would if the missing value were
    // read as "".
    EXPECT_FALSE(container.usesVolume(""));
}

TEST(EngineRecords, PortLabelsAndIdentity)
{
    EXPECT_EQ(port("0.0.0.0", 8080).label(), "8080 → 80/tcp");
    EXPECT_EQ(port(std::nullopt, 8080).label(), "8080 → 80/tcp");
    EXPECT_EQ(port("127.0.0.1", 8080).label(), "127.0.0.1 · 8080 → 80/tcp");
    EXPECT_EQ(port("::", 53, 53, "udp").label(), ":: · 53 → 53/udp");
    EXPECT_EQ(port(std::nullopt, std::nullopt, 5432).label(), "5432/tcp · intern");
    // The catalogue is asked for the pattern with its placeholders, and the numbers are filled in
    // afterwards. An empty result means there is no translation.
    installCatalogue([](std::string_view german) { return german == "%1/%2 · intern" ? "%1/%2 · internal" : ""; });
    EXPECT_EQ(port(std::nullopt, std::nullopt, 5432).label(), "5432/tcp · internal");
    // The catalogue outlives the test, so leaving it installed would change the German texts that
    // later tests expect.
    installCatalogue({});

    // The id joins address, public port, private port and type. A missing address becomes empty
    // text and a missing public port becomes 0.
    EXPECT_EQ(port("::", 8080).id(), "::|8080|80|tcp");
    EXPECT_EQ(port(std::nullopt, std::nullopt).id(), "|0|80|tcp");
    // Hash and equality must agree for the duplicate to collapse. The two remaining ports differ
    // only in their address.
    const std::unordered_set<DockerPort> set{port("::", 8080), port("::", 8080), port("0.0.0.0", 8080)};
    EXPECT_EQ(set.size(), 2U);
}

TEST(EngineRecords, PublishedTCPPortsAreUniqueAndOrdered)
{
    // Dropped are the repeated port, the udp and unpublished ones, the type in capitals and the
    // public ports 0, -1 and 65616. The last equals 65536 + 80, so a cast to 16 bits before the
    // range check would let it through as port 80.
    const std::vector<DockerPort> ports = {
        port("::", 8080),          port("0.0.0.0", 8080),
        port("0.0.0.0", 8080),     port("0.0.0.0", 53, 53, "udp"),
        port("0.0.0.0", 8080, 81), port(std::nullopt, std::nullopt),
        port("0.0.0.0", 0),        port("0.0.0.0", 65616),
        port("0.0.0.0", -1),       port("0.0.0.0", 22, 22, "TCP"),
        port("0.0.0.0", 443, 443),
    };
    EXPECT_EQ(DockerPort::publishedTCP(ports),
              (std::vector<DockerPort>{port("0.0.0.0", 443, 443), port("0.0.0.0", 8080), port("::", 8080),
                                       port("0.0.0.0", 8080, 81)}));
}

TEST(EngineRecords, BrowserAddressOfAPublishedPort)
{
    // A wildcard binding takes the global eth0 address of its own family, which is why fe80::1 is
    // passed over for fd00::5. A specific address is used as it is, and a preferred host replaces
    // either, but not for a loopback binding. Without a given scheme, 443 paired with 8443 in
    // either direction yields https. Among the failures, one malformed entry in the address list
    // discards the usable one beside it, and an empty host is refused instead of counting as
    // absent.
    const struct {
        DockerPort port;
        std::string answer;
        std::optional<std::string> scheme, host;
        std::string expected;
    } cases[] = {
        {port("0.0.0.0", 8080), health, {}, {}, "http://192.168.64.5:8080"},
        {port(std::nullopt, 8080), health, {}, {}, "http://192.168.64.5:8080"},
        {port("::", 8080), health, {}, {}, "http://[fd00::5]:8080"},
        {port("192.168.64.5", 8443, 443), health, {}, {}, "https://192.168.64.5:8443"},
        {port("0.0.0.0", 443, 8443), health, {}, {}, "https://192.168.64.5:443"},
        {port("0.0.0.0", 8080), "{}", "ftp", "localhost", "ftp://localhost:8080"},
        {port("0.0.0.0", 8080), "{}", {}, "fd00::9", "http://[fd00::9]:8080"},
        {port("fd00::7", 8080), "{}", {}, {}, "http://[fd00::7]:8080"},
        // Failures.
        {port("127.0.0.1", 8080), health, {}, "localhost", notReachable},
        {port("::1", 8080), health, {}, {}, notReachable},
        {port("0.0.0.0", std::nullopt), health, {}, {}, notReachable},
        {port("0.0.0.0", 8080, 80, "udp"), health, {}, {}, notReachable},
        {port("0.0.0.0", 8080), "{}", {}, {}, noIPv4},
        {port("::", 8080),
         R"({"addresses":[{"ifname":"eth0","addr_info":[{"family":"inet","local":"10.0.0.2",
             "scope":"global"}]}]})",
         {},
         {},
         noIPv6},
        {port("0.0.0.0", 8080),
         R"({"addresses":[{"ifname":"eth0","addr_info":[{"family":"inet","scope":"global"},
             {"family":"inet","local":"10.0.0.2","scope":"global"}]}]})",
         {},
         {},
         noIPv4},
        {port("0.0.0.0", 8080),
         R"({"addresses":[{"ifname":"eth0","addr_info":[{"family":"inet","local":"10.0.0.2",
             "scope":"global"}]}, 7]})",
         {},
         {},
         noIPv4},
        {port("0.0.0.0", 8080),
         R"({"addresses":[{"ifname":"eth1","addr_info":[{"family":"inet","local":"10.0.0.2",
             "scope":"global"}]}]})",
         {},
         {},
         noIPv4},
        {port("0.0.0.0", 65616), health, {}, {}, invalidAddress}, // not port 80
        {port("0.0.0.0", 0), health, {}, {}, invalidAddress},
        {port("0.0.0.0", 8080), health, "1http", {}, invalidAddress},
        {port("0.0.0.0", 8080), health, {}, "host/path", invalidAddress},
        {port("0.0.0.0", 8080), health, {}, "fe80::1%eth0", invalidAddress},
        {port("0.0.0.0", 8080), health, {}, "", invalidAddress},
    };
    // URL and message arrive in the same string, so successful and failing rows share one
    // comparison.
    for (const auto& c : cases)
        EXPECT_EQ(urlOf(c.port, c.answer, c.scheme, c.host), c.expected) << c.port.id() << " " << c.host.value_or("");
}

TEST(EngineRecords, AnAnswerThatIsNoJSONFailsEvenWithAPreferredHost)
{
    // The preferred host makes the address lookup needless, yet the answer is still parsed first.
    EXPECT_THROW(port("0.0.0.0", 8080).browserURL("<html>", std::nullopt, "localhost"), json::Error);
    EXPECT_THROW(port("127.0.0.1", 8080).browserURL("<html>"), AppFailure); // reachability is checked first
}

TEST(Formatting, PrettyJSONSortsKeysAndPassesOtherTextThrough)
{
    // The indent is two spaces per level, keys are sorted inside nested objects too, and the slash
    // stays unescaped, unlike in json::write.
    EXPECT_EQ(prettyJSON(R"({"b":[1,{"d":null,"c":"/x"}],"a":true})"),
              "{\n  \"a\": true,\n  \"b\": [\n    1,\n    {\n      \"c\": \"/x\",\n      \"d\": null\n    }\n  ]\n}");
    EXPECT_EQ(prettyJSON("[]"), "[]");
    // Text that is not one whole JSON document comes back unformatted, and so does a bare number.
    // Bytes that are not UTF-8 become one U+FFFD each: the cut sequence E2 82 yields two, the
    // encoded surrogate ED A0 80 three.
    const std::pair<std::string, std::string> passed[] = {{"not json", "not json"},
                                                          {"42", "42"},
                                                          {"{\"a\":1} x", "{\"a\":1} x"},
                                                          {"", ""},
                                                          {"bad \xff\xfe byte", "bad \uFFFD\uFFFD byte"},
                                                          {"cut \xe2\x82", "cut \uFFFD\uFFFD"},
                                                          {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
                                                          {"ok \u20ac", "ok \u20ac"}};
    for (const auto& [bytes, text] : passed)
        EXPECT_EQ(prettyJSON(bytes), text) << bytes;
}

TEST(Formatting, FileSizesTakeDecimalUnitsByMagnitude)
{
    // Units step by 1000 and show one decimal from kB upwards. 999'949 is 999.949 kB and rounds to
    // 999.9, while 999'950 would round to 1000.0 kB and therefore has to appear as 1.0 MB.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 kB"},
        {1'500'000, "1.5 MB"},
        {999'949, "999.9 kB"},
        {999'950, "1.0 MB"}, // rounding moves up a unit
        {2'000'000'000'000, "2.0 TB"},
        {std::numeric_limits<std::int64_t>::max(), "9.2 EB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(fileSize(bytes), text) << bytes;
}

TEST(Formatting, ShellQuoteGivesTheShellOneWord)
{
    // Empty text still needs a pair of quotes, or the shell would see no argument at all.
    EXPECT_EQ(shellQuote(""), "''");
    // A single quote cannot be escaped inside single quotes, so each one closes the quoting, adds
    // an escaped quote and opens it again.
    EXPECT_EQ(shellQuote("it's Anna's"), R"('it'\''s Anna'\''s')");
    for (const std::string word : {"it's Anna's", "$(echo no) `x` \"y\" \\n", "", "a\nb"}) {
        // The shell reports how many words it received as well as the first one. Splitting would
        // change the count, and expansion would change the text.
        const std::string command = "set -- " + shellQuote(word) + "; printf '%s|%s' \"$#\" \"$1\"";
        FILE* shell = ::popen(command.c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string output;
        // The character stays an int until it has been compared with EOF; as a char, byte 0xFF
        // could be mistaken for the end.
        for (int c = std::fgetc(shell); c != EOF; c = std::fgetc(shell))
            output += static_cast<char>(c);
        EXPECT_EQ(::pclose(shell), 0);
        EXPECT_EQ(output, "1|" + word);
    }
}

TEST(Formatting, PathSegmentLeavesOnlyUnreservedBytes)
{
    // A slash becomes %2F, so the text stays a single segment, and the percent sign is itself
    // encoded to keep decoding unambiguous. The explicit length 8 keeps the NUL and what follows
    // it, which construction from a plain literal would cut off. Encoding works per UTF-8 byte: é
    // gives %C3%A9.
    const std::pair<std::string, std::string> cases[] = {
        {"3f1c0a-web_1.x~", "3f1c0a-web_1.x~"},
        {"../../images", "..%2F..%2Fimages"},
        {"a b?c=d#e%", "a%20b%3Fc%3Dd%23e%25"},
        {std::string("nul\0byte", 8), "nul%00byte"},
        {"caf\u00e9", "caf%C3%A9"},
        {"", ""},
    };
    for (const auto& [text, segment] : cases)
        EXPECT_EQ(pathSegment(text), segment) << text;
}

} // namespace
} // namespace qb
