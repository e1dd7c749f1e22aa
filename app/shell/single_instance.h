#pragma once

// One running app per user and data folder. The first holds an exclusive lock on "instance.lock"
// in the data folder for its whole life (the lock goes with the process, also after kill -9) and
// listens on "instance.sock" beside it. A second launch finds the lock taken, asks the first to
// show its window and ends, before it creates a tray icon or a window or starts a VM.

#include <chrono>
#include <memory>
#include <string>

#include <QObject>

class QLocalServer;

namespace qb {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    // This process as the data folder's one instance, or none when another holds it. The data
    // folder is created (0700) when it is missing. Throws AppFailure when the lock file cannot
    // be opened.
    static std::unique_ptr<SingleInstance> claim(const std::string& dataFolder);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Asks the instance of `dataFolder` to show its window; true when it heard the request within
    // `limit`. Blocks meanwhile: for a second launch, which shows nothing and ends next.
    static bool askToShow(const std::string& dataFolder, std::chrono::milliseconds limit);

signals:
    // A later launch asked for the window.
    void showRequested();

private:
    SingleInstance(int lock, std::string socketPath);
    void listen();

    int lock_;
    std::string socketPath_;
    QLocalServer* server_ = nullptr;
};

// Where the instance of `dataFolder` listens: "instance.sock" there, or, when that path is too
// long for a socket, a name made from it in the runtime folder ($XDG_RUNTIME_DIR, else the
// socket folder).
std::string instanceSocketPath(const std::string& dataFolder);

} // namespace qb
