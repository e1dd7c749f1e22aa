/*
 * Pins down the calendar arithmetic behind backup plans and the stored form of their settings. The
 * Calendar tests run in Berlin's zone and check advanced() directly, then the same rules through
 * isDue() and nextBackupDate() with a clock moved by hand. The schedule test feeds each case to
 * both the individual and the shared plan, which must agree. The file tests send JSON through
 * decoded() or write it and read it back. Expected moments come from utc(), which ignores the zone
 * that InBerlin sets for the process.
 */
#include "app/backup/backup_preferences.h"

#include <ctime>

#include <gtest/gtest.h>

#include <limits>

#include "tests/support/manual_clock.h"
#include "tests/support/scoped_environment.h"

namespace qb {
namespace {

// A moment given in UTC, independently of the code under test.
Date utc(int year, int month, int day, int hour, int minute = 0, int second = 0)
{
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // timegm reads the fields as UTC whatever TZ says, where mktime would follow the zone under
    // test. A Date counts its seconds from 2001: for utc(2001, 1, 1, 0) this is 978307200 -
    // 978307200 = 0.
    return {static_cast<double>(::timegm(&fields)) - 978'307'200.0};
}

// Berlin's time zone for one test, as the user's own.
class InBerlin : public ::testing::Test {
protected:
    // The C library keeps the zone it has read, so TZ must be set before tzset() reads it anew.
    InBerlin()
    {
        environment_.set("TZ", "Europe/Berlin");
        ::tzset();
    }

private:
    // Members are destroyed in reverse order, so this one has to stay declared before
    // environment_: its destructor then runs last and reads the restored TZ. Swapped, later tests
    // in the process would keep Berlin's zone.
    struct ReadTimeZoneAgain {
        ReadTimeZoneAgain() = default;
        ReadTimeZoneAgain(const ReadTimeZoneAgain&) = delete;
        ReadTimeZoneAgain& operator=(const ReadTimeZoneAgain&) = delete;
        ~ReadTimeZoneAgain() { ::tzset(); }
    } readAgain_; // after the environment is restored
    test::ScopedEnvironment environment_;
};

std::optional<BackupPreferences> decoded(std::string_view text)
{
    try {
        return json::decode<BackupPreferences>(text);
    } catch (const json::Error&) {
        return std::nullopt;
    }
}

constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();

using Calendar = InBerlin;

TEST_F(Calendar, DaysWeeksAndMonthsKeepTheClockTimeHoursCountElapsedTime)
{
    struct Case {
        const char* what = "";
        Date base;
        CalendarUnit unit = CalendarUnit::hours;
        std::int64_t count = 0;
        Date expected;
    };
    // Berlin is one hour ahead of UTC in winter and two in summer. 29 March 11:00 UTC is 12:00
    // there, and 12:00 the next day is 10:00 UTC. 29 March 1:30 UTC is 2:30; that time does not
    // exist on the 30th, so it becomes 3:30 summer time, 1:30 UTC. On 26 October 2:30 comes twice,
    // and the first, still in summer time, is 0:30 UTC.
    const Case cases[] = {
        {"a month from the 31st ends on the last of February", utc(2025, 1, 31, 9), CalendarUnit::months, 1,
         utc(2025, 2, 28, 9)},
        {"and in a leap year on the 29th", utc(2024, 1, 31, 9), CalendarUnit::months, 1, utc(2024, 2, 29, 9)},
        {"months across the year's end", utc(2025, 11, 30, 9), CalendarUnit::months, 3, utc(2026, 2, 28, 9)},
        {"a day into summer time is 23 hours", utc(2025, 3, 29, 11), CalendarUnit::days, 1, utc(2025, 3, 30, 10)},
        {"a day out of summer time is 25 hours", utc(2025, 10, 25, 10), CalendarUnit::days, 1, utc(2025, 10, 26, 11)},
        {"a clock time that summer time skips moves on by the hour", utc(2025, 3, 29, 1, 30), CalendarUnit::days, 1,
         utc(2025, 3, 30, 1, 30)},
        {"the hour that repeats is met the first time", utc(2025, 10, 25, 0, 30), CalendarUnit::days, 1,
         utc(2025, 10, 26, 0, 30)},
        {"two weeks are fourteen days of clock time", utc(2025, 3, 20, 11), CalendarUnit::weeks, 2,
         utc(2025, 4, 3, 10)},
        {"an hour across the change is an hour", utc(2025, 3, 30, 0, 30), CalendarUnit::hours, 1,
         utc(2025, 3, 30, 1, 30)},
        {"the month's end of a day", utc(2025, 4, 30, 20), CalendarUnit::days, 1, utc(2025, 5, 1, 20)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(advanced(c.base, c.unit, c.count), c.expected) << c.what;

    // Fractions of a second survive the trip through calendar fields. 0.25 is exact in binary, so
    // equality can be asked for.
    const Date withFraction = utc(2025, 1, 31, 9).plusSeconds(0.25);
    EXPECT_EQ(advanced(withFraction, CalendarUnit::days, 1), utc(2025, 2, 1, 9).plusSeconds(0.25));
}

TEST_F(Calendar, CountsThatOverflowOrReachPastTheCalendarGiveTheDistantFuture)
{
    const Date base = utc(2025, 6, 1, 12);
    for (const auto unit : {CalendarUnit::hours, CalendarUnit::days, CalendarUnit::weeks, CalendarUnit::months}) {
        // The divided counts fit in 64 bits until they are turned into days or seconds: (most / 7
        // + 1) weeks times 7 is past the limit, as is (most / 3600 + 1) hours times 3600. Three
        // billion hours overflow nothing but lie about 342,000 years ahead, beyond the calendar.
        for (const std::int64_t count : {most, most / 7 + 1, most / 3600 + 1, std::int64_t{3'000'000'000}})
            EXPECT_EQ(advanced(base, unit, count), Date::distantFuture()) << static_cast<int>(unit) << " " << count;
    }
    EXPECT_EQ(advanced(Date::distantFuture(), CalendarUnit::days, 1), Date::distantFuture());
    EXPECT_EQ(advanced(Date{std::numeric_limits<double>::infinity()}, CalendarUnit::months, 1), Date::distantFuture());
    // NaN compares false with every number, so a range check written as "too large" would let it
    // through.
    EXPECT_EQ(advanced(Date{std::numeric_limits<double>::quiet_NaN()}, CalendarUnit::hours, 1), Date::distantFuture());
    EXPECT_EQ(advanced(Date::distantPast(), CalendarUnit::hours, 2), Date::distantPast().plusSeconds(7200));
}

TEST_F(Calendar, ThePlansFallDueOnTheInjectedClockAcrossSummerTimeAndAMonthsEnd)
{
    test::ManualClock clock;
    const auto wall = [&] { return Date::fromWallTime(clock.wallTime()); };

    // Switched on at 12:00 the day before summer time begins: due at 12:00 the next day, 23 hours on.
    clock.setWallTime(std::chrono::sys_seconds(std::chrono::seconds(978'307'200 + 764'938'800)));
    BackupPreferences shared{.folder = "/backups", .enabled = true, .intervalUnit = "days"};
    // The field holds the count for whatever intervalUnit names, here one day and not one hour.
    shared.hours = 1;
    shared.enabledAt = wall();
    clock.advance(std::chrono::hours(23) - std::chrono::seconds(1));
    EXPECT_FALSE(shared.isDue(wall()));
    clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(shared.isDue(wall()));

    // A monthly plan switched on on the 31st of January falls due on the 28th of February.
    clock.setWallTime(std::chrono::sys_seconds(std::chrono::seconds(978'307'200 + 760'006'800)));
    IndividualBackupPlan plan{.enabled = true, .interval = 1, .unit = "months", .enabledAt = wall()};
    clock.advance(std::chrono::days(28) - std::chrono::seconds(1));
    EXPECT_LT(wall(), plan.nextBackupDate());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(wall(), plan.nextBackupDate());

    // After the first automatic backup the next one counts from it.
    plan.lastBackup = wall();
    // The base is now 28 February, so the next date is the 28th of March: the original 31st is not
    // remembered.
    EXPECT_EQ(plan.nextBackupDate(), utc(2025, 3, 28, 9));
}

TEST(BackupSchedule, UnitsCountsAndWhatMakesTheSharedPlanDue)
{
    // No zone is set for this test, so its days, weeks and months rely on no clock change between
    // 1 June and 1 July.
    const Date base = utc(2025, 6, 1, 12);
    struct Case {
        const char* unit = "";
        std::int64_t count = 0;
        Date expected;
    };
    // Units match by exact case and an unknown one counts as hours: "Days" with 2 gives 14:00 the
    // same day. A count below 1 is raised to 1, which makes both 0 and -5 one hour, 13:00.
    const Case cases[] = {
        {"days", 2, utc(2025, 6, 3, 12)},    {"Days", 2, utc(2025, 6, 1, 14)},  {"hours", 0, utc(2025, 6, 1, 13)},
        {"weekly", -5, utc(2025, 6, 1, 13)}, {"weeks", 1, utc(2025, 6, 8, 12)}, {"months", 1, utc(2025, 7, 1, 12)},
    };
    for (const auto& c : cases) {
        IndividualBackupPlan plan{.interval = c.count, .unit = c.unit, .enabledAt = base};
        EXPECT_EQ(plan.nextBackupDate(), c.expected) << c.unit << " " << c.count;
        BackupPreferences shared{.hours = c.count, .intervalUnit = c.unit, .enabledAt = base};
        EXPECT_EQ(shared.nextBackupDate(), c.expected) << c.unit << " " << c.count;
    }
    BackupPreferences shared{.folder = "/backups", .enabled = true, .enabledAt = base};
    EXPECT_EQ(shared.nextBackupDate(), utc(2025, 6, 2, 12)) << "no unit: hours";
    EXPECT_TRUE(shared.isDue(utc(2025, 6, 2, 12)));
    EXPECT_FALSE(shared.isDue(utc(2025, 6, 2, 11, 59)));
    shared.lastAutomatic = utc(2025, 6, 10, 0);
    EXPECT_FALSE(shared.isDue(utc(2025, 6, 10, 23)));
    EXPECT_TRUE(shared.isDue(utc(2025, 6, 11, 0)));
    shared.hours = most;
    EXPECT_FALSE(shared.isDue(utc(2999, 1, 1, 0))) << "an interval that overflows never falls due";
    // The count must be valid again, or the overflow would hide what an empty folder does.
    // Likewise the folder is put back before enabled is cleared, so each refusal has one cause.
    shared.hours = 24;
    shared.folder = "";
    EXPECT_FALSE(shared.isDue(Date::distantFuture()));
    shared.folder = "/backups";
    shared.enabled = false;
    EXPECT_FALSE(shared.isDue(Date::distantFuture()));
}

TEST(BackupPreferencesFile, RejectsTheWholeFileForAnyWrongKeyTypeOrValue)
{
    const std::string plan =
        R"({"kind":"volume","reference":"data","name":"data","folder":"","enabled":false,"interval":24,)"
        R"("unit":"hours","enabledAt":10})";
    const auto file = [](const std::string& extra) {
        return R"({"folder":"","enabled":true,"hours":24,"keep":7,"enabledAt":0.5)" + extra + "}";
    };
    EXPECT_TRUE(decoded(file("")));
    EXPECT_TRUE(decoded(file(R"(,"addedLater":[1,2])"))) << "unknown keys are ignored";
    EXPECT_TRUE(decoded(file(R"(,"individualPlans":{"volume:data":)" + plan + "}")));
    // Each text has one fault, such as a missing keep, an unknown resource, a date as text, a
    // number beyond double or a fraction. replace(9, 6) hits the word volume in the plan's kind,
    // and substr drops the plan's closing brace to append a key. keep and hours stand twice in
    // their texts, first with a good value, which does not save the file.
    const std::string rejected[] = {
        R"({"folder":"","enabled":true,"hours":24,"enabledAt":0})",
        file(R"(,"keep":"7")"),
        file(R"(,"sharedResources":["volumes","secrets"])"),
        file(R"(,"individualPlans":{"x":)" + std::string(plan).replace(9, 6, "socket") + "}"),
        file(R"(,"individualPlans":{"x":)" + plan.substr(0, plan.size() - 1) + R"(,"retentionID":"not-a-uuid"}})"),
        file(R"(,"lastAutomatic":"2025-01-01")"),
        file(R"(,"hours":1e400)"),
        R"({"folder":"","enabled":true,"hours":1.5,"keep":7,"enabledAt":0})",
    };
    for (const auto& text : rejected)
        EXPECT_FALSE(decoded(text)) << text;
}

TEST(BackupPreferencesFile, WritesWhatItReadsWithUpperCaseIdentifiersAndNoAbsentKeys)
{
    const Uuid id = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").value_or(Uuid{});
    BackupPreferences preferences{.folder = "/backups/vm",
                                  .enabled = true,
                                  .sharedPlan = false,
                                  .sharedResources =
                                      std::set{SharedBackupResource::volumes, SharedBackupResource::networks},
                                  .lastAutomatic = Date{760'000'000.125},
                                  .enabledAt = Date{-5.5}};
    // The optional map must exist before the two plans are put in; dereferencing an empty optional
    // is undefined.
    preferences.individualPlans.emplace();
    (*preferences.individualPlans)["container:abc"] = {.reference = "abc", .name = "web", .retentionID = id};
    (*preferences.individualPlans)["volume:data"] = {
        .kind = IndividualBackupTarget::Kind::volume, .reference = "data", .retentionID = std::nullopt, .keep = 3};

    const std::string text = json::write(preferences.toJson());
    EXPECT_NE(text.find(R"("retentionID":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("folder":"\/backups\/vm")"), std::string::npos) << text;
    for (const char* absent : {"volumesOnly", "intervalUnit", "sharedFullBackup", "lastBackup"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    EXPECT_EQ(json::decode<BackupPreferences>(text), preferences);
}

TEST(BackupPreferencesFile, TheSharedPlansModeKindAndResourcesFollowTheOlderSettingsToo)
{
    using enum SharedBackupResource;
    const std::set<SharedBackupResource> all{containers, images, volumes, networks};
    struct Case {
        std::optional<bool> sharedPlan;
        bool enabled;
        std::optional<bool> volumesOnly;
        std::optional<bool> sharedFullBackup;
        std::optional<std::set<SharedBackupResource>> resources;
        bool mode;
        bool full;
        std::set<SharedBackupResource> effective;
        const char* kind;
    };
    // sharedPlan wins when present, otherwise enabled decides the mode. sharedFullBackup likewise
    // overrules volumesOnly, also for the resources: volumesOnly alone gives volumes, but with
    // sharedFullBackup false the fallback is all four. A chosen set is taken as it is, even an
    // empty one, and the kind is "volumes" only when volumes are the whole set.
    const Case cases[] = {
        {std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, true, true, all, "resources"},
        {std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, false, true, all, "resources"},
        {true, false, std::nullopt, std::nullopt, std::nullopt, true, true, all, "resources"},
        {false, true, true, std::nullopt, std::nullopt, false, false, {volumes}, "volumes"},
        {std::nullopt, true, true, true, std::nullopt, true, true, all, "resources"},
        {std::nullopt, true, true, false, std::nullopt, true, false, all, "resources"},
        {std::nullopt, true, false, false, std::set{volumes}, true, false, {volumes}, "volumes"},
        {std::nullopt, true, std::nullopt, false, std::set<SharedBackupResource>{}, true, false, {}, "resources"},
    };
    for (const auto& c : cases) {
        const BackupPreferences preferences{.enabled = c.enabled,
                                            .sharedPlan = c.sharedPlan,
                                            .volumesOnly = c.volumesOnly,
                                            .sharedFullBackup = c.sharedFullBackup,
                                            .sharedResources = c.resources};
        EXPECT_EQ(preferences.sharedPlanMode(), c.mode);
        EXPECT_EQ(preferences.makesFullBackups(), c.full);
        EXPECT_EQ(preferences.effectiveResources(), c.effective);
        EXPECT_EQ(preferences.resourceBackupKind(), c.kind);
    }
    EXPECT_EQ(BackupPreferences{.keep = -3}.versionsToKeep(), 1);
}

TEST(IndividualBackupPlans, KeysRetentionKeysAndDefaults)
{
    const IndividualBackupTarget target{.kind = IndividualBackupTarget::Kind::volume, .reference = "data", .name = "d"};
    EXPECT_EQ(target.id(), "volume:data");
    auto plan = IndividualBackupPlan::forTarget(target, Date{42});
    EXPECT_EQ(plan.key(), "volume:data");
    EXPECT_EQ(plan.enabledAt, Date{42});
    EXPECT_EQ(plan.interval, 24);
    EXPECT_EQ(plan.unit, "hours");
    EXPECT_FALSE(plan.enabled);
    EXPECT_TRUE(plan.retentionID);
    EXPECT_EQ(plan.retentionKey(), plan.retentionID.value_or(Uuid{}).lowerText());
    EXPECT_NE(plan.retentionID, IndividualBackupPlan::forTarget(target, Date{42}).retentionID);

    plan.retentionID.reset();
    plan.keep.reset();
    // Without an identifier the key is a fixed text instead of a random one, and the literal pins
    // how it is derived.
    EXPECT_EQ(plan.retentionKey(), "5ed5c21780cc80f59e4fad4afec2c4a7fef242096200352228a15dd424d807de");
    EXPECT_EQ(plan.versionsToKeep(), 7);
    const auto stored = json::decode<IndividualBackupPlan>(json::write(plan.toJson()));
    // forTarget() would have supplied one here; a missing identifier has to survive storage as
    // missing.
    EXPECT_FALSE(stored.retentionID) << "decoding invents no series";
}

} // namespace
} // namespace qb
