#include "platform/linux/qemu_command.h"

#include <fcntl.h>
#include <unistd.h>

#include "channel/wire.h"
#include "platform/files.h"

namespace qb::qemu {

std::string optionValue(std::string_view text)
{
    std::string value;
    value.reserve(text.size());
    for (const char c : text) {
        value += c;
        if (c == ',')
            value += ',';
    }
    return value;
}

namespace {

class Arguments {
public:
    explicit Arguments(std::string program) { list_.push_back(std::move(program)); }

    void add(std::string_view option, std::string value)
    {
        list_.emplace_back(option);
        list_.push_back(std::move(value));
    }
    void add(std::string_view option) { list_.emplace_back(option); }
    std::vector<std::string> take() { return std::move(list_); }

private:
    std::vector<std::string> list_;
};

// The parts joined, in one string.
template <typename... Parts>
std::string joined(const Parts&... parts)
{
    std::string text;
    (text.append(parts), ...);
    return text;
}

void addDisks(Arguments& args, const std::vector<std::string>& disks)
{
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const std::string name = "disk" + std::to_string(i);
        // -blockdev takes the file name literally; -drive would read "proto:" prefixes in it.
        args.add("-blockdev", joined("driver=file,node-name=", name, "-file,filename=", optionValue(disks[i]),
                                     ",aio=threads,discard=unmap"));
        args.add("-blockdev", joined("driver=raw,node-name=", name, ",file=", name, "-file,discard=unmap"));
        args.add("-device", joined("virtio-blk-pci,drive=", name, ",id=", name, "-device"));
    }
}

void addNetwork(Arguments& args, const MachineConfiguration& configuration, const Programs& programs)
{
    if (configuration.bridge.empty())
        args.add("-netdev", "user,id=uplink");
    else
        args.add("-netdev", "bridge,id=uplink,br=" + optionValue(configuration.bridge) +
                                ",helper=" + optionValue(programs.bridgeHelper));
    args.add("-device", "virtio-net-pci,netdev=uplink,mac=" + configuration.macAddress.text());
}

} // namespace

std::vector<std::string> commandLine(const MachineConfiguration& configuration, const RunFiles& files,
                                     Accelerator accelerator, const Programs& programs)
{
    Arguments args(programs.qemu);
    const std::string memory = std::to_string(configuration.memoryBytes >> 20) + "M";
    args.add("-name", "quillbarrow");
    args.add("-nodefaults");
    args.add("-no-user-config");
    args.add("-display", "none");
    args.add("-no-reboot"); // a reboot of the guest ends the run like a power-off
    if (accelerator == Accelerator::kvm) {
        args.add("-accel", "kvm");
        args.add("-cpu", "host");
    } else {
        // One thread for all vCPUs. With a thread each, a vCPU can go on running a translation of
        // code that the guest kernel has just patched: the int3 of a static key flip outlives the
        // patch, and the kernel oopses ("int3"), as when runc starts a container.
        args.add("-accel", "tcg,thread=single,tb-size=256");
        // Four-level page tables: with five, every page walk of the emulated MMU takes one step
        // more, for address space that a VM of a few GiB never uses (measured: about a tenth of
        // the boot).
        args.add("-cpu", "max,la57=off");
    }
    // vhost-user-fs needs the guest's memory shared with virtiofsd.
    args.add("-object", "memory-backend-memfd,id=memory,share=on,size=" + memory);
    args.add("-machine", "q35,memory-backend=memory");
    args.add("-m", memory);
    args.add("-smp", std::to_string(configuration.cpus));
    // -kernel, -initrd and -append take their values whole: no keyval parsing.
    args.add("-kernel", configuration.kernel);
    args.add("-initrd", configuration.initialRamdisk);
    args.add("-append", configuration.commandLine);
    args.add("-chardev", "socket,id=qmp,path=" + optionValue(files.qmpSocket) + ",server=on,wait=off");
    args.add("-mon", "chardev=qmp,mode=control");
    addDisks(args, configuration.disks);
    addNetwork(args, configuration, programs);
    // One virtio-serial bus: the console first (hvc0), then the channel's port.
    args.add("-device", "virtio-serial-pci,id=serial");
    args.add("-chardev", "file,id=console,path=" + optionValue(configuration.consoleLog));
    args.add("-device", "virtconsole,bus=serial.0,chardev=console");
    args.add("-chardev", "socket,id=channel,path=" + optionValue(files.channelSocket) + ",server=on,wait=off");
    args.add("-device", "virtserialport,bus=serial.0,chardev=channel,name=" + std::string(channel::portName));
    args.add("-object", "rng-random,id=entropy,filename=/dev/urandom");
    args.add("-device", "virtio-rng-pci,rng=entropy");
    args.add("-device", "virtio-balloon-pci");
    if (!files.sharesSocket.empty()) {
        args.add("-chardev", "socket,id=shares,path=" + optionValue(files.sharesSocket));
        args.add("-device", "vhost-user-fs-pci,chardev=shares,tag=" + std::string(sharesTag) + ",queue-size=1024");
    }
    return args.take();
}

Accelerator usableAccelerator(const std::string& device, const std::string& modules)
{
    const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return Accelerator::tcg;
    ::close(fd);
    if (files::isFolder(modules + "/kvm_pvm"))
        return Accelerator::tcg;
    return Accelerator::kvm;
}

} // namespace qb::qemu
