// The schedule: when downloads start and pause by themselves and when the speed is capped, on
// the chosen days, driven by a clock the test sets; and how its settings are kept.

#include "core/downloads/download_schedule.h"
#include "support/engine_env.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace kvt;
using namespace kvt::test;

namespace {

// Wednesday, 16 December 2026.
const QDate wednesday(2026, 12, 16);

// Builds a local date and time dayOffset days after Wednesday 16 December 2026, so on(1, 1, 0) is
// Thursday at 01:00 and on(5, 1, 0) is the following Monday at 01:00.
QDateTime on(int dayOffset, int hour, int minute, int second = 0) {
    return QDateTime(wednesday.addDays(dayOffset), QTime(hour, minute, second));
}

// One bit per weekday, with Monday in bit 0, so Wednesday is 1 << 2; the rows combine these bits
// into ScheduleRules::days.
constexpr int monday = 1 << 0;
constexpr int tuesday = 1 << 1;
constexpr int wednesdayBit = 1 << 2;

// Minutes count from midnight, so 23 * 60 is 23:00. A negative start or pause leaves that member
// as ScheduleRules has it by default. A non-negative limitFrom switches the cap on at a fixed 512
// KiB per second, with limitTo as its end.
ScheduleRules rules(int start, int pause, int days, int limitFrom = -1, int limitTo = -1) {
    ScheduleRules r;
    if (start >= 0)
        r.startMinute = start;
    if (pause >= 0)
        r.pauseMinute = pause;
    r.days = days;
    if (limitFrom >= 0) {
        r.limitEnabled = true;
        r.limitFrom = limitFrom;
        r.limitTo = limitTo;
        r.limitBytesPerSecond = 512 * 1024;
    }
    return r;
}

} // namespace

// Registers ScheduleRules so it can serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(ScheduleRules)

class TstSchedule : public QObject {
    Q_OBJECT

private slots:
    void nextChange_data();
    void nextChange();
    void limitHolds_data();
    void limitHolds();
    void startsAndPausesAtTheirTimes();
    void timesPastWhenSetDoNotAct();
    void capHoldsBetweenTimesUnderTheChosenOne();
    void settingsKeepTimesAsText_data();
    void settingsKeepTimesAsText();
};

// Each row gives the rules, the clock's time, the next change expected and its kind; the clock
// reads Wednesday 10:00 unless a row says otherwise.
void TstSchedule::nextChange_data() {
    QTest::addColumn<ScheduleRules>("schedule");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("expected"); // invalid: nothing scheduled
    QTest::addColumn<int>("kind");
    const int everyDay = SettingsStore::everyDay;
    const int start = int(ScheduleRules::Kind::Start);
    const int pause = int(ScheduleRules::Kind::Pause);
    const int limitOff = int(ScheduleRules::Kind::LimitOff);

    QTest::newRow("pause later today")
        << rules(-1, 23 * 60, everyDay) << on(0, 10, 0) << on(0, 23, 0) << pause;
    // The 01:00 start has already passed at 10:00, so the next one is Thursday's.
    QTest::newRow("start tomorrow once today's time has passed")
        << rules(60, -1, everyDay) << on(0, 10, 0) << on(1, 1, 0) << start;
    QTest::newRow("the earlier of start and pause")
        << rules(20 * 60, 18 * 60, everyDay) << on(0, 10, 0) << on(0, 18, 0) << pause;
    // With only Monday chosen, Thursday to Sunday are passed over, so from Wednesday 10:00 the
    // start comes five days on.
    QTest::newRow("days not chosen are skipped")
        << rules(60, -1, monday) << on(0, 10, 0) << on(5, 1, 0) << start;
    // A change must fall strictly after now, so a pause at exactly 10:00 is tomorrow's.
    QTest::newRow("a time that is now is not next")
        << rules(-1, 10 * 60, everyDay) << on(0, 10, 0) << on(1, 10, 0) << pause;
    QTest::newRow("a cap past midnight ends the next morning")
        << rules(-1, -1, everyDay, 22 * 60, 6 * 60) << on(0, 23, 0) << on(1, 6, 0) << limitOff;
    // Tuesday's 22:00 to 06:00 cap runs on into Wednesday, so its end at 06:00 counts although
    // Wednesday's bit is not set.
    QTest::newRow("yesterday's cap past midnight ends today, though today is not chosen")
        << rules(-1, -1, tuesday, 22 * 60, 6 * 60) << on(0, 3, 0) << on(0, 6, 0) << limitOff;
    QTest::newRow("nothing switched on")
        << rules(-1, -1, everyDay) << on(0, 10, 0) << QDateTime() << 0;
    QTest::newRow("no day chosen") << rules(60, 120, 0) << on(0, 10, 0) << QDateTime() << 0;
}

