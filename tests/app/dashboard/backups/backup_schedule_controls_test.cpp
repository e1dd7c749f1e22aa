// The schedule controls that the shared plan's form and the plan editor share: what they show
// without telling anyone, and what the user's changes announce.

#include "app/dashboard/backups/backup_schedule_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/views/controls.h"
#include "app/views/surfaces.h"

namespace qb::test {
namespace {

// Each test gets a fresh form and fresh controls. The constructor body runs after all the members
// are built, so the four spies are already listening while the rows are added and shown.
class BackupScheduleControlsTest : public ::testing::Test {
protected:
    BackupScheduleControlsTest()
    {
        controls.addScheduleRows(form);
        controls.addRetentionRow(form);
        form.show();
    }

    // Finds a step button by object name, "stepper-up" or "stepper-down". The result is null if
    // the stepper has no such child.
    static QToolButton* stepButton(Stepper* stepper, const char* name)
    {
        return stepper->findChild<QToolButton*>(QString::fromLatin1(name));
    }
    // A click on the box itself, as the user aims.
    static void clickBox(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
    static QSpinBox* field(Stepper* stepper) { return stepper->findChild<QSpinBox*>("stepper-field"); }

    // The order matters: the controls take the form's address and the spies take the controls'.
    // Destruction runs backwards, so nothing outlives what it points to.
    GroupedForm form;
    BackupScheduleControls controls{&form};
    QSignalSpy enabled{&controls, &BackupScheduleControls::enabledEdited};
    QSignalSpy interval{&controls, &BackupScheduleControls::intervalEdited};
    QSignalSpy unit{&controls, &BackupScheduleControls::unitEdited};
    QSignalSpy keep{&controls, &BackupScheduleControls::keepEdited};
};

TEST_F(BackupScheduleControlsTest, ShowingAScheduleAnnouncesNothing)
{
    controls.show({.enabled = true, .interval = 3, .unit = "weeks", .keep = 12});
    EXPECT_TRUE(controls.enabledToggle()->isChecked());
    EXPECT_EQ(controls.intervalStepper()->value(), 3);
    EXPECT_EQ(controls.unitPicker()->currentText(), "Wochen");
    EXPECT_EQ(controls.keepStepper()->value(), 12);

    // A unit of no option selects none, and the field keeps it until the user picks one.
    controls.show({.enabled = false, .interval = 3, .unit = "fortnights", .keep = 12});
    EXPECT_FALSE(controls.enabledToggle()->isChecked());
    EXPECT_EQ(controls.unitPicker()->currentIndex(), -1);

    // One sum over both calls of show(): a single announcement from either of them, on any of the
    // four signals, fails the test.
    EXPECT_EQ(enabled.count() + interval.count() + unit.count() + keep.count(), 0);
}

TEST_F(BackupScheduleControlsTest, TheUsersChangesAreAnnouncedWithTheNewValue)
{
    // No show() came before, so the clicks work on the values the controls start with. The toggle
    // starts off, so the first click must announce true.
    clickBox(controls.enabledToggle());
    ASSERT_EQ(enabled.count(), 1);
    EXPECT_TRUE(enabled.at(0).at(0).toBool());

    // The interval starts at 24, so one step up announces 25. In the same way the 7 of the keep
    // stepper becomes 6 below.
    QTest::mouseClick(stepButton(controls.intervalStepper(), "stepper-up"), Qt::LeftButton);
    ASSERT_EQ(interval.count(), 1);
    EXPECT_EQ(interval.at(0).at(0).value<std::int64_t>(), 25);

    field(controls.keepStepper())->setFocus();
    QTest::keyClick(field(controls.keepStepper()), Qt::Key_Down);
    ASSERT_EQ(keep.count(), 1);
    EXPECT_EQ(keep.at(0).at(0).value<std::int64_t>(), 6);

    QComboBox* picker = controls.unitPicker();
    picker->setFocus();
    // On a closed picker the Down key selects the next entry. The signal carries the stored name
    // "days", not the German text that the picker shows.
    QTest::keyClick(picker, Qt::Key_Down);
    ASSERT_EQ(unit.count(), 1);
    EXPECT_EQ(unit.at(0).at(0).value<std::string>(), "days");
}

TEST_F(BackupScheduleControlsTest, NumbersStayInTheirRangesAndAStoredOutlierStandsUntilStepped)
{
    const struct {
        std::int64_t stored;
        const char* button;
        // 0 means that no announcement is expected. It cannot be mistaken for a real value,
        // because the range starts at 1.
        std::int64_t announced;
        bool otherEnabled; // the opposite button, which would lead further out
    } cases[] = {
        {720, "stepper-up", 0, true}, // at the top: no step up
        {1, "stepper-down", 0, true}, // at the bottom: no step down
        {1000, "stepper-down", 720, false},
        {0, "stepper-up", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The spy gathers over the whole test, so it is emptied for each case; otherwise the count
        // of 1 below would hold only once.
        interval.clear();
        controls.show({.interval = c.stored});
        Stepper* stepper = controls.intervalStepper();
        EXPECT_EQ(stepper->value(), c.stored);
        QToolButton* button = stepButton(stepper, c.button);
        // The std::string makes this compare the characters; two const char pointers would compare
        // addresses.
        QToolButton* other = stepButton(stepper, c.button == std::string("stepper-up") ? "stepper-down" : "stepper-up");
        EXPECT_EQ(other->isEnabled(), c.otherEnabled);
        if (c.announced == 0) {
            EXPECT_FALSE(button->isEnabled());
            continue;
        }
        // A step from an outlier lands on the nearest end of the range: 1000 goes down to 720, not
        // to 999, and 0 goes up to 1.
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_EQ(interval.count(), 1);
        EXPECT_EQ(interval.at(0).at(0).value<std::int64_t>(), c.announced);
        EXPECT_EQ(stepper->value(), c.announced);
    }

    controls.show({.keep = 100});
    EXPECT_FALSE(stepButton(controls.keepStepper(), "stepper-up")->isEnabled());
}

TEST_F(BackupScheduleControlsTest, TheToggleWaitsForAFolder)
{
    controls.setScheduleAllowed(false);
    // A disabled box swallows the click, so it stays off as well as silent; the same click is
    // announced once a schedule is allowed.
    clickBox(controls.enabledToggle());
    EXPECT_EQ(enabled.count(), 0);
    controls.setScheduleAllowed(true);
    clickBox(controls.enabledToggle());
    EXPECT_EQ(enabled.count(), 1);
}

TEST(BackupDateText, GivesDayAbbreviatedMonthYearAndTimeInTheLocalesWay)
{
    // 2026-12-15 12:00 UTC: the same day in every time zone.
    const Date noon{819'028'800.0};
    // A default-constructed QLocale takes the current default. That default holds for the whole
    // process, so it is put back before the checks, or later tests would inherit it.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = backupDateText(noon);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString english = backupDateText(noon);
    QLocale::setDefault(QLocale::c()); // under LANG=C: its time format has seconds
    const QString plain = backupDateText(noon);
    QLocale::setDefault(before);

    EXPECT_TRUE(german.startsWith("15. Dez. 2026, ")) << german.toStdString();
    // section() keeps what follows the first ", ", so "15. Dez. 2026, 13:00" gives "13:00", and
    // the anchored pattern refuses seconds. The English text is left out because its date has a
    // comma of its own.
    for (const QString& hourAndMinute : {german, plain})
        EXPECT_TRUE(QRegularExpression("\\A\\d\\d:\\d\\d\\z").match(hourAndMinute.section(", ", 1)).hasMatch())
            << hourAndMinute.toStdString();
    EXPECT_TRUE(english.startsWith("Dec 15, 2026, ")) << english.toStdString();
    EXPECT_TRUE(english.endsWith("AM") || english.endsWith("PM")) << english.toStdString();
}

} // namespace
} // namespace qb::test
