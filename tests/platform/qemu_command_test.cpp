/*
 * Checks the QEMU command line built from a machine configuration, and the choice between KVM and
 * emulation. No QEMU is started: the tests take the argument list apart by option and compare the
 * values as text. The sample carries commas in several paths on purpose, because a comma separates
 * the settings inside one QEMU option and must be doubled to be part of a value.
 */
#include "platform/linux/qemu_command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/temporary_folder.h"

namespace qb::qemu {
namespace {

// The values that follow each occurrence of `option`.
std::vector<std::string> valuesOf(const std::vector<std::string>& args, std::string_view option)
{
    std::vector<std::string> values;
    // The first argument is the program, so the search starts behind it. The bound on i + 1 keeps
    // an option at the very end, which has no value, from reading past the list.
    for (std::size_t i = 1; i + 1 < args.size(); ++i)
        if (args[i] == option)
            values.push_back(args[i + 1]);
    return values;
}

bool contains(const std::vector<std::string>& values, const std::string& value)
{
    return std::ranges::find(values, value) != values.end();
}

// Only the second disk and the log have a comma in their paths, so plain and escaped values are
// both covered. No bridge and no shares are set here.
MachineConfiguration sample()
{
    MachineConfiguration c;
    c.kernel = "/data/image/vmlinuz";
    c.initialRamdisk = "/data/image/initramfs";
    c.commandLine = "console=hvc0 root=/dev/vda rw rootfstype=ext4 modules=virtio_pci,virtio_blk,ext4 "
                    "ipv6.disable_ipv6=1 quiet";
    c.disks = {"/data/image/system.raw", "/data/a,b/data.raw"};
    c.cpus = 3;
    c.memoryBytes = std::uint64_t{3} << 30;
    c.macAddress = *MacAddress::parse("02:aa:bb:cc:dd:ee");
    c.consoleLog = "/data/a,b/console.log";
    return c;
}

const RunFiles runFiles{.qmpSocket = "/run/q/qmp", .channelSocket = "/run/q/chan,nel", .sharesSocket = "/run/q/fs"};

TEST(QemuCommand, OptionValuesDoubleEveryComma)
{
    EXPECT_EQ(optionValue("plain"), "plain");
    EXPECT_EQ(optionValue("a,b,,c"), "a,,b,,,,c");
    // Undoubled, the leading comma would end the value and let the rest set an option of its own.
    EXPECT_EQ(optionValue(",file=/etc/passwd"), ",,file=/etc/passwd");
    EXPECT_EQ(optionValue("Ümläut und Leerzeichen"), "Ümläut und Leerzeichen");
}

TEST(QemuCommand, HoldsTheWholeDeviceSet)
{
    const auto args = commandLine(sample(), runFiles, Accelerator::tcg);
    EXPECT_EQ(args.front(), "/usr/bin/qemu-system-x86_64");
    // Boot values are taken whole, so the kernel command line keeps its commas.
    EXPECT_EQ(valuesOf(args, "-append"), std::vector<std::string>{sample().commandLine});
    EXPECT_EQ(valuesOf(args, "-kernel"), std::vector<std::string>{"/data/image/vmlinuz"});
    EXPECT_EQ(valuesOf(args, "-smp"), std::vector<std::string>{"3"});
    // 3 GiB are 3072 MiB; the memory backend below must name the same size.
    EXPECT_EQ(valuesOf(args, "-m"), std::vector<std::string>{"3072M"});

    const auto objects = valuesOf(args, "-object");
    // The memory has to be shared because a vhost-user device is served by another process, which
    // maps the guest's memory.
    EXPECT_TRUE(contains(objects, "memory-backend-memfd,id=memory,share=on,size=3072M"));
    const auto blockdevs = valuesOf(args, "-blockdev");
    // Each of the two disks has two block nodes, so the file nodes are at 0 and 2.
    ASSERT_EQ(blockdevs.size(), 4u);
    EXPECT_EQ(blockdevs[0],
              "driver=file,node-name=disk0-file,filename=/data/image/system.raw,aio=threads,discard=unmap");
    EXPECT_EQ(blockdevs[2], "driver=file,node-name=disk1-file,filename=/data/a,,b/data.raw,aio=threads,discard=unmap");

    const auto devices = valuesOf(args, "-device");
    const std::vector<std::string> expected = {
        "virtio-blk-pci,drive=disk0,id=disk0-device",
        "virtio-blk-pci,drive=disk1,id=disk1-device",
        "virtio-net-pci,netdev=uplink,mac=02:aa:bb:cc:dd:ee",
        "virtio-serial-pci,id=serial",
        "virtconsole,bus=serial.0,chardev=console",
        "virtserialport,bus=serial.0,chardev=channel,name=org.quillbarrow.channel",
        "virtio-rng-pci,rng=entropy",
        "virtio-balloon-pci",
        "vhost-user-fs-pci,chardev=shares,tag=macos,queue-size=1024",
    };
    // The order is compared too. The first disk must stay first, as the kernel command line takes
    // its root from /dev/vda, and the serial bus must come before the ports that name it.
    EXPECT_EQ(devices, expected);
    const auto chardevs = valuesOf(args, "-chardev");
    EXPECT_TRUE(contains(chardevs, "file,id=console,path=/data/a,,b/console.log"));
    // QEMU listens on the channel's socket and starts without waiting for a client. For the shares
    // it is the one that connects, so their socket must already be served when it starts.
    EXPECT_TRUE(contains(chardevs, "socket,id=channel,path=/run/q/chan,,nel,server=on,wait=off"));
    EXPECT_TRUE(contains(chardevs, "socket,id=shares,path=/run/q/fs"));
    EXPECT_EQ(valuesOf(args, "-netdev"), std::vector<std::string>{"user,id=uplink"});
}

TEST(QemuCommand, AcceleratorBridgeAndShares)
{
    auto configuration = sample();
    configuration.bridge = "br,0";
    auto files = runFiles;
    // An empty socket path means no shares: the file system device must then be missing.
    files.sharesSocket.clear();
    const auto args = commandLine(configuration, files, Accelerator::kvm, {.qemu = "/q", .bridgeHelper = "/h,x"});
    EXPECT_EQ(args.front(), "/q");
    EXPECT_EQ(valuesOf(args, "-accel"), std::vector<std::string>{"kvm"});
    EXPECT_EQ(valuesOf(args, "-cpu"), std::vector<std::string>{"host"});
    // The bridge name and the helper's path are escaped separately, each comma doubled.
    EXPECT_EQ(valuesOf(args, "-netdev"), std::vector<std::string>{"bridge,id=uplink,br=br,,0,helper=/h,,x"});
    EXPECT_FALSE(std::ranges::any_of(valuesOf(args, "-device"),
                                     [](const std::string& device) { return device.starts_with("vhost-user-fs"); }));
    // The same function without a bridge and with emulation, to show that the processor model
    // changes along with the accelerator.
    const auto emulated = commandLine(sample(), runFiles, Accelerator::tcg);
    EXPECT_EQ(valuesOf(emulated, "-accel"), std::vector<std::string>{"tcg,thread=single,tb-size=256"});
    EXPECT_EQ(valuesOf(emulated, "-cpu"), std::vector<std::string>{"max,la57=off"});
}

TEST(QemuCommand, KvmOnlyWhenItOpensAndRunsOrdinaryKernels)
{
    test::TemporaryFolder folder;
    const std::string device = folder / "kvm";
    const std::string modules = folder / "module";
    std::filesystem::create_directory(modules);
    EXPECT_EQ(usableAccelerator(device, modules), Accelerator::tcg); // missing
    // An empty ordinary file is enough to count as usable: the device only has to open.
    std::ofstream(device) << "";
    EXPECT_EQ(usableAccelerator(device, modules), Accelerator::kvm);
    // This module's folder rules KVM out even though the device still opens; removing it below
    // makes the permission the only reason left.
    std::filesystem::create_directory(modules + "/kvm_pvm");
    EXPECT_EQ(usableAccelerator(device, modules), Accelerator::tcg);
    std::filesystem::remove(modules + "/kvm_pvm");
    if (::geteuid() != 0) { // root opens anything
        // Reading alone is not enough, the device must open for writing as well.
        std::filesystem::permissions(device, std::filesystem::perms::owner_read);
        EXPECT_EQ(usableAccelerator(device, modules), Accelerator::tcg);
    }
}

} // namespace
} // namespace qb::qemu