void TstSchedule::nextChange() {
    QFETCH(ScheduleRules, schedule);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, expected);
    QFETCH(int, kind);
    const auto next = schedule.nextChange(now);
    // A row with an invalid expected time requires no change at all, so the kind column is read
    // only when a change exists.
    QCOMPARE(next.has_value(), expected.isValid());
    if (next) {
        QCOMPARE(next->at, expected);
        QCOMPARE(int(next->kind), kind);
    }
}

void TstSchedule::limitHolds_data() {
    QTest::addColumn<ScheduleRules>("schedule");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("holds");
    const int everyDay = SettingsStore::everyDay;
    QTest::newRow("inside a daytime span")
        << rules(-1, -1, everyDay, 9 * 60, 17 * 60) << on(0, 12, 0) << true;
    // The span is half-open: its first minute counts and its end minute does not.
    QTest::newRow("at its first minute")
        << rules(-1, -1, everyDay, 9 * 60, 17 * 60) << on(0, 9, 0) << true;
    QTest::newRow("at its end") << rules(-1, -1, everyDay, 9 * 60, 17 * 60) << on(0, 17, 0)
                                << false;
    QTest::newRow("after midnight in a span from the evening before")
        << rules(-1, -1, tuesday, 22 * 60, 6 * 60) << on(0, 3, 0) << true;
    // At 03:00 on Wednesday the only cap is the one that starts on Wednesday evening, so nothing
    // holds yet.
    QTest::newRow("after midnight when the evening before was not chosen")
        << rules(-1, -1, wednesdayBit, 22 * 60, 6 * 60) << on(0, 3, 0) << false;
    QTest::newRow("a day not chosen")
        << rules(-1, -1, monday, 9 * 60, 17 * 60) << on(0, 12, 0) << false;
    // A span whose start equals its end covers nothing, not a whole day.
    QTest::newRow("equal times are no span")
        << rules(-1, -1, everyDay, 9 * 60, 9 * 60) << on(0, 9, 0) << false;
}

void TstSchedule::limitHolds() {
    QFETCH(ScheduleRules, schedule);
    QFETCH(QDateTime, now);
    QFETCH(bool, holds);
    QCOMPARE(schedule.limitHolds(now), holds);
}

// Drives a real download through the schedule, using a clock that the test moves by hand.
void TstSchedule::startsAndPausesAtTheirTimes() {
    TestHttpServer server;
    QVERIFY(server.listen());
    // 4 MiB sent in 16 KiB chunks, 20 ms apart, takes over five seconds (256 chunks), so the
    // download is still running when the 07:00 pause comes.
    TestHttpServer::Route slow = bodyRoute(QByteArray(4 << 20, 'x'));
    slow.chunkSize = 16 * 1024;
    slow.chunkDelayMs = 20;
    server.setRoute(QStringLiteral("/night.bin"), slow);
    EngineEnv env;
    QCoro::waitFor(env.settings->setScheduleStartEnabled(true));
    QCoro::waitFor(env.settings->setScheduleStartMinute(60));
    QCoro::waitFor(env.settings->setSchedulePauseEnabled(true));
    QCoro::waitFor(env.settings->setSchedulePauseMinute(7 * 60));

    DownloadItem* item = env.manager->add(server.url(QStringLiteral("/night.bin")).toString());
    env.manager->pause(item);
    QTRY_COMPARE(item->status(), Status::Paused);

    QDateTime now = on(0, 0, 59, 30);
    // The clock reads now by reference, so each change to now is what the next check() sees.
    DownloadSchedule schedule(env.manager.get(), env.settings.get(), [&now] { return now; });
    schedule.check();
    QCOMPARE(item->status(), Status::Paused);
    QCOMPARE(schedule.nextChangeText(), QStringLiteral("Downloads start at 01:00"));
    // The timer is set for the change itself.
    QVERIFY(schedule.nextCheckIn());
    // From 00:59:30 the 01:00 start is 30 seconds away; the lower bound leaves room for the time
    // the test itself takes.
    QVERIFY(*schedule.nextCheckIn() <= std::chrono::seconds(30));
    QVERIFY(*schedule.nextCheckIn() > std::chrono::seconds(25));

    // One second past the start time, so check() acts on a time that has only just passed.
    now = on(0, 1, 0, 1);
    schedule.check();
    QTRY_COMPARE(item->status(), Status::Downloading);
    QCOMPARE(schedule.nextChangeText(), QStringLiteral("Downloads pause at 07:00"));

    now = on(0, 7, 0, 0);
    schedule.check();
    QTRY_COMPARE(item->status(), Status::Paused);
    // Once today's 07:00 pause has happened, the next change is Thursday's start.
    QCOMPARE(schedule.nextChangeText(), QStringLiteral("Downloads start at 01:00 tomorrow"));
}

