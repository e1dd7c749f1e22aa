// What the resource actions read from their paths and the engine's answers.

#include "app/runtime/resource_requests.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qb {
namespace {

TEST(ResourceRequests, OnlyStartStopAndRestartOfOneContainerShowAnActivity)
{
    struct Case {
        const char* method;
        const char* path;
        std::optional<ContainerActivity> activity;
    };
    const Case cases[] = {
        {"POST", "/containers/abc/start?x=1", ContainerActivity{"abc", "Wird gestartet \u2026"}},
        {"POST", "//containers//abc/stop/", ContainerActivity{"abc", "Wird gestoppt \u2026"}},
        {"POST", "/containers/a%2Fb/restart", ContainerActivity{"a%2Fb", "Wird neu gestartet \u2026"}},
        {"POST", "/containers/abc/??start", ContainerActivity{"abc", "Wird gestartet \u2026"}},
        {"POST", "/containers/abc/???", std::nullopt},
        {"POST", "/containers/abc/unpause", std::nullopt},
        {"POST", "/containers/abc/Start", std::nullopt},
        {"POST", "/containers/abc/start/now", std::nullopt},
        {"POST", "/containers/start", std::nullopt},
        {"post", "/containers/abc/start", std::nullopt},
        {"DELETE", "/containers/abc/stop", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(containerActivity(c.method, c.path), c.activity) << c.method << " " << c.path;
}

TEST(ResourceRequests, AVolumeDeletionNamesItsVolumeDecoded)
{
    EXPECT_EQ(deletedVolume("DELETE", "/volumes/my%20data?force=1"), "my data");
    // The bytes C3 A9 are the UTF-8 form of one letter, so decoding has to join them before the
    // text is judged.
    EXPECT_EQ(deletedVolume("DELETE", "/volumes/caf%C3%A9"), "caf\u00e9");
    EXPECT_EQ(deletedVolume("DELETE", "/volumes/100%"), "100%"); // does not decode: as written
    // FF decodes as a byte but never occurs in UTF-8, so the name falls back to its written form.
    EXPECT_EQ(deletedVolume("DELETE", "/volumes/bad%FF"), "bad%FF");
    // An empty name still counts as a deletion, unlike the missing segment in the next case, which
    // gives no value.
    EXPECT_EQ(deletedVolume("DELETE", "/volumes/"), "");
    EXPECT_EQ(deletedVolume("DELETE", "/volumes"), std::nullopt);
    EXPECT_EQ(deletedVolume("GET", "/volumes/a"), std::nullopt);

    EXPECT_TRUE(deletesNetwork("DELETE", "/networks/bridge?force=1"));
    // Exactly one segment may follow "/networks"; a further one or none is no network deletion.
    EXPECT_FALSE(deletesNetwork("DELETE", "/networks/abc/x"));
    EXPECT_FALSE(deletesNetwork("DELETE", "/networks"));
    EXPECT_FALSE(deletesNetwork("GET", "/networks/abc"));
}

std::string frame(char stream, const std::string& payload)
{
    // Braces make this a list of eight chars, so the zero bytes are kept. Only the lowest byte of
    // the big-endian length is filled, which limits payloads to 255 bytes.
    std::string header{stream, 0, 0, 0, 0, 0, 0, static_cast<char>(payload.size())};
    return header + payload;
}

TEST(ResourceRequests, ALogOfWholeFramesShowsTheirPayloadsAndAnythingElseStaysAsItIs)
{
    const auto twoFrames = frame(1, "a\n") + frame(2, "b\n");
    EXPECT_EQ(demultiplexedLogs(twoFrames), "a\nb\n");
    // The second frame announces two bytes and only one is left, so even the intact first frame is
    // not unpacked.
    const auto cut = twoFrames.substr(0, twoFrames.size() - 1);
    EXPECT_EQ(demultiplexedLogs(cut), cut);
    EXPECT_EQ(demultiplexedLogs(""), "");
    EXPECT_EQ(demultiplexedLogs("hello from a terminal\r\n"), "hello from a terminal\r\n");
    const auto badStream = frame(3, "x");
    EXPECT_EQ(demultiplexedLogs(badStream), badStream);
    // Three bytes are too few for an eight-byte header.
    const auto trailing = frame(1, "a") + "xyz";
    EXPECT_EQ(demultiplexedLogs(trailing), trailing);
    // A length beyond the answer is no frame, even near the top of the 32-bit range.
    const std::string huge{1, 0, 0, 0, '\xff', '\xff', '\xff', '\xff', 'a'};
    // Adding the eight header bytes to 0xffffffff in 32 bits would wrap to 7, which would seem to
    // fit into these nine bytes.
    EXPECT_EQ(demultiplexedLogs(huge), huge);
}

TEST(ResourceRequests, APullFetchesTheLatestTagOnlyWhenNoneIsNamed)
{
    EXPECT_EQ(imagePullPath("nginx:1.25"), "/images/create?fromImage=nginx%3A1%2E25");
    EXPECT_EQ(imagePullPath("nginx"), "/images/create?fromImage=nginx&tag=latest");
    // A colon before the last slash belongs to the port and names no tag, hence the added
    // "latest".
    EXPECT_EQ(imagePullPath("localhost:5000/team/app"),
              "/images/create?fromImage=localhost%3A5000%2Fteam%2Fapp&tag=latest");
    EXPECT_EQ(imagePullPath("localhost:5000/app:v2"), "/images/create?fromImage=localhost%3A5000%2Fapp%3Av2");
    // A digest pins the image just as a tag does, so nothing is added.
    EXPECT_EQ(imagePullPath("app@sha256:ab"), "/images/create?fromImage=app%40sha256%3Aab");
    // Encoding "&" and "=" keeps the text inside fromImage, so it can't pass for a tag parameter.
    EXPECT_EQ(imagePullPath("a b&tag=x"), "/images/create?fromImage=a%20b%26tag%3Dx&tag=latest");
}

TEST(ResourceRequests, APullFailsOnTheFirstErrorOfItsProgress)
{
    EXPECT_EQ(pullFailure("{\"status\":\"Pulling\"}\r\n{\"status\":\"Downloading\"}\r\n"
                          "not json\r\n\r\n{\"error\":\"manifest unknown\"}\r\n{\"error\":\"later\"}\r\n"),
              "manifest unknown");
    // Only a string under "error" in an object counts; an error object and an array holding the
    // word are passed over.
    EXPECT_EQ(pullFailure("{\"status\":\"Done\"}\n{\"error\":{\"code\":1}}\n[\"error\"]\n"), std::nullopt);
    EXPECT_EQ(pullFailure(""), std::nullopt);
}

TEST(ResourceRequests, InvalidUTF8IsReplaced)
{
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \xff escape. The final C3 opens a two-byte sequence that never ends.
    EXPECT_EQ(validUTF8("a\xff"
                        "b\xc3"),
              "a\uFFFDb\uFFFD");
    EXPECT_EQ(validUTF8("caf\u00e9"), "caf\u00e9");
}

} // namespace
} // namespace qb
