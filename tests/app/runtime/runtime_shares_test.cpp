// Host binds and folder shares on the runtime: the check of a command's binds, the share list's
// changes, and a changed list brought to a running VM.

#include <QProcess>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/host/socket_http.h"
#include "shared/json.h"
#include "shared/texts.h"
#include "tests/app/runtime/runtime_fixture.h"
#include "tests/support/docker_tools.h"

namespace qb::test {
namespace {

// Follows host folders from a command's binds or the user's choice into the share list, and from
// there to the fake machine, the guest and the saved settings. On a running VM the order is fixed:
// the machine exports the list, the guest is told of it at "/shares", and the settings are saved
// once the guest has accepted. The helpers read these places separately, so a test can show how
// far a change got. Checks and applies run one after another, and tests hold back the guest's or
// the machine's answer to look in between. Runtimes are kept in a list and stopped at the end of
// the test.
class RuntimeShares : public RuntimeFixture {
protected:
    // The folders exist before any runtime does, because a share whose folder is missing is not
    // exported. Names such as "work2" are left uncreated.
    RuntimeShares()
    {
        for (const char* name : {"site", "work", "notes"})
            std::filesystem::create_directories(at(name));
    }

    // A folder in the home folder, which the users area holds.
    std::string at(const std::string& name) const { return paths::join(homeFolder, name); }

    // A runtime whose VM, when it runs at the end of the test, is stopped, so that its run's tasks end.
    std::shared_ptr<RuntimeManager> newRuntime() { return runtimes_.emplace_back(makeRuntime()); }

    // Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value; a
    // failed start is reported and the test goes on.
    std::shared_ptr<RuntimeManager> startedRuntime()
    {
        auto runtime = newRuntime();
        awaitMovingClock(runtime->start());
        EXPECT_TRUE(runtime->running());
        return runtime;
    }

    // Runs before the fixture's members are destroyed, so the guest and the clock are still there
    // to serve the stop. Runtimes that never ran or were stopped by the test are passed over.
    void TearDown() override
    {
        for (const auto& runtime : runtimes_)
            if (runtime->running())
                awaitMovingClock(runtime->stop());
    }

    // Binds the check to the run that is current at the time of the call and waits for its end.
    // The result lists the folders that were newly shared, not those already covered.
    std::vector<std::string> prepare(RuntimeManager& runtime, std::vector<BindRequirement> binds, bool automatic = true)
    {
        return await(runtime.prepareMacBinds(std::move(binds), automatic, runtime.generation()));
    }

    // The shares of "settings.json" as the next launch reads them.
    std::vector<std::string> savedSharePaths() const
    {
        std::vector<std::string> paths;
        for (const auto& share : RuntimeSettings::load().shares)
            paths.push_back(share.path);
        return paths;
    }

    // What the machine has been given, which can differ from the settings: a listed share without
    // a folder is missing here.
    std::vector<std::string> exportedPaths()
    {
        std::vector<std::string> paths;
        for (const auto& share : machine().configuration().shares)
            paths.push_back(share.path);
        return paths;
    }

    // The paths of the last "/shares" body the guest received, or of the one at `index`.
    std::vector<std::string> lastGuestShares(std::optional<std::size_t> index = std::nullopt) const
    {
        // A test passes the number of requests counted earlier as the index to get the first body
        // sent after that point: with 1 request before, index 1 is the second. An index beyond the
        // record makes at() throw, while an empty record gives an empty list.
        const auto requests = guest.requests("/shares");
        if (requests.empty())
            return {};
        const auto body = json::parse(requests.at(index.value_or(requests.size() - 1)).body);
        std::vector<std::string> paths;
        for (const auto& descriptor : body.at("shares"))
            paths.push_back(descriptor.at("path").get<std::string>());
        return paths;
    }

