#pragma once

// What the desktop prefers for the look, as the XDG desktop portal says: a dark or a light
// scheme, and whether animations are on. Qt's own palette does not follow a desktop's dark
// preference everywhere (not on GNOME), so the style asks here as well. Every call is
// asynchronous; a desktop without the portal simply has no preference.

#include <optional>

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace qb::style {

struct DesktopPreferences {
    std::optional<bool> dark;       // the portal's colour scheme: 1 dark, 2 light, 0 none
    std::optional<bool> animations; // the desktop's "enable animations"
    friend bool operator==(const DesktopPreferences&, const DesktopPreferences&) = default;
};

class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    // Asks the portal on `bus` and follows its changes.
    DesktopAppearance(const QDBusConnection& bus, QObject* parent = nullptr);

    DesktopPreferences preferences() const { return preferences_; }

signals:
    void changed();

private slots:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void hook();
    void readAll();
    void read(const QString& group, const QString& key);
    void take(const QString& group, const QString& key, const QVariant& value);

    QDBusConnection bus_;
    DesktopPreferences preferences_;
    bool hooked_ = false;
};

} // namespace qb::style
