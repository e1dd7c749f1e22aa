#pragma once

// The sheet in which the user creates one resource on the engine: a container, an image (pulled),
// a volume or a network, as the section it was opened for says. Its state is a CreationForm that
// starts anew each time the sheet opens; the pickers follow the runtime's lists and keep the
// user's choice when they are filled again. The create button runs createResource: a refused
// form keeps the sheet open with the message in red and sends nothing; a success closes it.

#include <QPointer>
#include <QWidget>

#include <exception>
#include <string>
#include <string_view>

#include "app/dashboard/logic/create_actions.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qb {

class DashboardModel;
class Sheet;
class Switch;

class CreateResourceView : public QWidget {
    Q_OBJECT
public:
    CreateResourceView(DashboardModel& model, std::string kind, QWidget* parent = nullptr);

    const CreationForm& form() const { return form_; }
    bool working() const { return working_; }

    // Whether the field of that object name is shown (its row takes no place when not).
    bool rowShown(const QString& objectName) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildContainerGroup();
    void buildNetworkGroup();
    QLineEdit* addTextRow(std::string_view german, std::string& value);
    QComboBox* addPickerRow(std::string_view german, std::string& value);
    QLabel* addCaptionRow(const QString& text, const QString& objectName);
    void fillPickers();
    void follow();
    void create();
    void finish(const std::exception_ptr& failure);
    void setWorking(bool working);

    DashboardModel& model_;
    CreationForm form_;
    bool working_ = false;
    QPointer<Sheet> sheet_;

    QFormLayout* fields_ = nullptr;
    QComboBox* networkPicker_ = nullptr;
    QComboBox* sharePicker_ = nullptr;
    QComboBox* volumePicker_ = nullptr;
    QComboBox* driverPicker_ = nullptr;
    QComboBox* ipvlanModePicker_ = nullptr;
    QLabel* macvlanReason_ = nullptr;
    Switch* ipv6Switch_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* create_ = nullptr;
};

} // namespace qb
