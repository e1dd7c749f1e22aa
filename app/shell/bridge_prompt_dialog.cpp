#include "app/shell/bridge_prompt_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <qcoro/qcorosignal.h>

#include "shared/texts.h"

namespace qb {

namespace {

QString text(std::string_view german)
{
    return QString::fromStdString(localized(german));
}

// Outside text (adapter names) is shown as it stands, never as markup.
QLabel* plainLabel(const QString& content, const char* name, QWidget* parent)
{
    auto* label = new QLabel(content, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

BridgePromptDialog::BridgePromptDialog(QWidget* parent) : parent_(parent) {}

QCoro::Task<std::optional<std::size_t>> BridgePromptDialog::ask(BridgeQuestion question)
{
    auto* dialog = new QDialog(parent_);
    dialog->setObjectName("bridgePrompt");
    dialog->setWindowTitle(QStringLiteral("Quillbarrow"));
    dialog->setWindowModality(Qt::ApplicationModal);

    auto* layout = new QGridLayout(dialog);
    auto* icon = new QLabel(dialog);
    const int iconSize = dialog->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog);
    icon->setPixmap(dialog->style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, dialog).pixmap(iconSize));
    layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);

    auto* message = plainLabel(text(question.message), "message", dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message, 0, 1);
    layout->addWidget(plainLabel(text(question.informativeText), "informativeText", dialog), 1, 1);

    auto* buttons = new QDialogButtonBox(dialog);
    QComboBox* adapters = nullptr;
    if (question.adapters.empty()) {
        buttons->addButton(text("OK"), QDialogButtonBox::AcceptRole)->setObjectName("ok");
    } else {
        adapters = new QComboBox(dialog);
        adapters->setObjectName("adapters");
        adapters->setAccessibleName(text("Netzwerkadapter"));
        adapters->setFixedSize(420, 26);
        for (const auto& adapter : question.adapters)
            adapters->addItem(QString::fromStdString(adapterTitle(adapter)));
        adapters->setCurrentIndex(static_cast<int>(question.preselected));
        layout->addWidget(adapters, 2, 1);
        auto* switchButton = buttons->addButton(text("Auf Bridge wechseln"), QDialogButtonBox::AcceptRole);
        switchButton->setObjectName("switch");
        switchButton->setDefault(true);
        buttons->addButton(text("Abbrechen"), QDialogButtonBox::RejectRole)->setObjectName("cancel");
    }
    layout->addWidget(buttons, 3, 0, 1, 2);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

    dialog->open();
    dialog->raise();
    dialog->activateWindow();
    const QPointer<QDialog> shown(dialog);
    const int result = co_await qCoro(dialog, &QDialog::finished);
    if (!shown)
        co_return std::nullopt;
    std::optional<std::size_t> chosen;
    if (result == QDialog::Accepted && adapters != nullptr && adapters->currentIndex() >= 0)
        chosen = static_cast<std::size_t>(adapters->currentIndex());
    dialog->deleteLater();
    co_return chosen;
}

QCoro::Task<std::optional<std::size_t>> PrintedBridgePrompt::ask(BridgeQuestion question)
{
    std::string text = localized(question.message) + "\n" + localized(question.informativeText) + "\n";
    for (const auto& adapter : question.adapters)
        text += "  " + adapterTitle(adapter) + "\n";
    std::fputs(text.c_str(), stream_);
    std::fflush(stream_);
    co_return std::nullopt;
}

} // namespace qb
