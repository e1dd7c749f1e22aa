#pragma once

// The schedule of a backup plan as a form edits it: whether it runs, its interval and the unit
// the interval counts, and how many versions are kept. The shared plan's form and the editor of
// an individual plan both show it with these controls, and each writes what the user changes into
// its own record: the controls hold no value of their own beyond what they show.

#include <cstdint>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "app/backup/backup_date.h"

class QCheckBox;
class QComboBox;
class QWidget;

namespace qb {

class GroupedForm;
class Stepper;

// A plan's next backup as "Nächstes Backup" shows it, in the current locale: day, abbreviated
// month, year, hour (with the locale's day-period marker where it uses one) and minute.
QString backupDateText(Date date);

struct BackupSchedule {
    bool enabled = false;
    std::int64_t interval = 24;
    std::string unit = "hours"; // "hours", "days", "weeks", "months"; any other selects no option
    std::int64_t keep = 7;

    bool operator==(const BackupSchedule&) const = default;
};

class BackupScheduleControls : public QObject {
    Q_OBJECT
public:
    static constexpr int intervalMinimum = 1;
    static constexpr int intervalMaximum = 720;
    static constexpr int keepMinimum = 1;
    static constexpr int keepMaximum = 100;

    // The controls, made as children of `parent` (the form they go into), showing the defaults.
    explicit BackupScheduleControls(QWidget* parent);

    // The rows of the schedule, in this order: the toggle "Zeitplan aktivieren", the stepper
    // "Intervall" and the picker "Einheit". Then, where the form wants it, the row of the stepper
    // "Versionen aufbewahren". Each is added once; the rows are returned, for a form that shows
    // and hides them.
    std::vector<QWidget*> addScheduleRows(GroupedForm& form);
    QWidget* addRetentionRow(GroupedForm& form);

    // Shows `schedule`, changing only what differs and announcing nothing, so that focus, an open
    // picker and a half-typed number survive. A number outside its stepper's range is shown as it
    // is; the user's first step or entry brings it into the range.
    void show(const BackupSchedule& schedule);
    // The toggle can be switched on only with a destination folder.
    void setScheduleAllowed(bool allowed);

    QCheckBox* enabledToggle() const { return enabled_; }
    Stepper* intervalStepper() const { return interval_; }
    QComboBox* unitPicker() const { return unit_; }
    Stepper* keepStepper() const { return keep_; }

signals:
    // Only for the user's changes, each with the new value (numbers within their range).
    void enabledEdited(bool enabled);
    void intervalEdited(std::int64_t interval);
    void unitEdited(const std::string& unit);
    void keepEdited(std::int64_t keep);

private:
    QCheckBox* enabled_;
    Stepper* interval_;
    QComboBox* unit_;
    Stepper* keep_;
};

} // namespace qb
