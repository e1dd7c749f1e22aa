/*
 * Turns a request into a call on Operations, and the result or the exception into a Response.
 * Method and path together select a handler from a fixed table; the handler parses the body if its
 * operation takes one and wraps the answer as JSON. Unknown routes are refused before a body is
 * parsed, and what a handler throws becomes a status in one place.
 */
#include "guest/routes.h"

#include "shared/failure.h"
#include "shared/guest_protocol.h"

#include <map>

namespace qb::guest {

namespace {

namespace guestRoutes = guestProtocol::routes;

using Handler = std::function<Response(Operations&, std::string_view body)>;

// The pair holds views into the route's text, which must live as long as the table. Method comes
// first and path second, as the lookup and the 405 scan expect.
std::pair<std::string_view, std::string_view> key(const guestProtocol::Route& route)
{
    return {route.method, route.path};
}

Response json(const json::Value& value, unsigned status = 200)
{
    return {status, value.dump(), {}};
}

Response refusal(unsigned status, const std::string& message)
{
    return json(guestProtocol::refusal(message), status);
}

// Throws BadRequest, which route answers with 400. Handlers without a document never call this, so
// a body sent to them is ignored.
json::Value document(std::string_view body)
{
    auto value = json::tryParse(body);
    if (!value)
        throw BadRequest("The body is not JSON.");
    return std::move(*value);
}

const std::map<std::pair<std::string_view, std::string_view>, Handler>& routes()
{
    // Built once, on the first request; the language makes that initialization thread-safe. The
    // table is const afterwards, so lookups need no lock.
    static const std::map<std::pair<std::string_view, std::string_view>, Handler> table{
        {key(guestRoutes::health), [](Operations& o, std::string_view) { return json(o.health()); }},
        {key(guestRoutes::startup), [](Operations& o, std::string_view b) { return json(o.startup(document(b))); }},
        {key(guestRoutes::network),
         [](Operations& o, std::string_view b) {
             o.network(document(b));
             return json(json::Value::object());
         }},
        {key(guestRoutes::shares), [](Operations& o, std::string_view b) { return json(o.shares(document(b))); }},
        {key(guestRoutes::preparePoweroff),
         [](Operations& o, std::string_view) {
             o.preparePoweroff();
             return json(json::Value::object());
         }},
        {key(guestRoutes::shutdown),
         [](Operations& o, std::string_view) {
             auto response = json(json::Value::object());
             // The operation only starts when `after` is called, so its exceptions do not pass
             // through the catches in route. The lambda refers to the Operations object, which
             // must outlive the response.
             response.after = [&o] { o.shutdown(); };
             return response;
         }},
        {key(guestRoutes::checkEngineUpdates),
         [](Operations& o, std::string_view) {
             return json(guestProtocol::EngineUpdateCheckAnswer{o.checkEngineUpdates()}.toJson());
         }},
        {key(guestRoutes::startEngineUpdate),
         [](Operations& o, std::string_view) {
             o.startEngineUpdate();
             return json(json::Value::object());
         }},
        {key(guestRoutes::engineUpdateProgress),
         [](Operations& o, std::string_view) { return json(o.engineUpdateProgress()); }},
        {key(guestRoutes::volumeSMB),
         [](Operations& o, std::string_view b) {
             return json(guestProtocol::VolumeShareAnswer{o.shareVolume(document(b))}.toJson());
         }},
    };
    return table;
}

} // namespace

Response route(Operations& operations, std::string_view method, std::string_view target, std::string_view body)
{
    // Drops the query: "/a?b=1" becomes "/a". Without a '?' find gives npos and substr keeps the
    // whole target.
    const auto path = target.substr(0, target.find('?'));
    const auto& table = routes();
    const auto found = table.find({method, path});
    if (found == table.end()) {
        // Reached only on a miss: a path listed under another method gives 405, an unlisted one
        // 404.
        for (const auto& [key, handler] : table)
            if (key.second == path)
                return refusal(405, "Method not allowed.");
        return refusal(404, "Not found.");
    }
    // The specific types must be caught before std::exception, the base of BadRequest and
    // NotFound, or these would be answered with 500.
    try {
        return found->second(operations, body);
    } catch (const BadRequest& error) {
        return refusal(400, error.what());
    } catch (const NotFound& error) {
        return refusal(404, error.what());
    } catch (const json::Error& error) {
        return refusal(400, error.what());
    } catch (const std::exception& error) {
        return refusal(500, describe(error));
    }
}

} // namespace qb::guest
