#pragma once

// Puts the rows of a list into a layout in the given order, moving only what stands elsewhere,
// so that a row keeps its focus and state when the list around it changes.

#include <vector>

#include <QVBoxLayout>
#include <QWidget>

namespace qb {

inline void arrangeRows(QVBoxLayout* layout, const std::vector<QWidget*>& rows)
{
    for (int index = 0; index < static_cast<int>(rows.size()); ++index) {
        QWidget* row = rows[static_cast<std::size_t>(index)];
        QLayoutItem* item = layout->itemAt(index);
        if (item != nullptr && item->widget() == row)
            continue;
        layout->removeWidget(row);
        layout->insertWidget(index, row);
    }
}

} // namespace qb
