/*
 * Keeps one process per data folder by means of a file lock, and lets later launches reach that
 * process through a local socket. The lock alone decides who is the instance; the socket only
 * carries a one-line request and its "ok" answer. Both sides derive the socket's path from the
 * data folder, so they meet without sharing anything else.
 */
#include "app/shell/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/texts.h"

namespace qb {

namespace {

constexpr QByteArrayView showRequest = "show\n";
// A request is one short line; a client that sends more without a line end is sending something else.
constexpr qint64 requestLimit = 64;

bool fitsASocket(const std::string& path)
{
    // Strictly less, to leave room for the terminating null: with a sun_path of 108 bytes, a path
    // of 107 still fits.
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

} // namespace

std::string instanceSocketPath(const std::string& dataFolder)
{
    std::string path = paths::join(dataFolder, "instance.sock");
    if (fitsASocket(path))
        return path;
    const char* runtimeFolder = std::getenv("XDG_RUNTIME_DIR");
    const std::string folder =
        runtimeFolder != nullptr && *runtimeFolder != '\0' ? runtimeFolder : paths::socketFolder();
    // The same folder gives the same 16 hex digits in every process, and a different folder gets
    // its own name, however long its path is.
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha256).toHex().left(16);
    return paths::join(folder, "quillbarrow-" + digest.toStdString() + ".sock");
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& dataFolder)
{
    files::createFolders(dataFolder, 0700);
    const std::string lockPath = paths::join(dataFolder, "instance.lock");
    // The lock belongs to the open file, so a program started by the app would keep it held after
    // the app's end if it inherited the descriptor; O_CLOEXEC prevents that.
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0)
        throw AppFailure(localized("Die Instanz-Sperre %1 kann nicht geöffnet werden.", {lockPath}));
    // Does not wait: a lock held elsewhere fails at once, and the caller gets null.
    if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock);
        return nullptr;
    }
    std::unique_ptr<SingleInstance> instance(new SingleInstance(lock, instanceSocketPath(dataFolder)));
    instance->listen();
    return instance;
}

SingleInstance::SingleInstance(int lock, std::string socketPath) : lock_(lock), socketPath_(std::move(socketPath)) {}

SingleInstance::~SingleInstance()
{
    // Left to QObject, the child server would be deleted only after this body, when the lock is
    // already released and a new instance could be listening at the same path.
    delete server_; // removes the socket file while the lock still says it is ours
    ::close(lock_);
}

void SingleInstance::listen()
{
    // Whatever is at the path is left over: the lock says no other instance runs.
    QLocalServer::removeServer(QString::fromStdString(socketPath_));
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(QString::fromStdString(socketPath_)))
        return; // later launches still end; they only cannot bring the window forward
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                // A request may arrive in pieces: up to 64 bytes without a line end are left in
                // the buffer for the next readyRead, more than that drops the client.
                if (!client->canReadLine()) {
                    if (client->bytesAvailable() > requestLimit)
                        client->abort();
                    return;
                }
                if (client->readLine(requestLimit) == showRequest.toByteArray())
                    emit showRequested();
                // Any complete line is answered, but only the show request emits the signal.
                client->write("ok\n");
                client->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::askToShow(const std::string& dataFolder, std::chrono::milliseconds limit)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(instanceSocketPath(dataFolder)));
    // The limit applies to each wait separately: with 500 ms, connecting, writing and one read can
    // block for up to 1.5 s together.
    const int waitMs = static_cast<int>(limit.count());
    if (!socket.waitForConnected(waitMs))
        return false;
    socket.write(showRequest.data(), showRequest.size());
    if (!socket.waitForBytesWritten(waitMs))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(waitMs))
            return false;
    return socket.readLine(64) == "ok\n";
}

} // namespace qb
