#include "app/views/surfaces.h"

#include <QLineEdit>
#include <QSpinBox>

#include "app/views/controls.h"

#include <gtest/gtest.h>

namespace qb {
namespace {

TEST(GroupedForm, ARowNamesItsControlByItsLabelUnlessTheControlHasAName)
{
    GroupedForm form;
    auto* host = new QLineEdit;
    auto* named = new QLineEdit;
    named->setAccessibleName(QStringLiteral("Eigener Name"));
    auto* cpus = new Stepper;
    form.addSection(QStringLiteral("Allgemein"));
    form.addRow(QStringLiteral("Hostname"), host);
    form.addRow(QStringLiteral("Port"), named);
    form.addRow(QStringLiteral("Prozessoren"), cpus);
    EXPECT_EQ(host->accessibleName(), QStringLiteral("Hostname"));
    EXPECT_EQ(named->accessibleName(), QStringLiteral("Eigener Name"));
    EXPECT_EQ(cpus->findChild<QSpinBox*>(QStringLiteral("stepper-field"))->accessibleName(),
              QStringLiteral("Prozessoren"));
}

TEST(Surfaces, TextFromOutsideIsPlainText)
{
    const QString outside = QStringLiteral("<img src=x> & <b>bold</b>");
    Card card(outside);
    QLabel* line = card.addText(outside);
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
    EXPECT_TRUE(line->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(card.findChild<QLabel*>(QStringLiteral("card-title"))->textFormat(), Qt::PlainText);

    Placeholder placeholder("server.rack", outside, outside);
    for (const QLabel* label : placeholder.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

} // namespace
} // namespace qb
