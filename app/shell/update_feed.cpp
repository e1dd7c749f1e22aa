/*
 * Loads the update record over HTTPS, validates it, and reads the installed build's number from
 * the app's resources. In fetch, the reply's signals fill one shared Reading: checkHead judges
 * status and declared length, readAvailable collects the body, and a timer bounds the whole
 * request. Each of them can abort the reply, which ends the wait; fetch then picks the failure to
 * throw from the Reading, the status and the reply's error, in that order of meaning, or passes
 * the body to decode.
 */
#include "app/shell/update_feed.h"

#include <exception>
#include <memory>
#include <utility>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "shared/failure.h"
#include "shared/json.h"
#include "shared/texts.h"

#ifndef QB_UPDATE_HOST
#error "QB_UPDATE_HOST names the update server; CMake sets it from the build setting of that name."
#endif

namespace qb {
namespace {

constexpr int versionLimit = 128;

AppFailure invalidUpdate()
{
    return AppFailure(localized("Die Updateinformationen sind ungültig."));
}

AppFailure invalidAnswer()
{
    return AppFailure(localized("Der Updateserver hat keine gültige Antwort geliefert."));
}

AppFailure tooLarge()
{
    return AppFailure(localized("Die Updateinformationen sind zu gross."));
}

// Counts grapheme clusters, not UTF-16 units: an "e" followed by a combining accent is one. For
// "ab" the finder returns 1, 2 and then -1, which gives 2.
int perceivedCharacters(const QString& text)
{
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() >= 0)
        ++count;
    return count;
}

bool onUpdateHost(const QString& host, std::string_view updateHost)
{
    const std::string lower = host.toLower().toStdString();
    // The character before the suffix must be a dot. With "example.org" as update host,
    // "dl.example.org" passes, as index 14 - 11 - 1 = 2 holds the dot; "badexample.org" has a "d"
    // there and fails. The size comparison keeps that index from underflowing. Only `host` is
    // lowered, so `updateHost` has to be given in lower case.
    return lower == updateHost || (lower.size() > updateHost.size() && lower.ends_with(updateHost) &&
                                   lower[lower.size() - updateHost.size() - 1] == '.');
}

// One request's reading: the body up to the limit, and the first reason to give up on it.
struct Reading {
    QByteArray body;
    std::exception_ptr failure;
    bool timedOut = false;
};

void stop(QNetworkReply& reply, Reading& reading, std::exception_ptr failure)
{
    // The first reason wins; later signals of the same reply cannot replace it.
    if (reading.failure)
        return;
    // Set before the abort, because abort() can emit finished and let fetch go on, which then
    // looks for the reason.
    reading.failure = std::move(failure);
    reply.abort();
}

bool isStatus(const QVariant& status, int code)
{
    return status.isValid() && status.toInt() == code;
}

bool isRedirect(const QVariant& status)
{
    return status.isValid() && status.toInt() >= 300 && status.toInt() < 400;
}

// Status and length as soon as the head is there, so that an oversized body is never read. The
// status decides before the size: any other answer is no answer, however long its body.
void checkHead(QNetworkReply& reply, Reading& reading)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || isRedirect(status))
        return; // decided at the end: a redirect may still follow
    if (!isStatus(status, 200)) {
        stop(reply, reading, std::make_exception_ptr(invalidAnswer()));
        return;
    }
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    // A length of exactly 1,048,576 bytes is still accepted. A missing length passes here, and
    // readAvailable keeps the limit by counting.
    if (length.isValid() && length.toLongLong() > UpdateFeed::sizeLimit)
        stop(reply, reading, std::make_exception_ptr(tooLarge()));
}

// Runs on each readyRead and once more after the reply has finished, so it must cope with nothing
// being available.
void readAvailable(QNetworkReply& reply, Reading& reading)
{
    if (reading.failure)
        return;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && !isStatus(status, 200)) {
        reply.skip(reply.bytesAvailable()); // a redirect's body is no feed
        return;
    }
    const qint64 room = UpdateFeed::sizeLimit - reading.body.size();
    // With 1,000,000 bytes held, room is 48,576: that many waiting bytes are taken, one more ends
    // the request before they are copied.
    if (reply.bytesAvailable() > room) {
        stop(reply, reading, std::make_exception_ptr(tooLarge()));
        return;
    }
    reading.body += reply.read(room);
}

} // namespace

