// The runtime's folder devices, the guest's mounted answer and the network it is told about.

#include <filesystem>

#include "app/runtime/vm_configuration.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

class RuntimeDevices : public RuntimeFixture {
protected:
    HostShare share(const std::string& name)
    {
        const auto path = paths::join(homeFolder, name);
        files::createFolders(path);
        return HostShare{.path = path};
    }
};

TEST_F(RuntimeDevices, AnExportedFolderKeepsItsEntryAndAFailureKeepsTheOldOnes)
{
    const auto runtime = makeRuntime();
    const auto a = share("a");
    const auto b = share("b");
    const auto first = runtime->multipleDirectoryShares({a});
    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0], (MachineShare{.key = a.key(), .path = a.path, .readOnly = false}));

    // A folder that is exported stays in the device even when it is gone now.
    std::filesystem::remove(a.path);
    EXPECT_EQ(runtime->multipleDirectoryShares({a, b}), (std::vector{first[0], singleDirectoryShare(b)}));

    // A missing folder that is not exported yet fails, and what was exported stays.
    const HostShare missing{.path = paths::join(homeFolder, "never")};
    EXPECT_THROW((void)runtime->multipleDirectoryShares({a, missing}), AppFailure);
    EXPECT_EQ(runtime->multipleDirectoryShares({a, b}).size(), 2U);

    // Shares that are no longer passed drop out: then a needs its folder again.
    EXPECT_EQ(runtime->multipleDirectoryShares({b}).size(), 1U);
    EXPECT_THROW((void)runtime->multipleDirectoryShares({a}), AppFailure);
}

TEST_F(RuntimeDevices, TheMountedAnswerReplacesTheMountsOnlyWhenItHasTheList)
{
    const auto runtime = makeRuntime();
    runtime->applyShareMounts(R"({"mounted":[{"path":"/home/a","mount":"/x"},{"path":"/home/b"},)"
                              R"({"path":"/home/a","mount":"/y"},{"path":"/home/c","mount":"/macos/home/c"}]})");
    const TextMap expected{{"/home/a", "/y"}, {"/home/c", "/macos/home/c"}};
    EXPECT_EQ(runtime->shareMounts(), expected);

    for (const char* unchanged : {"{}", "not json", R"({"mounted":{}})", "[]"}) {
        runtime->applyShareMounts(unchanged);
        EXPECT_EQ(runtime->shareMounts(), expected) << unchanged;
    }
    runtime->applyShareMounts(R"({"mounted":[]})");
    EXPECT_TRUE(runtime->shareMounts().empty());
}

TEST_F(RuntimeDevices, AStoredBridgeCountsOnlyWhereTheAppAllowsBridges)
{
    RuntimeSettings settings;
    settings.bridgeID = "br0";
    VMNetworkSettings network;
    network.setIPv4ConfigurationMode(VMIPv4Mode::manual);
    network.address = "192.168.1.20";
    settings.setNetworkConfiguration(network);
    settings.save();

    EXPECT_TRUE(makeRuntime()->effectiveNetworkSettings().automatic());

    auto allowed = services();
    setBridgeSwitch(resourcesFolder, true);
    const RuntimeManager bridged(std::move(allowed));
    EXPECT_EQ(bridged.effectiveNetworkSettings().address, "192.168.1.20");
}

} // namespace
} // namespace qb::test
