// One app per data folder: a second claim fails while the first lives, and a later launch's
// request reaches the first one.

#include "app/shell/single_instance.h"
#include "platform/paths.h"
#include "tests/support/event_loop.h"
#include "tests/support/temporary_folder.h"

#include <QLocalSocket>

#include <future>
#include <thread>

namespace qb::test {
namespace {

TEST(SingleInstance, ASecondLaunchFindsTheFirstAndAsksItToShow)
{
    TemporaryFolder folder;
    const std::string data = folder / "data";
    auto first = SingleInstance::claim(data);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SingleInstance::claim(data), nullptr);
    EXPECT_NE(SingleInstance::claim(folder / "other"), nullptr); // another data folder, another app

    int shown = 0;
    QObject::connect(first.get(), &SingleInstance::showRequested, [&shown] { ++shown; });
    // The later launch waits for the answer, which the first gives on its event loop.
    auto asked =
        std::async(std::launch::async, [data] { return SingleInstance::askToShow(data, std::chrono::seconds(20)); });
    ASSERT_TRUE(waitUntil([&] { return shown == 1; }));
    ASSERT_TRUE(waitUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(asked.get());

    first.reset();
    EXPECT_FALSE(SingleInstance::askToShow(data, std::chrono::milliseconds(200)));
    EXPECT_NE(SingleInstance::claim(data), nullptr);
}

TEST(SingleInstance, AClientThatSendsNoRequestLineIsCutOffAndTheNextIsStillHeard)
{
    TemporaryFolder folder;
    const std::string data = folder / "data";
    auto first = SingleInstance::claim(data);
    ASSERT_NE(first, nullptr);
    int shown = 0;
    QObject::connect(first.get(), &SingleInstance::showRequested, [&shown] { ++shown; });

    QLocalSocket garbage;
    garbage.connectToServer(QString::fromStdString(instanceSocketPath(data)));
    ASSERT_TRUE(garbage.waitForConnected(5000));
    garbage.write(QByteArray(1 << 20, '\x7f')); // a line without an end
    EXPECT_TRUE(waitUntil([&] { return garbage.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(20)));
    EXPECT_EQ(shown, 0);

    auto asked =
        std::async(std::launch::async, [data] { return SingleInstance::askToShow(data, std::chrono::seconds(20)); });
    ASSERT_TRUE(waitUntil([&] { return shown == 1; }));
    ASSERT_TRUE(waitUntil([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(asked.get());
}

TEST(SingleInstance, ADataFolderTooLongForASocketPathListensInTheRuntimeFolder)
{
    const std::string shortFolder = "/home/anna/.local/share/Quillbarrow";
    EXPECT_EQ(instanceSocketPath(shortFolder), shortFolder + "/instance.sock");
    const std::string longFolder = "/home/anna/" + std::string(120, 'x');
    const std::string path = instanceSocketPath(longFolder);
    EXPECT_LT(path.size(), 108U);
    EXPECT_TRUE(path.ends_with(".sock"));
    EXPECT_NE(path, instanceSocketPath(longFolder + "y"));
}

} // namespace
} // namespace qb::test