AppUpdate AppUpdate::decode(std::string_view body, std::string_view updateHost)
{
    const json::Value document = json::parse(body);
    const json::Reader in(document);
    AppUpdate update{.version = in.required<std::string>("version"),
                     .build = in.required<std::int64_t>("build"),
                     .downloadURL = in.required<std::string>("downloadURL")};
    // StrictMode refuses what the tolerant mode would repair, such as a lone percent sign. An
    // unparsable address is reported like a malformed record, ahead of the checks on its content.
    const QUrl url(QString::fromStdString(update.downloadURL), QUrl::StrictMode);
    if (!url.isValid())
        throw json::Error("$.downloadURL: not an address");

    const QString version = QString::fromStdString(update.version);
    // trimmed() serves only the blank test; the version is counted and kept with its surrounding
    // blanks.
    if (update.build <= 0 || version.trimmed().isEmpty() || perceivedCharacters(version) > versionLimit)
        throw invalidUpdate();
    if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty() ||
        !url.userInfo().isEmpty())
        throw invalidUpdate();
    if (!onUpdateHost(url.host(), updateHost) || (url.port() != -1 && url.port() != 443))
        throw AppFailure(
            localized("Downloadadressen sind nur auf %1 und dessen Subdomains über HTTPS erlaubt.", {updateHost}));
    return update;
}

UpdateFeed UpdateFeed::standard()
{
    UpdateFeed feed;
    feed.updateHost = QB_UPDATE_HOST;
    feed.address.setScheme(QStringLiteral("https"));
    feed.address.setHost(QStringLiteral(QB_UPDATE_HOST));
    feed.address.setPath(QStringLiteral("/files/updates/quillbarrow.json"));
    return feed;
}

// `feed` is taken by value so that it lives in the coroutine's frame across the wait; decode still
// needs its updateHost at the end.
QCoro::Task<AppUpdate> AppUpdate::fetch(UpdateFeed feed)
{
    // Each check has its own manager: no cookie, cache or credential outlives it.
    QNetworkAccessManager network;
    // Follows redirects, but never from https down to http.
    network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkRequest request(feed.address);
    request.setRawHeader("Accept", "application/json");
    request.setSslConfiguration(feed.tls);
    // This limit restarts whenever data moves. A server sending one byte every 10 s would never
    // reach the default 15 s; the `resource` timer below ends such a request after 25 s.
    request.setTransferTimeout(static_cast<int>(feed.requestTimeout.count()));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);

    // Declared after `network`, so it is destroyed first; the manager, which is the reply's
    // parent, then has nothing left to delete.
    const std::unique_ptr<QNetworkReply> reply(network.get(request));
    Reading reading;
    // The handlers refer to locals of this coroutine, whose frame stays alive while it is
    // suspended.
    QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(),
                     [&reply = *reply, &reading] { checkHead(reply, reading); });
    QObject::connect(reply.get(), &QIODevice::readyRead, reply.get(),
                     [&reply = *reply, &reading] { readAvailable(reply, reading); });
    QTimer resource;
    resource.setSingleShot(true);
    QObject::connect(&resource, &QTimer::timeout, reply.get(), [&reply = *reply, &reading] {
        reading.timedOut = true;
        reply.abort();
    });
    resource.start(feed.resourceTimeout);

    co_await qCoro(reply.get()).waitForFinished();
    // Takes what arrived after the last readyRead, under the same limit.
    readAvailable(*reply, reading);
    // Comes before the time-out test: stop() aborts too, and its OperationCanceledError would
    // otherwise read as a time-out.
    if (reading.failure)
        std::rethrow_exception(reading.failure);
    // Qt ends a request without a byte for too long as cancelled; the user reads a time-out.
    if (reading.timedOut || reply->error() == QNetworkReply::OperationCanceledError)
        throw AppFailure(localized("Zeitüberschreitung beim Laden der Updateinformationen."));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means that no HTTP answer came, so the transport's own description is used. A 404
    // sets an error as well but has a status, and ends as an invalid answer below.
    if (!status.isValid() && reply->error() != QNetworkReply::NoError)
        throw AppFailure(reply->errorString().toStdString());
    // url() is the address after redirects, not the requested one.
    if (!status.isValid() || status.toInt() != 200 ||
        reply->url().scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) != 0)
        throw invalidAnswer();
    if (reply->error() != QNetworkReply::NoError) // the body broke off after the head
        throw AppFailure(reply->errorString().toStdString());
    co_return AppUpdate::decode(
        std::string_view(reading.body.constData(), static_cast<std::size_t>(reading.body.size())), feed.updateHost);
}

std::optional<std::string> installedBuildText(const std::string& resourcesFolder)
{
    try {
        const auto text = files::readIfPresent(paths::join(resourcesFolder, "Info.json"));
        // A missing file, text that is no JSON, a value that is no object and a build that is no
        // string all give none, as does an exception while reading.
        const auto info = text ? json::tryParse(*text) : std::nullopt;
        if (!info || !info->is_object())
            return std::nullopt;
        const auto build = info->find("CFBundleVersion");
        if (build == info->end() || !build->is_string())
            return std::nullopt;
        return build->get<std::string>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace qb
