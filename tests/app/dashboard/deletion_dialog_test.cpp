// Each kind of deletion request through the window's confirmation, answered with the mouse and
// with the keyboard: a cancelled one sends nothing, a confirmed one runs its deletion.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include "app/dashboard/content_view.h"
#include "app/dashboard/logic/deletion_requests.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb::test {
namespace {

// Opens the real confirmation dialog in a shown ContentView whose runtime sends its requests to a
// fake guest with canned answers. A test puts a deletion request into the view's model, takes the
// dialog that the view opened for it, answers it with real mouse or key events, and compares the
// DELETE requests the guest recorded. The guest's record grows over the whole test, so
// expectations extend the list read before each answer. The constructor shows and activates the
// window first, because focus and key events depend on it.
class DeletionDialog : public RuntimeFixture {
protected:
    DeletionDialog()
    {
        serveGuestSockets();
        runtime->setRunning(true);
        web.Id = "c1";
        web.Names = {"/web"};
        web.State = "running";
        // The container has to be published before a request can name c1; its state is running, so
        // a stop is answered below as well as the deletion.
        runtime->setContainers({web});
        data.Name = "my data";
        // Makes a handler that answers with the given status and an empty body; the status is
        // captured by value because the handler outlives this call.
        const auto ok = [](int status) { return [status](const FakeRequest&) { return FakeResponse{status, ""}; }; };
        guest.onEngine("GET", "/containers/c1/json", [](const FakeRequest&) { return FakeResponse{200, "{}"}; });
        guest.onEngine("POST", "/containers/c1/stop", ok(204));
        guest.onEngine("DELETE", "/containers/c1", ok(204));
        // The volume is called "my data", so its path is registered percent-encoded: a request
        // with a raw space would not match.
        guest.onEngine("DELETE", "/volumes/my%20data", ok(204));
        guest.onEngine("DELETE", "/images/sha256:aa", ok(200));

        view.resize(1200, 760);
        view.show();
        QApplication::setActiveWindow(&view);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    // Targets of the DELETE requests in the order sent. The stop that precedes a container's
    // deletion and the inventory reads are filtered out, so one confirmed deletion adds exactly
    // one entry.
    std::vector<std::string> deletions() const
    {
        std::vector<std::string> sent;
        for (const auto& request : guest.requests())
            if (request.method == "DELETE")
                sent.push_back(request.target);
        return sent;
    }

    DashboardModel& model() { return view.model(); }

    DockerContainer web;
    DockerVolume data;

    // Declared before the view, which keeps a reference to it: members are destroyed in reverse
    // order, so the view goes first.
    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    ContentView view{*runtime};
};

// The ways to answer a dialog: the first two cancel, the last two confirm. A failure's trace
// prints the number, so "volumes 3" means Space on the confirm button.
enum class Answer { cancelClick, escape, confirmClick, spaceOnConfirm };

TEST_F(DeletionDialog, ACancelledRequestSendsNothingAndAConfirmedOneRuns)
{
    const struct {
        std::string name;
        std::function<void(DashboardModel&)> request;
        QString title, message;
        std::string deletion;
    } kinds[] = {
        {"container",
         [this](DashboardModel& m) {
             runtime->setContainers({web}); // each deletion's synchronisation reads an empty engine
             confirmContainerDeletion(m, {"c1"});
         },
         "Container web löschen? Falls er läuft, wird er zuerst gestoppt.", "", "/containers/c1"},
        {"volumes",
         [this](DashboardModel& m) {
             // Published anew for each answer, since an earlier confirmed deletion may have
             // emptied the list.
             runtime->setVolumes({data});
             m.setSection("Volumes");
             batchResourceDeletion(m, {"my data"});
         },
         "Ausgewählte Volumes und ihre Daten endgültig löschen?", "my data", "/volumes/my%20data"},
        {"image",
         [](DashboardModel& m) {
             // This request is set on the model directly, with its title and endpoint given here,
             // so no image has to be published.
             m.setDeletion(DeleteRequest{"Image redis:7 löschen?", DeleteRequest::Endpoint{"/images/sha256:aa"}});
         },
         "Image redis:7 löschen?", "", "/images/sha256:aa"},
    };
    for (const auto& kind : kinds) {
        for (const Answer answer :
             {Answer::cancelClick, Answer::escape, Answer::confirmClick, Answer::spaceOnConfirm}) {
            SCOPED_TRACE(kind.name + " " + std::to_string(static_cast<int>(answer)));
            // Taken before the request is made. For the container the list holds no entry through
            // both cancelled rounds, one after the click and two after Space.
            auto expected = deletions();
            kind.request(model());
            Confirmation* dialog = view.deletionDialog();
            // An assertion, not an expectation, because the lines below dereference the dialog.
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->findChild<QLabel*>("confirmation-title")->text(), kind.title);
            // An empty message in the table means that the label is not checked, since the dialog
            // may have none.
            if (!kind.message.isEmpty())
                EXPECT_EQ(dialog->findChild<QLabel*>("confirmation-message")->text(), kind.message);
            switch (answer) {
            case Answer::cancelClick:
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
                break;
            case Answer::escape:
                QTest::keyClick(dialog, Qt::Key_Escape);
                break;
            case Answer::confirmClick:
                QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
                break;
            case Answer::spaceOnConfirm:
                // Return does not confirm a deletion: it takes a deliberate click or Space.
                QTest::keyClick(dialog, Qt::Key_Return);
                // The same dialog must still be open after Return; were it gone, the next lines
                // would use a dangling pointer.
                ASSERT_EQ(view.deletionDialog(), dialog);
                dialog->confirmButton()->setFocus();
                QTest::keyClick(dialog->confirmButton(), Qt::Key_Space);
                break;
            }
            // Either answer clears the model's request and closes the dialog at once, before the
            // engine has replied.
            EXPECT_FALSE(model().deletion());
            EXPECT_EQ(view.deletionDialog(), nullptr);
            // The deletion and the synchronisation after it run asynchronously. Comparing earlier
            // could miss a DELETE still on its way, or let it slip into the next round.
            ASSERT_TRUE(waitUntil([&] { return runtime->activeOperations() == 0 && !runtime->busy(); }));
            const bool confirmed = answer == Answer::confirmClick || answer == Answer::spaceOnConfirm;
            if (confirmed)
                expected.push_back(kind.deletion);
            EXPECT_EQ(deletions(), expected);
            EXPECT_EQ(runtime->error(), std::nullopt);
        }
        // The volumes round switched the section; the next kind starts from the container list
        // again.
        model().setSection("Container");
    }
}

// The poll removes the container while its dialog is open: confirming deletes nothing.
TEST_F(DeletionDialog, ARowThatThePollRemovedWhileTheDialogWasOpenIsLeftAlone)
{
    confirmContainerDeletion(model(), {"c1"});
    ASSERT_NE(view.deletionDialog(), nullptr);
    // Empties the list between request and answer, so c1 is unknown by the time the button is
    // clicked.
    runtime->setContainers({});
    QTest::mouseClick(view.deletionDialog()->confirmButton(), Qt::LeftButton);
    EXPECT_FALSE(model().deletion());
    // No batch may be left marked as running when nothing remained to delete, and the vanished row
    // is not reported as an error either.
    EXPECT_FALSE(model().containerBatchInProgress());
    EXPECT_TRUE(deletions().empty());
    EXPECT_EQ(runtime->error(), std::nullopt);
}

} // namespace
} // namespace qb::test
