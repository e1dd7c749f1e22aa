// The container metrics view on the real VM: for a container that keeps its CPU busy and holds
// 48 MiB, its figures agree with what the Docker CLI's own stats say, and once the view is hidden
// it polls no more.

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <regex>
#include <string>

#include "app/dashboard/details/container_metrics_view.h"
#include "app/dashboard/logic/dashboard_model.h"
#include "app/host/socket_http.h"
#include "app/views/style.h"
#include "tests/system/runtime_on_machine.h"

namespace qb::test {
namespace {

using namespace std::chrono_literals;

// "48.5MiB" or "1.2GB" in bytes.
std::optional<double> bytesOf(const std::string& text)
{
    static const std::regex size(R"(\s*([0-9.]+)\s*([kKMGT]?i?B)\s*)");
    std::smatch parts;
    if (!std::regex_match(text, parts, size))
        return std::nullopt;
    const std::string unit = parts[2];
    const bool binary = unit.find('i') != std::string::npos;
    const double base = binary ? 1024 : 1000;
    double factor = 1;
    for (const char prefix : {'k', 'M', 'G', 'T'}) {
        factor *= base;
        if (unit.front() == prefix || (prefix == 'k' && unit.front() == 'K'))
            return std::stod(parts[1]) * factor;
    }
    return std::stod(parts[1]);
}

class MetricsSystem : public RuntimeOnMachine {};

TEST_F(MetricsSystem, TheFiguresOfABusyContainerAgreeWithTheEnginesOwnStats)
{
    start();
    ASSERT_EQ(docker({"import", "--change", "CMD [\"sh\"]", environmentPath("QB_TEST_IMAGES") + "/tiny.tar",
                      "quillbarrow-tiny"})
                  .status,
              0);
    const auto run =
        docker({"run", "-d", "--name", "busy", "--memory", "512m", "quillbarrow-tiny", "busybox", "sh", "-c",
                "busybox head -c 50331648 /dev/zero > /dev/shm/fill && busybox touch /filled; while :; do :; done"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string id = run.output;
    ASSERT_TRUE(
        waitUntil([&] { return docker({"exec", "busy", "busybox", "test", "-f", "/filled"}).status == 0; }, 300s));
    await(runtime->synchronize(), {}, 60s);
    runtime->setDashboardVisible(true);

    // One answer as the engine gives it, for the record.
    const auto answer = await(SocketHTTP::request({.timeout = 3s,
                                                   .socket = runtime->dockerSocketPath(),
                                                   .method = "GET",
                                                   .path = "/containers/" + id + "/stats?stream=false&one-shot=true"}));
    std::printf("stats answer: %s\n", answer.c_str());

    DashboardModel model(*runtime);
    ContainerMetricsView view(model, id);
    view.resize(380, 400);
    view.show();
    ASSERT_TRUE(view.isActive());
    ASSERT_TRUE(waitUntil([&] { return view.history().samples().size() >= 3; }, 60s));

    const auto stats = docker({"stats", "--no-stream", "--format", "{{.CPUPerc}}|{{.MemUsage}}", "busy"});
    ASSERT_EQ(stats.status, 0) << stats.output;
    const auto& last = view.history().samples().back();
    std::printf("docker stats: %s\nview: %s | %s | %s\n", stats.output.c_str(),
                view.legend(0, 0)->text().toUtf8().constData(), view.legend(1, 0)->text().toUtf8().constData(),
                view.memoryLimitLabel()->text().toUtf8().constData());

    const auto separator = stats.output.find('|');
    const double cliPercent = std::stod(stats.output.substr(0, separator));
    const auto slash = stats.output.find('/', separator);
    const auto cliMemory = bytesOf(stats.output.substr(separator + 1, slash - separator - 1));
    const auto cliLimit = bytesOf(stats.output.substr(slash + 1));
    ASSERT_TRUE(last.values[0] && cliMemory && cliLimit) << stats.output;
    // One CPU, kept busy: far above an idle container's few percent. The CLI's own run and the
    // engine's answer take part of that CPU from the container while it measures, under
    // emulation beside a second VM about half of it.
    EXPECT_GT(cliPercent, 25);
    EXPECT_NEAR(*last.values[0], cliPercent, 30);
    // The 48 MiB it holds and little else, within the CLI's rounding.
    EXPECT_GT(*cliMemory, 48.0 * 1024 * 1024);
    EXPECT_NEAR(*last.values[1], *cliMemory, 0.05 * *cliMemory);
    EXPECT_NEAR(*view.history().latest()->limit, *cliLimit, 0.01 * *cliLimit);
    EXPECT_EQ(view.memoryLimitLabel()->text(), "RAM-Limit: 0.50 GiB");

    view.hide();
    EXPECT_FALSE(view.polling());
    const auto kept = view.history().samples().size();
    ASSERT_EQ(docker({"rm", "-f", "busy"}).status, 0);
    EXPECT_EQ(view.history().samples().size(), kept) << "a hidden view reads nothing";
}

} // namespace
} // namespace qb::test

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    QApplication application(argc, argv);
    qb::style::applyStyle(application);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
