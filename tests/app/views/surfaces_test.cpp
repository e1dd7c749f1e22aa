/*
 * Builds grouped forms, cards, placeholders and wrapping labels directly and reads back their Qt
 * properties. The form cases check accessible names and which separators are hidden as rows come
 * and go; the surface cases check that markup stays plain text and how a label wraps in a layout.
 * Inner widgets are looked up by object name, so those names are part of what the tests rely on.
 * The widgets need a QApplication that is already running.
 */
#include "app/views/surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <vector>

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
    // A Stepper is a composite, so the label has to reach the spin box inside it; that is where
    // the name is read.
    EXPECT_EQ(cpus->findChild<QSpinBox*>(QStringLiteral("stepper-field"))->accessibleName(),
              QStringLiteral("Prozessoren"));
}

TEST(GroupedForm, RulesStandOnlyBetweenShownRows)
{
    GroupedForm form;
    std::vector<QWidget*> rows;
    for (const char* name : {"a", "b", "c", "d"})
        rows.push_back(form.addWideRow(new QLabel(QString::fromUtf8(name))));
    const auto shownRules = [&form] {
        int shown = 0;
        // isHidden() reads the widget's own flag. The form is never shown here, so isVisible()
        // would be false for all rules.
        for (const QWidget* rule : form.findChildren<QWidget*>(QStringLiteral("form-rule")))
            shown += rule->isHidden() ? 0 : 1;
        return shown;
    };
    EXPECT_EQ(shownRules(), 3);
    struct Case {
        std::vector<bool> shown;
        int rules;
    };
    // The cases run in turn on one form, so each also tests the change from the state before. The
    // expected count is the shown rows less one: with a and d shown, the hidden b and c between
    // them leave one rule.
    for (const Case& c : {Case{{false, true, true, true}, 2}, Case{{true, false, false, true}, 1},
                          Case{{false, false, false, true}, 0}, Case{{true, true, true, true}, 3}}) {
        for (std::size_t i = 0; i < rows.size(); ++i)
            GroupedForm::setRowShown(rows[i], c.shown[i]);
        EXPECT_EQ(shownRules(), c.rules);
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i]->isHidden(), !c.shown[i]);
    }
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

TEST(Surfaces, AWrappingLabelKeepsToOneLineWhileItFitsAndWrapsWhereItDoesNot)
{
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel* label = wrappingLabel(QStringLiteral("Next backup on the first day of the month"), &row);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    layout->addWidget(label);
    layout->addStretch(1);
    const int oneLine = label->fontMetrics().horizontalAdvance(label->text());
    const int lineHeight = label->fontMetrics().height();

    row.resize(oneLine * 2, 200);
    row.show();
    // Lays out now instead of on a later event, so the widths read below are settled.
    layout->activate();
    EXPECT_GE(label->width(), oneLine) << "room to spare: no wrap";
    EXPECT_LT(label->heightForWidth(label->width()), 2 * lineHeight);
    EXPECT_LT(label->minimumSizeHint().width(), oneLine / 2);
    EXPECT_GE(label->heightForWidth(oneLine / 2), 2 * lineHeight) << "too narrow: it wraps";
}

} // namespace
} // namespace qb
