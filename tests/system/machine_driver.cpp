// Starts the VM of the system tests and keeps it running until it is killed: the test of what a
// kill -9 of the app leaves behind runs it as the app, and the boot benchmark as its VM.
//   machine_driver FOLDER            prints "running" once the VM runs
//   machine_driver FOLDER COMMAND    then, once the engine answers, runs COMMAND in the guest's
//                                    terminal, prints what it printed and powers the VM off

#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/async/clock.h"
#include "tests/system/machine_fixture.h"

namespace {

using namespace std::chrono_literals;

std::string console(const std::string& folder)
{
    std::ifstream in(folder + "/console.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

QCoro::Task<> runInGuest(qb::Machine& machine, std::string folder, std::string command)
{
    qb::MonotonicClock clock;
    while (console(folder).find("engine answers") == std::string::npos)
        co_await qb::sleep(clock, 50ms);
    const auto terminal = co_await machine.connect(2379);
    const std::string input = "24 200\n" + command + "; exit\n";
    (void)::write(terminal.get(), input.data(), input.size());
    char buffer[4096];
    for (ssize_t n = 0; (n = ::read(terminal.get(), buffer, sizeof buffer)) > 0;)
        std::cout.write(buffer, n);
    std::cout << std::endl;
    co_await machine.stop();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    qb::qemu::QemuHost host(qb::test::hostPrograms());
    auto machine = host.create(qb::test::prepareMachine(argv[1]));
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await machine->start();
            std::cout << "running" << std::endl;
            if (argc == 3) {
                co_await runInGuest(*machine, argv[1], argv[2]);
                QCoreApplication::exit(0);
            }
        } catch (const std::exception& error) {
            std::cout << "failed: " << error.what() << std::endl;
            QCoreApplication::exit(1);
        }
    };
    auto task = run();
    return QCoreApplication::exec();
}
