#pragma once

// What the runtime page's sections share to follow the published state in place: each helper
// changes a widget only when the value differs, and never announces it as the user's choice.

#include <utility>
#include <vector>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QString>

namespace qb::runtime_page {

inline void setText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// `widget` at its own width at the leading edge of a row, as buttons stand in a form.
inline QWidget* leading(QWidget* widget)
{
    auto* row = new QWidget(widget->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget);
    layout->addStretch(1);
    return row;
}

// A picker that grows with its options, which come after it is first shown.
inline QComboBox* picker(const char* name, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// A text field wide enough for an address or its prompt.
inline QLineEdit* field(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setMinimumWidth(260);
    return edit;
}

// A picker's options, each a title and its value.
using Options = std::vector<std::pair<QString, QString>>;

// Replaces the options when they differ, and selects the option of `value` (none when no option
// has it).
inline void showOptions(QComboBox* picker, const Options& options, const QString& value)
{
    const QSignalBlocker quiet(picker);
    bool same = picker->count() == static_cast<int>(options.size());
    for (std::size_t index = 0; same && index < options.size(); ++index) {
        const int row = static_cast<int>(index);
        same =
            picker->itemText(row) == options[index].first && picker->itemData(row).toString() == options[index].second;
    }
    if (!same) {
        picker->clear();
        for (const auto& [title, data] : options)
            picker->addItem(title, data);
    }
    const int chosen = picker->findData(value);
    if (picker->currentIndex() != chosen)
        picker->setCurrentIndex(chosen);
}

} // namespace qb::runtime_page
