// Starts the VM of the system tests and keeps it running until it is killed: the test of what a
// kill -9 of the app leaves behind runs it as the app.
//   machine_driver FOLDER   prints "running" once the VM runs

#include <QCoreApplication>

#include <iostream>

#include "tests/system/machine_fixture.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    qb::qemu::QemuHost host(qb::test::hostPrograms());
    auto machine = host.create(qb::test::prepareMachine(argv[1]));
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await machine->start();
            std::cout << "running" << std::endl;
        } catch (const std::exception& error) {
            std::cout << "failed: " << error.what() << std::endl;
            QCoreApplication::exit(1);
        }
    };
    auto task = run();
    return QCoreApplication::exec();
}
