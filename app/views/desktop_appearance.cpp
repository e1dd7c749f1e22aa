/*
 * Reads two desktop settings over D-Bus and keeps the latest answers in preferences_. The
 * constructor subscribes to changes before it reads, so that a change in between is not missed.
 * Replies and change signals both end in take(), the one place that writes preferences_ and emits
 * changed(). Without a bus connection nothing is asked and both preferences stay empty.
 */
#include "app/views/desktop_appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace qb::style {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
const QString interface = QStringLiteral("org.gnome.desktop.interface");
const QString animations = QStringLiteral("enable-animations");

// Read answers a variant inside a variant; ReadOne and the change signal answer one.
QVariant unwrapped(QVariant value)
{
    while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

DesktopAppearance::DesktopAppearance(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus)
{
    if (!bus_.isConnected())
        return;
    hook();
    readAll();
}

void DesktopAppearance::hook()
{
    // The slot is found by this text at run time, so its name and parameter types must match the
    // declaration of settingChanged.
    hooked_ = bus_.connect(service, path, settings, QStringLiteral("SettingChanged"), this,
                           SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void DesktopAppearance::readAll()
{
    read(appearance, colorScheme);
    read(interface, animations);
}

void DesktopAppearance::read(const QString& group, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, settings, QStringLiteral("Read"));
    call << group << key;
    // The reply comes later, within 5000 ms or as an error, so the lambda holds its own copies of
    // group and key. As a child of this object, the watcher goes when the object does.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, group, key] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (!reply.isError()) // no portal, or a key it does not know: no preference
            take(group, key, reply.value().variant());
        // A connection that has just been made may refuse a signal's match at first; once it has
        // answered, it takes it, and what changed meanwhile is read again.
        if (!hooked_) {
            // Once this succeeds hooked_ is true, so the replies to the new reads do not start
            // another round.
            hook();
            if (hooked_)
                readAll();
        }
    });
}

void DesktopAppearance::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    take(group, key, value.variant());
}

void DesktopAppearance::take(const QString& group, const QString& key, const QVariant& value)
{
    const QVariant plain = unwrapped(value);
    // Works on a copy, so the preference that this call is not about keeps its value.
    DesktopPreferences next = preferences_;
    if (group == appearance && key == colorScheme) {
        bool ok = false;
        const uint scheme = plain.toUInt(&ok);
        // A value other than 1 or 2, or one that is no number, clears an earlier preference.
        next.dark = ok && scheme == 1 ? std::optional(true) : ok && scheme == 2 ? std::optional(false) : std::nullopt;
    } else if (group == interface && key == animations && plain.metaType() == QMetaType::fromType<bool>()) {
        next.animations = plain.toBool();
    } else {
        // The signal is not filtered by key, so unrelated settings end here. So does an animation
        // value that is not a boolean, which leaves the earlier one standing.
        return;
    }
    if (next == preferences_)
        return;
    preferences_ = next;
    emit changed();
}

} // namespace qb::style
