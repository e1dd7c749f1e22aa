#pragma once

// The sheets that give a network or a volume a new name. The engine can rename neither, so the
// runtime makes the object again under the new name; both sheets take the name, run that
// operation and show how it went, and differ only in their texts and the operation they run.
// While it runs, both buttons are disabled and the sheet cannot be dismissed; a failure keeps the
// sheet open with its message in red, and so does the current name with spaces around it, which
// sends nothing. Closing the sheet by other means while the operation runs
// is safe: the operation goes on, and a failure that has no sheet left goes to the app's alert.

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "shared/engine_records.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qb {

class DashboardModel;
class RuntimeManager;
class Sheet;
class Spinner;

// Whether the rename button is enabled: not while working, not for a name that is blank once
// trimmed, and not for the current name as typed.
bool renameEnabled(std::string_view typed, std::string_view current, bool working);

// What one rename sheet shows and does. The texts are German; the sheet looks them up.
struct RenameSubject {
    std::string title;
    std::string currentName;
    bool currentNameSelectable = false;
    std::string explanation;
    std::string note;
    std::string progress{}; // the spinner's label; empty for none
    std::string action;     // the rename button's title
    // The refusal of a new name that is the current one once trimmed.
    std::string sameName;
    // The operation, given the trimmed new name.
    std::function<QCoro::Task<>(RuntimeManager&, std::string)> rename;
    // Clears the model's field that keeps the sheet open.
    std::function<void(DashboardModel&)> dismiss;
};

class RenameSheet : public QWidget {
    Q_OBJECT
public:
    RenameSheet(DashboardModel& model, RenameSubject subject, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return field_; }
    QPushButton* renameButton() const { return rename_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* errorLabel() const { return error_; }
    bool working() const { return working_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rename();
    void finish(const std::exception_ptr& failure);
    void showError(const QString& message);
    void setWorking(bool working);
    void follow();

    DashboardModel& model_;
    RenameSubject subject_;
    bool working_ = false;
    QPointer<Sheet> sheet_;
    QLineEdit* field_;
    QWidget* progress_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* rename_;
};

// "Netzwerk umbenennen": re-creates the network under the new name.
class NetworkRenameView : public RenameSheet {
    Q_OBJECT
public:
    NetworkRenameView(DashboardModel& model, const DockerNetwork& network, QWidget* parent = nullptr);
};

// "Volume umbenennen": migrates the volume's data into a new volume.
class VolumeRenameView : public RenameSheet {
    Q_OBJECT
public:
    VolumeRenameView(DashboardModel& model, const DockerVolume& volume, QWidget* parent = nullptr);
};

} // namespace qb
