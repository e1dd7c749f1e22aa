// The order in which saved networks are created again, and what of each a creation may carry.

#include <gtest/gtest.h>

#include "app/backup/backup_controller.h"

namespace qb {
namespace {

std::vector<std::string> namesOf(const std::vector<json::Value>& networks)
{
    std::vector<std::string> names;
    for (const auto& network : networks)
        names.push_back(network.at("Name").get<std::string>());
    return names;
}

TEST(NetworkRestore, ConfigurationOnlyNetworksComeFirstAndEachGroupKeepsItsOrder)
{
    // The last row shows that only the JSON value true marks a configuration network: the string
    // "true" and the number 1 count as ordinary, so N1 and N2 end up behind C although they are
    // listed first.
    const struct {
        std::string records;
        std::vector<std::string> order;
    } cases[] = {
        {R"([])", {}},
        {R"([{"Name":"a"},{"Name":"b","ConfigOnly":false}])", {"a", "b"}},
        {R"([{"Name":"C1","ConfigOnly":true},{"Name":"N1"},{"Name":"C2","ConfigOnly":true},{"Name":"N2"}])",
         {"C1", "C2", "N1", "N2"}},
        {R"([{"Name":"N1","ConfigOnly":"true"},{"Name":"N2","ConfigOnly":1},{"Name":"C","ConfigOnly":true}])",
         {"C", "N1", "N2"}},
    };
    for (const auto& [records, order] : cases) {
        auto networks = json::parse(records).get<std::vector<json::Value>>();
        // Reorders the vector in place and stably: C1, N1, C2, N2 becomes C1, C2, N1, N2.
        BackupController::networkRestoreOrder(networks);
        EXPECT_EQ(namesOf(networks), order) << records;
    }
}

TEST(NetworkRestore, ACreationCarriesTheAllowedKeysThatAreNotNullAndTheirValuesUnchanged)
{
    // Keys match by exact case, which drops "name", and a null is dropped only at the top level:
    // "Labels" goes, while the null "Options" inside "IPAM" stays because values are carried over
    // whole.
    const auto record = json::parse(R"({"Id":"f00","Name":"web","Driver":"bridge","Labels":null,"name":"x",
        "IPAM":{"Driver":"default","Config":[{"Subnet":"10.9.0.0/24"}],"Options":null},"Containers":{}})");
    const auto kept = BackupController::restorableNetworkFields(record, BackupController::restorableNetworkKeys());
    EXPECT_EQ(kept, json::parse(R"({"Name":"web","Driver":"bridge",
        "IPAM":{"Driver":"default","Config":[{"Subnet":"10.9.0.0/24"}],"Options":null}})"));
    EXPECT_EQ(BackupController::restorableNetworkKeys().size(), 13U);
    // The key list is the caller's: "Id" passes as soon as the list names it.
    EXPECT_EQ(BackupController::restorableNetworkFields(record, {"Id"}), json::parse(R"({"Id":"f00"})"));
}

} // namespace
} // namespace qb