void TstSchedule::timesPastWhenSetDoNotAct() {
    TestHttpServer server;
    QVERIFY(server.listen());
    server.setRoute(QStringLiteral("/a.bin"), bodyRoute(QByteArray(1024, 'a')));
    EngineEnv env;
    DownloadItem* item = env.manager->add(server.url(QStringLiteral("/a.bin")).toString());
    env.manager->pause(item);
    QTRY_COMPARE(item->status(), Status::Paused);

    // A check at 08:00 with nothing switched on comes first, so the 01:00 start set afterwards
    // already lies behind this clock.
    QDateTime now = on(0, 8, 0);
    DownloadSchedule schedule(env.manager.get(), env.settings.get(), [&now] { return now; });
    schedule.check();
    // Set going at 08:00 with a start at 01:00: that start is tomorrow's.
    QCoro::waitFor(env.settings->setScheduleStartEnabled(true));
    QCoro::waitFor(env.settings->setScheduleStartMinute(60));
    now = on(0, 8, 1);
    schedule.check();
    QCOMPARE(item->status(), Status::Paused);
    // The next change is Thursday's 01:00 start.
    QCOMPARE(schedule.nextChange()->at, on(1, 1, 0));
    // A clock that jumps over the time (a computer waking) acts on it.
    now = on(1, 2, 0);
    schedule.check();
    // At Thursday 02:00 the 01:00 start lies between this check and the one before, so the paused
    // 1 KiB download starts and runs to completion.
    QTRY_COMPARE(item->status(), Status::Completed);
}

// While the schedule's span holds, the manager's limit is the lower of the user's own cap and the
// schedule's cap.
void TstSchedule::capHoldsBetweenTimesUnderTheChosenOne() {
    EngineEnv env;
    QCoro::waitFor(env.settings->setScheduleLimitEnabled(true));
    QCoro::waitFor(env.settings->setScheduleLimitFromMinute(9 * 60));
    QCoro::waitFor(env.settings->setScheduleLimitToMinute(17 * 60));
    QCoro::waitFor(env.settings->setScheduleLimit(512 * 1024));

    QDateTime now = on(0, 8, 59);
    DownloadSchedule schedule(env.manager.get(), env.settings.get(), [&now] { return now; });
    schedule.check();
    // Before 09:00 the manager reports 0, since the user has set no cap of their own and the span
    // has not begun.
    QCOMPARE(env.manager->downloadLimitBytesPerSecond(), 0);
    QVERIFY(!schedule.limitActive());

    now = on(0, 9, 0);
    schedule.check();
    QVERIFY(schedule.limitActive());
    QCOMPARE(env.manager->downloadLimitBytesPerSecond(), 512 * 1024);
    // A lower cap of the user's own still holds; a higher one does not lift the schedule's.
    QCoro::waitFor(env.settings->setDownloadLimit(256 * 1024));
    // 256 KiB is below the schedule's 512 KiB, so it applies; 4 MiB is above it, so 512 KiB stays
    // in force.
    QCOMPARE(env.manager->downloadLimitBytesPerSecond(), 256 * 1024);
    QCoro::waitFor(env.settings->setDownloadLimit(4 * 1024 * 1024));
    QCOMPARE(env.manager->downloadLimitBytesPerSecond(), 512 * 1024);

    // At 17:00, the span's end, the schedule's cap lifts and the user's own 4 MiB applies again.
    now = on(0, 17, 0);
    schedule.check();
    QVERIFY(!schedule.limitActive());
    QCOMPARE(env.manager->downloadLimitBytesPerSecond(), 4 * 1024 * 1024);
    // The user's own cap was never touched.
    QCOMPARE(env.settings->downloadLimitBytesPerSecond(), 4 * 1024 * 1024);
}

// Each row stores raw text under schedule_start_time, paired with the minute the store should load
// from it. 60 (01:00) is the default that stays when the text is not a time of day.
void TstSchedule::settingsKeepTimesAsText_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("minute");
    QTest::newRow("a time") << QStringLiteral("07:30") << 7 * 60 + 30;
    QTest::newRow("one digit of hours") << QStringLiteral("7:05") << 7 * 60 + 5;
    // 24:00 is not accepted as a time of day, so the default stays.
    QTest::newRow("past the day keeps the default") << QStringLiteral("24:00") << 60;
    QTest::newRow("not a time keeps the default") << QStringLiteral("soon") << 60;
}

void TstSchedule::settingsKeepTimesAsText() {
    QFETCH(QString, stored);
    QFETCH(int, minute);
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("KVT.ini"));
    {
        QSettings file(ini, QSettings::IniFormat);
        file.setValue(QStringLiteral("schedule_start_time"), stored);
    }
    // The store reads the same file the test has just written.
    SettingsStore store{PreferenceLocation(ini)};
    QCoro::waitFor(store.load());
    QCOMPARE(store.scheduleStartMinute(), minute);

    // Written back as "HH:mm".
    QCoro::waitFor(store.setScheduleStartMinute(23 * 60 + 5));
    // A fresh QSettings reads the file as the store left it, and 23 * 60 + 5 minutes is written as
    // 23:05.
    QSettings file(ini, QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("schedule_start_time")).toString(), QStringLiteral("23:05"));
}

QTEST_GUILESS_MAIN(TstSchedule)
#include "tst_schedule.moc"
