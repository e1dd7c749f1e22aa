#pragma once

// A dashboard model over a runtime that looks running, whose engine is the fake guest: the tests
// set the published inventory themselves and read back what the dashboard sent.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/dashboard/logic/dashboard_model.h"
#include "tests/app/runtime/runtime_fixture.h"

namespace qb {

// Readable failures of the tests that compare requests.
inline void PrintTo(const ResourceDeletion& deletion, std::ostream* out)
{
    *out << deletion.name << " -> " << deletion.endpoint;
}
inline void PrintTo(const DeleteRequest& request, std::ostream* out)
{
    *out << "{" << request.title << " | " << request.message.value_or("(no message)") << "}";
}

} // namespace qb

namespace qb::test {

class DashboardFixture : public RuntimeFixture {
protected:
    DashboardFixture()
    {
        serveGuestSockets();
        runtime->setRunning(true);
    }
    ~DashboardFixture() override { settle(); }

    static DockerContainer container(std::string id, std::string name, std::string state)
    {
        DockerContainer made;
        made.Id = std::move(id);
        if (!name.empty())
            made.Names = {"/" + name};
        made.State = std::move(state);
        return made;
    }

    void answer(std::string method, std::string path, int status, std::string body = "")
    {
        guest.onEngine(std::move(method), std::move(path),
                       [status, body](const FakeRequest&) { return FakeResponse{status, body}; });
    }

    // The engine requests that the dashboard sent, as "METHOD target", in order; the reads of
    // the inventory that follow every action are left out.
    std::vector<std::string> actions() const
    {
        std::vector<std::string> sent;
        for (const auto& request : guest.requests())
            if (request.port == channel::ports::engine && request.method != "GET")
                sent.push_back(request.method + " " + request.target);
        return sent;
    }

    const std::unique_ptr<RuntimeManager> runtime = makeRuntime();
    DashboardModel model{*runtime};
};

} // namespace qb::test
