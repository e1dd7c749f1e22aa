#pragma once

// The window toolbar's controls: the VM's start or stop and its restart, and the two buttons
// that open a terminal with the app's Docker or the VM's own shell. Also what a container card's
// port buttons show and do, without widgets, for the card's painter. Each control only starts
// the runtime's or the launcher's operation as a tracked operation, whose failure the window's
// alert shows; titles, help texts and enabled states follow the runtime's published values.

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

#include "shared/engine_records.h"

class QToolButton;

namespace qb {

class DashboardModel;
class Launcher;
class RuntimeManager;

// The symbol of the "Starten" state, which the container card and its menu use for "Start" too.
inline constexpr std::string_view startSymbol = "play.fill";

// One port button of a container card.
struct PortControl {
    std::string label;    // DockerPort::label
    bool opens = false;   // opens in the browser: with its symbol, its action and the scheme menu
    bool enabled = false; // a port that opens, of a running container
    std::string help;     // the tooltip, localised
    bool operator==(const PortControl&) const = default;
};

// The button of one of DockerPort::publishedTCP's ports of a container that runs or not.
PortControl portControl(const DockerPort& port, bool containerRunning);

struct PortScheme {
    std::string title; // localised
    std::string scheme;
};
// The entries of a port button's context menu, in order.
std::vector<PortScheme> portSchemeMenu();

// Opens the port in the browser as a tracked operation (scheme none: the port's address decides).
void openPort(RuntimeManager& runtime, Launcher& launcher, DockerPort port,
              std::optional<std::string> scheme = std::nullopt);

// The toolbar's two entries side by side: the VM group ("Starten"/"Stoppen", "VM neu starten")
// and the terminal buttons ("Docker", "Linux VM"), which need the model's launcher.
class VMControls : public QWidget {
    Q_OBJECT

public:
    // The model outlives the controls.
    explicit VMControls(DashboardModel& model, QWidget* parent = nullptr);

private:
    void follow();

    RuntimeManager& runtime_;
    Launcher* launcher_;
    QToolButton* toggle_;
    QToolButton* restart_;
    QToolButton* dockerTerminal_;
    QToolButton* vmTerminal_;
    std::optional<bool> shownRunning_; // the state the toggle's title and symbol show
};

} // namespace qb
