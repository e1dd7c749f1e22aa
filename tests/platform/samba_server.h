#pragma once

// A Samba server of the test's own: one writable share "data" in a temporary folder, served on a
// free loopback port, with one account "volumeaccess". smbd serves a login only as root: for an
// ordinary user it runs as root of a user namespace of its own, where the user's subordinate ids
// let it set its groups. Construction throws with the reason when it cannot start.

#include "shared/argument_vector.h"
#include "tests/support/temporary_folder.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qb::test {

class SambaServer {
public:
    static constexpr const char* user = "volumeaccess";
    static constexpr const char* share = "data";

    explicit SambaServer(const std::string& password)
    {
        for (const char* program : {"/usr/sbin/smbd", "/usr/bin/smbpasswd"})
            if (::access(program, X_OK) != 0)
                throw std::runtime_error(std::string(program) + " is missing: install the package samba");
        if (::geteuid() != 0 && ::access(namespaceTool, X_OK) != 0)
            throw std::runtime_error(std::string(namespaceTool) + " is missing: install the package util-linux");
        port_ = freePort();
        std::filesystem::create_directories(sharedFolder());
        writeConfiguration();
        addAccount(password);
        start();
    }
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;
    ~SambaServer()
    {
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }

    std::uint16_t port() const { return port_; }

    // Gives the account another password, as the guest does for each finder. Callable from any thread.
    void setPassword(const std::string& password) const { addAccount(password); }
    std::string sharedFolder() const { return folder_ / "share"; }

private:
    static constexpr const char* namespaceTool = "/usr/bin/unshare";

    // What runs the Samba tools as root: nothing for root, a user namespace for anyone else.
    static std::vector<std::string> asRoot()
    {
        if (::geteuid() == 0)
            return {};
        return {namespaceTool, "--map-root-user", "--map-auto"};
    }

    static std::uint16_t freePort()
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no free loopback port");
        ::close(probe);
        return ntohs(address.sin_port);
    }

    std::string configuration() const { return folder_ / "smb.conf"; }

    void writeConfiguration() const
    {
        for (const char* sub : {"state", "private", "lock", "cache", "pid", "ncalrpc", "log"})
            std::filesystem::create_directories(folder_ / sub);
        std::ofstream out(configuration());
        out << "[global]\n"
            << "  smb ports = " << port_ << "\n"
            << "  interfaces = lo\n  bind interfaces only = yes\n"
            << "  server role = standalone server\n  server min protocol = SMB2\n"
            << "  disable spoolss = yes\n  load printers = no\n"
            << "  state directory = " << (folder_ / "state") << "\n"
            << "  private dir = " << (folder_ / "private") << "\n"
            << "  lock directory = " << (folder_ / "lock") << "\n"
            << "  cache directory = " << (folder_ / "cache") << "\n"
            << "  pid directory = " << (folder_ / "pid") << "\n"
            << "  ncalrpc dir = " << (folder_ / "ncalrpc") << "\n"
            << "  log file = " << (folder_ / "log") << "/smbd.log\n"
            << "  passdb backend = tdbsam:" << (folder_ / "private") << "/passdb.tdb\n"
            << "  username map = " << (folder_ / "users.map") << "\n"
            << "[" << share << "]\n  path = " << sharedFolder() << "\n  read only = no\n";
        std::ofstream(folder_ / "users.map") << "root = " << user << "\n";
    }

    // The password goes to smbpasswd's standard input, never onto a command line: the mounts'
    // tests look for it in every process's command line.
    void addAccount(const std::string& password) const
    {
        std::string command;
        for (const auto& word : asRoot())
            command += word + " ";
        command += "/usr/bin/smbpasswd -c '" + configuration() + "' -s -a root >/dev/null";
        FILE* input = ::popen(command.c_str(), "w");
        if (input == nullptr)
            throw std::runtime_error("smbpasswd could not be started");
        const std::string lines = password + "\n" + password + "\n";
        const bool written = std::fwrite(lines.data(), 1, lines.size(), input) == lines.size();
        if (::pclose(input) != 0 || !written)
            throw std::runtime_error("smbpasswd could not add the account");
    }

    void start()
    {
        auto words = asRoot();
        for (const std::string word : {"/usr/sbin/smbd", "--foreground", "--no-process-group", "-s"})
            words.push_back(word);
        words.push_back(configuration());
        words.push_back("--log-basename=" + (folder_ / "log")); // not the system's log folder, not even at first
        const ArgumentVector arguments(std::move(words));
        pid_ = ::fork();
        if (pid_ == 0) {
            // A group of its own: smbd signals its whole process group as it ends.
            ::setpgid(0, 0);
            ::execv(arguments.program(), arguments.data());
            ::_exit(127);
        }
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!accepts()) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_)
                throw std::runtime_error("smbd ended at once; see " + (folder_ / "log") + "/smbd.log");
            if (std::chrono::steady_clock::now() > giveUp)
                throw std::runtime_error("smbd does not answer on its port");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool accepts() const
    {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port_);
        const bool connected = ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(client);
        return connected;
    }

    TemporaryFolder folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

} // namespace qb::test