    using Paths = std::vector<std::string>;

private:
    // Shared with the tests, so a runtime lives until the teardown even when the test's own
    // pointer is gone.
    std::vector<std::shared_ptr<RuntimeManager>> runtimes_;
};

// Catches the given type alone. Any other exception passes through and fails the test, so a match
// confirms the kind of failure as well as its text.
template <typename Error>
std::string failureOf(const std::function<void()>& body)
{
    try {
        body();
    } catch (const Error& error) {
        return error.what();
    }
    return "(no failure)";
}

TEST_F(RuntimeShares, WithoutAVMABindCheckOnlySavesTheShares)
{
    const auto runtime = newRuntime();
    // Without a run there is no generation to name, so nullopt is passed. The folder is new to the
    // list and is therefore returned.
    EXPECT_EQ(await(runtime->prepareMacBinds({{at("site")}}, true, std::nullopt)), Paths{at("site")});
    EXPECT_EQ(savedSharePaths(), Paths{at("site")});
    // The mark tells a share made by a check from one the user added, which decides later whether
    // switching an area off removes it.
    EXPECT_EQ(runtime->settings().shares.back().automatic, true);

    // Every accepted check saves, also one that adds nothing.
    std::filesystem::remove(RuntimeSettings::file());
    // With the file gone, the saved list can only come from a new save. The Docker socket needs no
    // share, so the check is accepted even though automatic sharing is not permitted in this call.
    EXPECT_EQ(await(runtime->prepareMacBinds({{"/var/run/docker.sock"}}, false, std::nullopt)), Paths{});
    EXPECT_EQ(savedSharePaths(), Paths{at("site")});
    EXPECT_TRUE(guest.requests("/shares").empty());
}

TEST_F(RuntimeShares, ARunningVMExportsAnAppendedShareAndTellsTheGuest)
{
    guest.onControl("POST", "/shares", [this](const FakeRequest&) {
        return FakeResponse{200, R"({"mounted":[{"path":")" + at("site") + R"(","mount":"/macos/site"}]})"};
    });
    const auto runtime = startedRuntime();

    // Both binds mean the same folder, once with a trailing slash, so they yield one share and one
    // returned path.
    EXPECT_EQ(prepare(*runtime, {{at("site") + "/"}, {at("site"), true}}), Paths{at("site")});
    EXPECT_EQ(exportedPaths(), Paths{at("site")});
    EXPECT_EQ(lastGuestShares(), Paths{at("site")});
    EXPECT_EQ(savedSharePaths(), Paths{at("site")});
    // The guest's answer supplies these mount points: each "path" becomes a key and its "mount"
    // the value.
    EXPECT_EQ(runtime->shareMounts(), (TextMap{{at("site"), "/macos/site"}}));

    // A covered bind adds nothing, and the guest hears the list again.
    const auto told = guest.requests("/shares").size();
    EXPECT_EQ(prepare(*runtime, {{at("site"), true}}), Paths{});
    EXPECT_EQ(guest.requests("/shares").size(), told + 1);

    // A share that is gone is still listed to the guest, but not exported.
    EXPECT_EQ(prepare(*runtime, {{at("work")}}), Paths{at("work")});
    // Removes the folder from the disk, not the share from the list.
    std::filesystem::remove(at("site"));
    await(runtime->applyShares());
    EXPECT_EQ(exportedPaths(), Paths{at("work")});
    EXPECT_EQ(lastGuestShares(), (Paths{at("site"), at("work")}));

    // A folder the user adds reaches the running VM at once; a covered bind needs no permission.
    runtime->addShare(at("notes"));
    ASSERT_TRUE(waitUntil([&] { return exportedPaths() == Paths{at("work"), at("notes")}; }));
    ASSERT_TRUE(waitUntil([&] { return savedSharePaths() == Paths{at("site"), at("work"), at("notes")}; }));
    // The check runs with automatic sharing refused and still passes, because the user's share
    // already covers the folder.
    EXPECT_EQ(prepare(*runtime, {{at("notes")}}, false), Paths{});
}

TEST_F(RuntimeShares, TheSettingsAreSavedOnlyOnceTheGuestAccepted)
{
    guest.onControl("POST", "/shares",
                    [](const FakeRequest&) { return FakeResponse{500, R"({"message":"mount failed"})"}; });
    const auto runtime = startedRuntime();

    // The machine's export comes before the guest is told, so this failure arises in the last step
    // before the save.
    EXPECT_EQ(failureOf<SocketHTTPFailure>([&] { prepare(*runtime, {{at("site")}}); }), "HTTP 500: mount failed");
    EXPECT_EQ(savedSharePaths(), Paths{});
    EXPECT_EQ(runtime->settings().shares.size(), 1U) << "the in-memory list keeps the share for the next start";
}

TEST_F(RuntimeShares, AShareAppendedDuringAnApplyIsSavedOnlyWithItsOwn)
{
    // Shared with the guest's handler, which may outlive the test's own locals.
    struct Calls {
        // Atomic because the guest's handler and the test's thread both use these values.
        std::atomic<int> count = 0;
        std::atomic<bool> answer = false;
    };
    const auto calls = std::make_shared<Calls>();
    guest.onControl("POST", "/shares", [calls](const FakeRequest&) {
        // The first call waits for the flag and succeeds; from the second on the guest refuses.
        // The first check can thus be saved while the apply of the later share fails.
        if (++calls->count > 1)
            return FakeResponse{500, R"({"message":"no more"})"};
        while (!calls->answer)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return FakeResponse{200, R"({"mounted":[]})"};
    });
    const auto runtime = startedRuntime();

    auto first = runtime->prepareMacBinds({{at("site")}}, true, runtime->generation());
    ASSERT_TRUE(waitUntil([&] { return calls->count == 1; }));
    runtime->addShare(at("work")); // its apply waits for the first
    calls->answer = true;
    EXPECT_EQ(await(std::move(first)), Paths{at("site")});
    // At this point the list in memory already holds "work" as well. The save has to write the
    // list that the guest accepted, not the current one.
    EXPECT_EQ(savedSharePaths(), Paths{at("site")});

    // The failure belongs to the apply that addShare started, which gives the caller nothing to
    // await, so it is reported through error().
    ASSERT_TRUE(waitUntil([&] { return runtime->activeOperations() == 0 && runtime->error().has_value(); }));
    EXPECT_EQ(runtime->error(), "HTTP 500: no more");
    EXPECT_EQ(savedSharePaths(), Paths{at("site")});
}

TEST_F(RuntimeShares, TheGuestHearsOfWhatTheMachineExportsAndNotOfWhatCameMeanwhile)
{
    const auto runtime = startedRuntime();
    // Serves as the index of the first list the guest receives after the start, which a later one
    // would otherwise hide.
    const auto before = guest.requests("/shares").size();
    // Stops the machine in the middle of the export, one step earlier than a held guest answer
    // would.
    machine().sharesGate.close();
    auto first = runtime->prepareMacBinds({{at("site")}}, true, runtime->generation());
    ASSERT_TRUE(waitUntil([&] { return machine().sharesGate.waiting(); }));
    runtime->addShare(at("work")); // while the machine still exports the first share
    machine().sharesGate.open();

    EXPECT_EQ(await(std::move(first)), Paths{at("site")});
    EXPECT_EQ(lastGuestShares(before), Paths{at("site")}) << "the second share has no folder in the VM yet";
    // The second share gets an apply of its own, and its save shows that both have gone through.
    ASSERT_TRUE(waitUntil([&] { return savedSharePaths() == Paths{at("site"), at("work")}; }));
    EXPECT_EQ(exportedPaths(), (Paths{at("site"), at("work")}));
    EXPECT_EQ(lastGuestShares(), (Paths{at("site"), at("work")}));
}

TEST_F(RuntimeShares, ARunningVMTakesOnlySharesAppendedToWhatItExports)
{
    // Stored before the start, so "work" is part of what the VM exports from the beginning.
    RuntimeSettings stored = RuntimeSettings::load();
    stored.shares = {HostShare{.path = at("work")}};
    stored.save();
    const auto runtime = startedRuntime();

    auto changed = runtime->settings();
    // A changed property of an exported share is refused just as its removal is. setSettings takes
    // the change into memory, and applyShares is the step that refuses it, leaving the saved list
    // as it was.
    changed.shares.front().readOnly = true;
    runtime->setSettings(changed);
    EXPECT_EQ(failureOf<AppFailure>([&] { await(runtime->applyShares()); }),
              "Bestehende Freigaben erst bei gestoppter VM verändern.");
    EXPECT_FALSE(RuntimeSettings::load().shares.front().readOnly);

    changed.shares.clear();
    runtime->setSettings(changed);
    EXPECT_EQ(failureOf<AppFailure>([&] { await(runtime->applyShares()); }),
              "Bestehende Freigaben erst bei gestoppter VM verändern.");
    EXPECT_EQ(savedSharePaths(), Paths{at("work")});
}

TEST_F(RuntimeShares, AnImageOfTheOlderLayoutTakesSixteenShares)
{
    RuntimeSettings stored = RuntimeSettings::load();
    // Sixteen shares, slot0 to slot15, fill the older layout exactly, so that the next one is the
    // first too many.
    for (int i = 0; i < 16; ++i) {
        files::createFolders(at("slot" + std::to_string(i)), 0755);
        stored.shares.push_back({.path = at("slot" + std::to_string(i))});
    }
    stored.save();
    {
        // The first start installs the image, and with it the file removed below. The VM is
        // stopped before the change, since the layout is chosen at the next start.
        const auto installing = newRuntime();
        awaitMovingClock(installing->start());
        awaitMovingClock(installing->stop());
    }
    std::filesystem::remove(paths::join(dataFolder, "image/multiple-directory-sharing"));
    const auto runtime = startedRuntime();
    // Two starts have been recorded, and the last body belongs to the run with the older layout.
    const auto startup = json::parse(guest.requests("/startup").back().body);
    // In this layout each share has a tag of its own, numbered from zero, so the sixteenth is
    // "macos15".
    EXPECT_EQ(startup.at("shares").at(15).at("tag"), "macos15") << "the older layout";
    EXPECT_EQ(exportedPaths().size(), 16U);

    EXPECT_EQ(failureOf<AppFailure>([&] { prepare(*runtime, {{at("site")}}); }),
              "Für weitere Freigaben zuerst das Basisimage aktualisieren.");
    // The seventeenth share was refused before the machine or the saved list changed.
    EXPECT_EQ(savedSharePaths().size(), 16U);
    EXPECT_EQ(exportedPaths().size(), 16U);
}

TEST_F(RuntimeShares, ACheckBelongsToItsRunAndMayBeRefusedBeforeItBegins)
{
    const auto runtime = startedRuntime();
    // An ID that belongs to no run stands for a check that began in an earlier one.
    const auto stale = Uuid::random();
    EXPECT_EQ(failureOf<AppFailure>([&] { await(runtime->prepareMacBinds({{at("site")}}, true, stale)); }),
              "Runtime ist beschäftigt oder gestoppt.");
    // The same rule without a coroutine: this call throws directly, so there is nothing to await.
    EXPECT_EQ(failureOf<AppFailure>([&] { runtime->ensureCurrentRun(stale); }),
              "Runtime ist beschäftigt oder gestoppt.");
    EXPECT_NO_THROW(runtime->ensureCurrentRun(runtime->generation()));

    CancellationToken cancelled;
    // Cancelled before the call, so the check ends before it has looked at the binds.
    cancelled.cancel();
    EXPECT_THROW(await(runtime->prepareMacBinds({{at("site")}}, true, std::nullopt, cancelled)), Cancelled);

    // In engine maintenance nothing is shared by itself, though both areas allow it.
    runtime->setEngineMaintenance(true);
    // Maintenance overrules the permission that prepare() passes. The message lists the missing
    // folders, one to a line, between the heading and the advice.
    EXPECT_EQ(failureOf<AppFailure>([&] { prepare(*runtime, {{at("site")}}); }),
              "Fehlende Mac-Freigaben:\n" + at("site") +
                  "\nAutomatische Freigabe aktivieren oder diese Ordner unter Mac-Freigaben hinzufügen.");
    EXPECT_TRUE(runtime->settings().shares.empty()) << "a refused check changes nothing";
}

TEST_F(RuntimeShares, ChecksRunOneAtATimeInTheOrderTheyCame)
{
    const auto runtime = startedRuntime();
    guest.onControl("POST", "/shares", guest.heldUntilReleased({200, R"({"mounted":[]})"}));
    const auto before = guest.requests("/shares").size();

    auto first = runtime->prepareMacBinds({{at("site")}}, true, runtime->generation());
    ASSERT_TRUE(waitUntil([&] { return guest.held() == 1; }));
    auto second = runtime->prepareMacBinds({{at("work")}}, true, runtime->generation());
    auto third = runtime->prepareMacBinds({{at("notes")}}, true, runtime->generation());
    // Lets the waiting checks run as far as they can on this thread. Without it, the counts below
    // would hold merely because nothing had had a chance to happen.
    QCoreApplication::processEvents();
    EXPECT_EQ(guest.requests("/shares").size(), before + 1) << "the later checks wait for the first";
    // A waiting check does not touch the list either, so it later compares its binds with what the
    // checks before it have added.
    EXPECT_EQ(runtime->settings().shares.size(), 1U);

    guest.release();
    EXPECT_EQ(await(std::move(first)), Paths{at("site")});
    EXPECT_EQ(await(std::move(second)), Paths{at("work")});
    EXPECT_EQ(await(std::move(third)), Paths{at("notes")});
    EXPECT_EQ(savedSharePaths(), (Paths{at("site"), at("work"), at("notes")}));
    EXPECT_EQ(exportedPaths(), (Paths{at("site"), at("work"), at("notes")}));
}

TEST_F(RuntimeShares, AddsAFolderTheUserChoseUnlessItOverlapsAShare)
{
    const auto runtime = newRuntime();
    runtime->addShare(at("work"));
    ASSERT_TRUE(waitUntil([&] { return savedSharePaths() == Paths{at("work")} && runtime->activeOperations() == 0; }));
    // Left unset for a folder the user chose, where a check's share has true.
    EXPECT_EQ(runtime->settings().shares.front().automatic, std::nullopt);
    EXPECT_FALSE(runtime->settings().shares.front().readOnly);

    // "/.." resolves to the root and "work" is no absolute path, so both get the first message. An
    // overlap counts in both directions: "work/src" lies within the share, and the home folder
    // contains it.
    const std::pair<std::string, std::string> refused[] = {
        {"/", "Bitte einen Mac-Ordner unterhalb des Root-Verzeichnisses auswählen."},
        {"/..", "Bitte einen Mac-Ordner unterhalb des Root-Verzeichnisses auswählen."},
        {"work", "Bitte einen Mac-Ordner unterhalb des Root-Verzeichnisses auswählen."},
        {at("work"), "Dieser Ordner überschneidet sich mit einer bestehenden Freigabe."},
        {at("work/"), "Dieser Ordner überschneidet sich mit einer bestehenden Freigabe."},
        {at("work/src"), "Dieser Ordner überschneidet sich mit einer bestehenden Freigabe."},
        {homeFolder, "Dieser Ordner überschneidet sich mit einer bestehenden Freigabe."},
    };
    for (const auto& [folder, message] : refused) {
        // Cleared each time, so that the message of the previous case cannot pass for this one. A
        // refusal sets the error before addShare returns, so no waiting is needed.
        runtime->setError(std::nullopt);
        runtime->addShare(folder);
        EXPECT_EQ(runtime->error(), message) << folder;
    }
    installCatalogue([](std::string_view german) {
        return german == "Dieser Ordner überschneidet sich mit einer bestehenden Freigabe." ? "Overlaps a share." : "";
    });
    runtime->addShare(at("work"));
    // The catalogue is taken away before the error is read. The text stays English, so it is
    // translated when the error is set and not when it is shown.
    installCatalogue({});
    EXPECT_EQ(runtime->error(), "Overlaps a share.") << "in the app's language";
    EXPECT_EQ(runtime->settings().shares.size(), 1U);

    // "work2" begins with the letters of "work" but is a separate folder, so the comparison has to
    // go by path components and not by text.
    runtime->addShare(at("work2")); // beside the share, not in it
    ASSERT_TRUE(waitUntil([&] { return savedSharePaths() == Paths{at("work"), at("work2")}; }));
}

TEST_F(RuntimeShares, SwitchingAnAreaOffDropsItsAutomaticSharesWhileTheVMIsStopped)
{
    const auto runtime = newRuntime();
    // One share made by a check and one added by the user, both in the same area, so the switch
    // has to tell them apart by their origin.
    EXPECT_EQ(await(runtime->prepareMacBinds({{at("site")}}, true, std::nullopt)), Paths{at("site")});
    runtime->addShare(at("work"));
    ASSERT_TRUE(waitUntil([&] { return savedSharePaths().size() == 2 && runtime->activeOperations() == 0; }));

    for (const char* root : {"/Users/", "/home", "Users"})
        runtime->setAutomaticSharing(false, root);
    EXPECT_EQ(runtime->settings().shares.size(), 2U) << "only the area names count";

    // "site" goes because a check made it; "work" stays because the user added it.
    runtime->setAutomaticSharing(false, "/Users");
    EXPECT_EQ(runtime->settings().automaticUsersPaths, false);
    ASSERT_TRUE(waitUntil([&] { return savedSharePaths() == Paths{at("work")}; }));

    runtime->setAutomaticSharing(true, "/Users");
    awaitMovingClock(runtime->start());
    // On a running VM the switch has no effect at all: an exported share cannot be withdrawn, and
    // the setting keeps its value too.
    runtime->setAutomaticSharing(false, "/Users");
    EXPECT_EQ(runtime->settings().automaticUsersPaths, true) << "not while the VM runs";
}

// The road from a terminal to a container: the wrapper first on PATH, the companion, the runtime's
// bind check over the terminal-mount socket, then the bundled Docker tool on the runtime's
// docker.sock, here served by the fake engine.
TEST_F(RuntimeShares, ADockerRunTypedInATerminalHasItsHostFolderSharedBeforeTheEngineSeesIt)
{
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
    // The terminal is a QProcess, whose clone ThreadSanitizer cannot follow: it stops with a failed
    // check inside its fork handling. The other builds run this road.
    GTEST_SKIP() << "ThreadSanitizer cannot follow QProcess's clone";
#endif
#endif
    // The bundled tools and the built companion, where the app's resources keep them.
    const std::string tools = paths::join(resourcesFolder, "DockerTools");
    // The tools are linked, not copied, into the test's resources folder, where the runtime looks
    // for them.
    files::createFolders(paths::join(tools, "bin"), 0755);
    for (const char* item : {"bin/docker", "cli-plugins"})
        std::filesystem::create_symlink(paths::join(dockerToolsFolder(), item), paths::join(tools, item));
    std::filesystem::create_symlink(QB_COMPANION_PATH, paths::join(tools, "bin/quillbarrow-cli"));
    // A ping without an API version makes the tool speak version 1.24.
    const auto answer = [](int status, std::string body) {
        return [status, body](const FakeRequest&) { return FakeResponse{status, body}; };
    };
    // The tool first pings the engine, then creates and starts the container under the paths of
    // the version it settled on. The ID in the create answer has to match the path of the start.
    guest.onEngine("HEAD", "/_ping", answer(200, ""));
    guest.onEngine("POST", "/v1.24/containers/create", answer(201, R"({"Id":"c0ffee","Warnings":[]})"));
    guest.onEngine("POST", "/v1.24/containers/c0ffee/start", answer(204, ""));
    const auto runtime = newRuntime();
    awaitMovingClock(runtime->start());
    ASSERT_TRUE(runtime->running());
    const std::string bin = runtime->installDockerShim();

    QProcess terminal;
    auto terminalEnvironment = QProcessEnvironment::systemEnvironment();
    // The shell takes the first match on PATH, so the wrapper's folder must stand before any other
    // Docker tool on the machine.
    terminalEnvironment.insert("PATH", QString::fromStdString(bin) + ":" + terminalEnvironment.value("PATH"));
    terminalEnvironment.insert("DOCKER_HOST", QString::fromStdString("unix://" + runtime->dockerSocketPath()));
    // A context from the tester's own environment must not take part in choosing the engine.
    terminalEnvironment.remove("DOCKER_CONTEXT");
    terminal.setProcessEnvironment(terminalEnvironment);
    terminal.setWorkingDirectory(QString::fromStdString(homeFolder));
    // The shell expands "~" from HOME before the wrapper sees the argument, so the bind arrives as
    // an absolute path inside the test's home folder.
    terminal.start("/bin/sh", {"-c", "docker run -d -p 8080:80 -v ~/site:/www img"});
    // The runtime in this same process answers the bind check and serves docker.sock while the
    // command runs, so the test waits through waitUntil rather than blocking on the process.
    ASSERT_TRUE(waitUntil([&] { return terminal.state() == QProcess::NotRunning; }));
    EXPECT_EQ(terminal.exitCode(), 0) << terminal.readAllStandardError().toStdString();
    // With -d the tool prints the ID from the create answer and returns without attaching to the
    // container.
    EXPECT_EQ(terminal.readAllStandardOutput().toStdString(), "c0ffee\n");

    const std::string site = at("site");
    ASSERT_EQ(runtime->settings().shares.size(), 1U);
    EXPECT_EQ(runtime->settings().shares.front().path, site);
    EXPECT_EQ(RuntimeSettings::load().shares, runtime->settings().shares);
    ASSERT_EQ(machine().configuration().shares.size(), 1U);
    EXPECT_EQ(machine().configuration().shares.front().path, site);
    const auto told = guest.requests("/shares");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(json::parse(told.back().body).at("shares").at(0).at("path"), site);

    const auto created = guest.requests("/v1.24/containers/create");
    ASSERT_EQ(created.size(), 1U);
    const auto container = json::parse(created.front().body);
    // The engine receives the host path unchanged, and "-p 8080:80" becomes the container port
    // "80/tcp" with the host port as the string "8080".
    EXPECT_EQ(container.at("HostConfig").at("Binds"), json::Value::array({site + ":/www"}));
    EXPECT_EQ(container.at("HostConfig").at("PortBindings").at("80/tcp").at(0).at("HostPort"), "8080");
}

} // namespace
} // namespace qb::test
