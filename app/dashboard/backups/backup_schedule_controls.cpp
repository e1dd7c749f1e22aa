/*
 * Builds the widgets that edit a backup schedule and turns a next-backup date into text. Values
 * come in through show, which updates the widgets with their signals blocked, and the user's
 * changes go out through the edited signals. The owner of the record stores what it receives and
 * may call show again without causing an echo. Numbers pass through showNumber in both directions,
 * so the stepper's range and its value stay consistent.
 */
#include "app/dashboard/backups/backup_schedule_controls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalBlocker>

#include "app/views/controls.h"
#include "app/views/localized_text.h"
#include "app/views/surfaces.h"

namespace qb {

namespace {

Stepper* stepper(const char* name, const QString& title, QWidget* parent)
{
    auto* control = new Stepper(parent);
    control->setObjectName(QString::fromUtf8(name));
    control->setAccessibleName(title);
    // The keyboard focus lands on an inner part, not on the stepper itself, so the focusable parts
    // carry the title too.
    for (QWidget* part : control->findChildren<QWidget*>())
        if (part->focusPolicy() != Qt::NoFocus)
            part->setAccessibleName(title);
    return control;
}

// Shows `value` in a stepper of `minimum` to `maximum`; a value outside that range widens it, so
// that the value stands as it is and every step leads back into the range.
void showNumber(Stepper* control, std::int64_t value, int minimum, int maximum)
{
    // Clamped while still 64 bits wide, because narrowing first could wrap: 3,000,000,000 is shown
    // as 2,147,483,647.
    const int shown = static_cast<int>(
        std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    // Changing the range can move the value by itself; unblocked, that would reach forwardNumber
    // and go out as the user's edit.
    const QSignalBlocker quiet(control);
    control->setRange(std::min(minimum, shown), std::max(maximum, shown));
    if (control->value() != shown)
        control->setValue(shown);
}

// Forwards the user's changes of `control` as numbers within the range, which it then shows.
template <typename Signal>
void forwardNumber(BackupScheduleControls* owner, Stepper* control, int minimum, int maximum, Signal edited)
{
    QObject::connect(control, &Stepper::valueChanged, owner, [=](int value) {
        // With 1000 shown for a range of 1 to 720, a step down arrives as 999, is kept as 720, and
        // showNumber narrows the range to 1 to 720 again before 720 is announced.
        const int kept = std::clamp(value, minimum, maximum);
        showNumber(control, kept, minimum, maximum);
        emit(owner->*edited)(kept);
    });
}

} // namespace

QString backupDateText(Date date)
{
    constexpr double unixEpochSince2001 = 978'307'200.0;
    // Date counts seconds from the start of 2001, Qt milliseconds from 1970, so 0 seconds becomes
    // 978,307,200,000.
    const auto milliseconds = static_cast<qint64>(std::llround((date.seconds + unixEpochSince2001) * 1000.0));
    const QLocale locale;
    // The locale's long date without the weekday, with the month's abbreviated name.
    QString day = locale.dateFormat(QLocale::LongFormat);
    // "dddd, d. MMMM yyyy" becomes "d. MMMM yyyy" here and "d. MMM yyyy" below; the single d of
    // the day does not match. The later trim removes a space left by a weekday at the end.
    day.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    day.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    return locale.toString(QDateTime::fromMSecsSinceEpoch(milliseconds).toLocalTime(),
                           day.trimmed() + QStringLiteral(", ") + shortTimeFormat(locale));
}

BackupScheduleControls::BackupScheduleControls(QWidget* parent)
    : QObject(parent)
    , enabled_(new QCheckBox(uiText("Zeitplan aktivieren"), parent))
    , interval_(stepper("scheduleInterval", uiText("Intervall"), parent))
    , unit_(new QComboBox(parent))
    , keep_(stepper("scheduleKeep", uiText("Versionen aufbewahren"), parent))
{
    enabled_->setObjectName(QStringLiteral("scheduleEnabled"));
    unit_->setObjectName(QStringLiteral("scheduleUnit"));
    unit_->setAccessibleName(uiText("Einheit"));
    unit_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // The item data is the word stored in the schedule; the visible text is translated and must
    // not be used for lookups.
    unit_->addItem(uiText("Stunden"), QStringLiteral("hours"));
    unit_->addItem(uiText("Tage"), QStringLiteral("days"));
    unit_->addItem(uiText("Wochen"), QStringLiteral("weeks"));
    unit_->addItem(uiText("Monate"), QStringLiteral("months"));
    show(BackupSchedule{});

    connect(enabled_, &QCheckBox::toggled, this, &BackupScheduleControls::enabledEdited);
    forwardNumber(this, interval_, intervalMinimum, intervalMaximum, &BackupScheduleControls::intervalEdited);
    forwardNumber(this, keep_, keepMinimum, keepMaximum, &BackupScheduleControls::keepEdited);
    // activated reports the user's choice and not setCurrentIndex, unlike toggled above, which
    // relies on the blocker in show.
    connect(unit_, &QComboBox::activated, this,
            [this](int index) { emit unitEdited(unit_->itemData(index).toString().toStdString()); });
}

std::vector<QWidget*> BackupScheduleControls::addScheduleRows(GroupedForm& form)
{
    // A braced list is evaluated from left to right, so the rows enter the form in this order.
    return {form.addWideRow(enabled_), form.addRow(uiText("Intervall"), interval_),
            form.addRow(uiText("Einheit"), unit_)};
}

QWidget* BackupScheduleControls::addRetentionRow(GroupedForm& form)
{
    return form.addRow(uiText("Versionen aufbewahren"), keep_);
}

void BackupScheduleControls::show(const BackupSchedule& schedule)
{
    if (enabled_->isChecked() != schedule.enabled) {
        const QSignalBlocker quiet(enabled_);
        enabled_->setChecked(schedule.enabled);
    }
    showNumber(interval_, schedule.interval, intervalMinimum, intervalMaximum);
    showNumber(keep_, schedule.keep, keepMinimum, keepMaximum);
    // An unknown unit gives -1, and setting that index clears the selection instead of showing a
    // wrong unit.
    const int unit = unit_->findData(QString::fromStdString(schedule.unit));
    if (unit_->currentIndex() != unit) {
        const QSignalBlocker quiet(unit_);
        unit_->setCurrentIndex(unit);
    }
}

void BackupScheduleControls::setScheduleAllowed(bool allowed)
{
    // Affects the toggle alone: its check mark stays as it is, and interval, unit and retention
    // remain editable.
    enabled_->setEnabled(allowed);
}

} // namespace qb
