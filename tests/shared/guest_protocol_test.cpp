/*
 * Checks the JSON form of the requests and the answer exchanged with the guest, by writing
 * records, reading them back and feeding in bodies that must be refused. Requests throw
 * json::Error on a bad body, whereas the share answer reads as an empty optional.
 */
#include "shared/guest_protocol.h"

#include <gtest/gtest.h>

namespace qb::guestProtocol {
namespace {

TEST(GuestProtocolRecords, VolumeShareRequestCarriesItsThreeMembers)
{
    const VolumeShareRequest request{.name = "db", .password = "pw", .lan = true};
    // Keys are written in sorted order, not in the order of the struct's members.
    EXPECT_EQ(json::write(request.toJson()), R"({"lan":true,"name":"db","password":"pw"})");
    EXPECT_EQ(json::decode<VolumeShareRequest>(json::write(request.toJson())), request);
    // A null lan counts as false, but the number 1 in the rows below is refused.
    EXPECT_FALSE(json::decode<VolumeShareRequest>(R"({"name":"db","password":"pw","lan":null})").lan);
    for (const char* body :
         {R"({"password":"pw"})", R"({"name":"db"})", R"({"name":"db","password":"pw","lan":1})", R"(["db"])"})
        EXPECT_THROW(json::decode<VolumeShareRequest>(body), json::Error) << body;
}

TEST(GuestProtocolRecords, StartupAndSharesRequestsNameTheMemberTheyLack)
{
    const StartupRequest startup{.network = {{"mode", "dhcp"}}, .shares = json::Value::array(), .bridge = false};
    EXPECT_EQ(json::write(startup.toJson()), R"({"bridge":false,"network":{"mode":"dhcp"},"shares":[]})");
    // A null network is kept because its key is present; only an absent key is an error.
    const auto read = json::decode<StartupRequest>(R"({"network":null,"shares":[],"bridge":null})");
    EXPECT_TRUE(read.network.is_null()); // the guest's network code judges it
    EXPECT_EQ(read.bridge, std::nullopt);
    for (const auto& [body, message] : {std::pair{R"({"shares":[]})", R"(The request lacks "network".)"},
                                        std::pair{R"({"network":{}})", R"(The request lacks "shares".)"}}) {
        try {
            (void)json::decode<StartupRequest>(body);
            // Without this a body that decodes would pass unnoticed, since the message check runs
            // only in the handler.
            ADD_FAILURE() << body;
        } catch (const json::Error& error) {
            EXPECT_STREQ(error.what(), message);
        }
    }
    EXPECT_EQ(json::write(SharesRequest{json::Value::array()}.toJson()), R"({"shares":[]})");
    EXPECT_THROW(json::decode<SharesRequest>("{}"), json::Error);
}

TEST(GuestProtocolRecords, AShareAnswerIsAnObjectOfTextsWithItsShare)
{
    EXPECT_EQ(VolumeShareAnswer::read(VolumeShareAnswer{"data"}.toJson())->share, "data");
    // The extra boolean spoils the third row although its share is valid: members that are not
    // text are refused.
    for (const char* answer : {R"({})", R"({"share":1})", R"({"share":"data","lan":true})", R"(["data"])", R"("data")"})
        EXPECT_EQ(VolumeShareAnswer::read(json::parse(answer)), std::nullopt) << answer;
}

} // namespace
} // namespace qb::guestProtocol
