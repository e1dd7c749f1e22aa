// Deletion requests: what the container and resource builders store for the dialog, and what a
// confirmed request sends to the engine, with a failure in the middle and with its guards.

#include "app/dashboard/logic/deletion_requests.h"

#include "tests/app/dashboard/dashboard_fixture.h"

namespace qb::test {
namespace {

// Builds deletion requests from a selection, stores them in the model and runs them against
// prepared engine answers. A request has a title, one of three targets (Containers, Resources or a
// single Endpoint) and an optional message. The target decides how a confirmed request behaves:
// containers are filtered again, resources run as a batch with guards, an endpoint is sent
// straight away. Outcomes are read from actions(), the runtime's error and the model's batch flag.
// The helpers fill only the fields that the builders of requests need here.
class DeletionRequests : public DashboardFixture {
protected:
    // Absent tags stand for an untagged image, which is then labelled by its id.
    static DockerImage image(std::string id, std::optional<std::vector<std::string>> tags)
    {
        DockerImage made;
        made.Id = std::move(id);
        made.RepoTags = std::move(tags);
        return made;
    }
    static DockerVolume volume(std::string name)
    {
        DockerVolume made;
        made.Name = std::move(name);
        return made;
    }
    static DockerNetwork network(std::string id, std::string name)
    {
        DockerNetwork made;
        made.Id = std::move(id);
        made.Name = std::move(name);
        return made;
    }
};

// A container without a name is shown by the first 12 characters of its id, so 0123456789abcdef
// becomes 0123456789ab. One that is already being removed is dropped, as is an unknown id, and the
// wording follows what remains: two chosen ids with one dropped still give the title for a single
// container.
TEST_F(DeletionRequests, ContainerRequestsNameWhatTheFilterLetsThrough)
{
    runtime->setContainers({container("c1", "web", "running"), container("c2", "", "exited"),
                            container("c3", "db", "removing"), container("0123456789abcdef", "", "dead")});
    const struct {
        std::set<std::string> ids;
        std::optional<DeleteRequest> request;
    } cases[] = {
        {{"c1"},
         DeleteRequest{"Container web löschen? Falls er läuft, wird er zuerst gestoppt.",
                       DeleteRequest::Containers{{"c1"}}}},
        {{"0123456789abcdef", "c3"},
         DeleteRequest{"Container 0123456789ab löschen? Falls er läuft, wird er zuerst gestoppt.",
                       DeleteRequest::Containers{{"0123456789abcdef"}}}},
        {{"0123456789abcdef", "c3", "c2", "c1"},
         DeleteRequest{"Ausgewählte Container löschen?", DeleteRequest::Containers{{"c1", "c2", "0123456789abcdef"}},
                       "Laufende Container werden zuerst gestoppt.\n\nweb\nc2\n0123456789ab"}},
        {{"c3", "unknown"}, std::nullopt},
    };
    for (const auto& c : cases) {
        // Cleared before each row, so a request left from the row before cannot pass for this one,
        // and the last row proves that nothing was stored.
        model.setDeletion(std::nullopt);
        confirmContainerDeletion(model, c.ids);
        EXPECT_EQ(model.deletion(), c.request) << (c.request ? c.request->title : "none");
    }

    model.setDeletion(std::nullopt);
    // A busy runtime stops the request before the dialog, even for c1, which was accepted above.
    runtime->setBusy(true);
    confirmContainerDeletion(model, {"c1"});
    EXPECT_EQ(model.deletion(), std::nullopt);
}

TEST_F(DeletionRequests, ResourceRequestsFollowTheSectionAndTheRuntimesOrder)
{
    // The label of an untagged image is the first 24 characters of its id: the 7 of sha256: and 17
    // more. The path keeps the whole id.
    const std::string untagged = "sha256:0123456789abcdef0123456789abcdef";
    runtime->setImages({image("sha256:bb", std::vector<std::string>{"nginx:alpine", "nginx:latest"}),
                        image(untagged, std::nullopt), image("sha256:aa", std::vector<std::string>{"redis:7"})});
    runtime->setVolumes({volume("data"), volume("my vol/../x"), volume("cache")});
    runtime->setNetworks({network("n1", "front"), network("n2", "bridge"), network("n3", "host")});
    // Ids of all three kinds at once: the section decides which of them count. cache is left out
    // on purpose, so the Volumes row shows that unselected entries stay. In the set sha256:aa
    // sorts before sha256:bb, yet the rows expect bb first, as the runtime lists it.
    const std::set<std::string> everything{"sha256:aa", "sha256:bb", untagged, "data",   "my vol/../x",
                                           "n1",        "n2",        "n3",     "unknown"};
    const struct {
        std::string section;
        std::vector<ResourceDeletion> deletions;
        std::optional<DeleteRequest> request;
    } cases[] = {
        {"Images",
         {{"nginx:alpine", "/images/sha256:bb"},
          {"sha256:0123456789abcdef0", "/images/" + untagged},
          {"redis:7", "/images/sha256:aa"}},
         DeleteRequest{"Ausgewählte Objekte löschen?", DeleteRequest::Resources{},
                       "nginx:alpine\nsha256:0123456789abcdef0\nredis:7"}},
        {"Volumes",
         {{"data", "/volumes/data"}, {"my vol/../x", "/volumes/my%20vol%2F..%2Fx"}},
         DeleteRequest{"Ausgewählte Volumes und ihre Daten endgültig löschen?", DeleteRequest::Resources{},
                       "data\nmy vol/../x"}},
        {"Netzwerke",
         {{"front", "/networks/n1"}},
         DeleteRequest{"Ausgewählte Objekte löschen?", DeleteRequest::Resources{}, "front"}},
        {"Container", {}, std::nullopt},
        {"Runtime", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The section is what resourceDeletions goes by, so it has to be set before the call. An
        // image shows its first tag but is deleted by id. In a volume's path the slash is escaped,
        // so my vol/../x stays one segment, my%20vol%2F..%2Fx. The networks bridge and host are
        // passed over.
        model.setSection(c.section);
        model.setDeletion(std::nullopt);
        EXPECT_EQ(resourceDeletions(model, everything), c.deletions) << c.section;
        batchResourceDeletion(model, everything);
        // The table's request is const and holds an empty list; the copy takes the row's
        // deletions, so they are written down only once.
        auto expected = c.request;
        if (expected)
            expected->target = DeleteRequest::Resources{c.deletions};
        EXPECT_EQ(model.deletion(), expected) << c.section;
    }

    // Only default networks: nothing to delete, no request.
    model.setSection("Netzwerke");
    model.setDeletion(std::nullopt);
    batchResourceDeletion(model, {"n2", "n3"});
    EXPECT_EQ(model.deletion(), std::nullopt);
    // A single volume keeps the title that says its data goes.
    model.setSection("Volumes");
    batchResourceDeletion(model, {"cache"});
    // Checked first, since the next line reads through the optional.
    ASSERT_TRUE(model.deletion());
    EXPECT_EQ(model.deletion()->title, "Ausgewählte Volumes und ihre Daten endgültig löschen?");
}

TEST_F(DeletionRequests, TheDialogShowsThePendingRequest)
{
    // With nothing pending the title falls back to the button's word and there is no message.
    EXPECT_EQ(deleteConfirmTitle(model), "Löschen?");
    EXPECT_EQ(deleteConfirmMessage(model), std::nullopt);
    EXPECT_EQ(deleteConfirmButtonTitle(), "Löschen");
    model.setDeletion(DeleteRequest{"Image x löschen?", DeleteRequest::Endpoint{"/images/x"}});
    EXPECT_EQ(deleteConfirmTitle(model), "Image x löschen?");
    EXPECT_EQ(deleteConfirmMessage(model), std::nullopt);
    // Names come from outside and may look like markup; the message hands them on unchanged.
    model.setDeletion(DeleteRequest{"T", DeleteRequest::Resources{}, "<b>a</b>\nLöschen?"});
    EXPECT_EQ(deleteConfirmMessage(model), "<b>a</b>\nLöschen?");
}

TEST_F(DeletionRequests, AResourceRunGoesOnAfterAFailureAndNamesIt)
{
    answer("DELETE", "/volumes/a", 204);
    answer("DELETE", "/volumes/b%20c", 409, R"({"message":"volume is in use"})");
    answer("DELETE", "/volumes/d", 204);
    model.setDeletion(DeleteRequest{
        "T", DeleteRequest::Resources{{{"a", "/volumes/a"}, {"b c", "/volumes/b%20c"}, {"d", "/volumes/d"}}},
        "a\nb c\nd"});

    // The run goes up to its first wait inside this call, so the batch flag is already set before
    // await. The request is cleared right after, so the run has to work on its own copy of the
    // list.
    auto run = performDeletion(model);
    model.setDeletion(std::nullopt); // the dialog closes as the run begins
    EXPECT_TRUE(model.containerBatchInProgress());
    await(std::move(run));

    EXPECT_EQ(actions(), (std::vector<std::string>{"DELETE /volumes/a", "DELETE /volumes/b%20c", "DELETE /volumes/d"}));
    // The failed entry is named by its label, b c, not by the escaped path. The DELETE for d after
    // it shows that a failure does not end the run.
    EXPECT_EQ(runtime->error(), "b c: HTTP 409: volume is in use");
    EXPECT_FALSE(model.containerBatchInProgress());
}

TEST_F(DeletionRequests, TheOnlyFailureOfAResourceRunIsStillALine)
{
    answer("DELETE", "/images/sha256:aa", 409, R"({"message":"image is being used by running container"})");
    await(deleteResources(model, {{"redis:7", "/images/sha256:aa"}}));
    EXPECT_EQ(runtime->error(), "redis:7: HTTP 409: image is being used by running container");
}

TEST_F(DeletionRequests, AResourceRunDoesNothingUnlessTheRuntimeIsReadyAndIdle)
{
    answer("DELETE", "/volumes/a", 204);
    // Each condition is switched on alone and off again, so each has to stop the run by itself.
    // The volume has an answer ready, so a request sent in spite of it would show up in actions().
    const std::function<void(bool)> conditions[] = {
        [&](bool on) { runtime->setRunning(!on); },
        [&](bool on) { runtime->setBusy(on); },
        [&](bool on) { model.setContainerBatchInProgress(on); },
    };
    for (const auto& condition : conditions) {
        condition(true);
        await(deleteResources(model, {{"a", "/volumes/a"}}));
        condition(false);
    }
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(runtime->activeOperations(), 0);
}

TEST_F(DeletionRequests, AnEndpointIsSentWhateverTheRuntimesState)
{
    // Both states would stop a resource run, but a single endpoint goes out regardless. Its error
    // has no label in front, unlike that of a resource run.
    runtime->setRunning(false);
    model.setContainerBatchInProgress(true);
    answer("GET", "/networks/n1", 200, R"({"Id":"n1","Name":"front","Driver":"bridge"})");
    answer("DELETE", "/networks/n1", 409, R"({"message":"network has active endpoints"})");
    model.setDeletion(DeleteRequest{"Netzwerk front löschen?", DeleteRequest::Endpoint{"/networks/n1"}});

    await(performDeletion(model));

    EXPECT_EQ(actions(), (std::vector<std::string>{"DELETE /networks/n1"}));
    EXPECT_EQ(runtime->error(), "HTTP 409: network has active endpoints");
}

TEST_F(DeletionRequests, AContainerRequestIsFilteredAgainWhenConfirmed)
{
    runtime->setContainers({container("c1", "web", "exited"), container("c2", "db", "exited")});
    // c1 gets answers as well, so its absence from the actions comes from the filter and not from
    // a failed call. Stop answers 304, the engine's reply for a container that is already stopped,
    // and the deletion goes on after it.
    for (const char* id : {"c1", "c2"}) {
        answer("GET", std::string("/containers/") + id + "/json", 200, R"({"State":{"Paused":false}})");
        answer("POST", std::string("/containers/") + id + "/stop", 304);
        answer("DELETE", std::string("/containers/") + id, 204);
    }
    confirmContainerDeletion(model, {"c1", "c2"});
    // The poll shows c1 being removed by someone else while the dialog is open.
    runtime->setContainers({container("c1", "web", "removing"), container("c2", "db", "exited")});

    await(performDeletion(model));

    EXPECT_EQ(actions(), (std::vector<std::string>{"POST /containers/c2/stop", "DELETE /containers/c2"}));
    EXPECT_EQ(runtime->error(), std::nullopt);
    EXPECT_FALSE(model.containerBatchInProgress());
}

TEST_F(DeletionRequests, ARequestKeptByTheDialogRunsAfterItClosed)
{
    answer("DELETE", "/images/sha256:aa", 200, "[]");
    const DeleteRequest request{"Image redis:7 löschen?", DeleteRequest::Endpoint{"/images/sha256:aa"}};
    // The model has no pending request here; the one passed in is what runs. A 200 with a body
    // counts as success just as a 204 does.
    await(performDeletion(model, request));
    EXPECT_EQ(actions(), (std::vector<std::string>{"DELETE /images/sha256:aa"}));
    EXPECT_EQ(runtime->error(), std::nullopt);
}

TEST_F(DeletionRequests, NothingPendingRunsNothing)
{
    // Without a request the task still completes, and no operation stays counted.
    await(performDeletion(model));
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(runtime->activeOperations(), 0);
}

} // namespace
} // namespace qb::test
