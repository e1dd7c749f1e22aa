#pragma once

// The folder chooser of the backup views: folders only, new ones may be made. It is opened, not
// run, so that the window goes on while the user chooses; `chosen` is called only when the user
// confirms a folder, with its path. A second request while one is open raises that one.

#include <functional>
#include <string>

class QPushButton;
class QWidget;

namespace qb {

void chooseBackupFolder(QWidget* parent, std::function<void(const std::string& path)> chosen);

// The button "Pfad löschen" beside the chooser of a plan's folder: the trash icon, the
// destructive look and the tooltip that says what it leaves alone.
QPushButton* clearFolderButton(QWidget* parent);

} // namespace qb
