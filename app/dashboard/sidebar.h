#pragma once

// The dashboard's sidebar: the four resource sections under "Ressourcen" and the five tool
// sections under "Werkzeuge", one row per key in that order, with the selected section always
// highlighted; a click, the arrow keys or an assistive tool's toggle make a row's key the
// section. Below the list the VM's status badge and the app's version.

#include <QWidget>

#include <optional>
#include <string>

#include "app/dashboard/logic/dashboard_model.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace qb {

class DashboardStatus;

class Sidebar : public QWidget {
    Q_OBJECT

public:
    // `version` none leaves the version line out.
    Sidebar(DashboardModel& model, std::optional<std::string> version, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    // The row of a section key; none for any other text.
    QListWidgetItem* row(std::string_view key) const;
    DashboardStatus* status() const { return status_; }
    QLabel* versionLine() const { return version_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void tint();
    void showSection();
    void showStatus();

    DashboardModel& model_;
    QListWidget* list_;
    DashboardStatus* status_;
    QLabel* version_ = nullptr;
};

} // namespace qb
