// The real kvt killed with SIGKILL at random moments while links arrive through its bridge and
// downloads start, finish and fail. Throughout, the test reads the preference file as often as
// it can and the saved list beside it, and checks, on every read:
// - both are whole: the preferences and the saved list parse (a reader never sees half a
//   file), and a changed list is a new file (written beside and renamed over, not rewritten in
//   place: the previous version, held open, still reads as it was);
// - no download that any earlier read showed has gone missing, across kills and restarts;
// - after a kill, every download saved as completed has its whole file.
// Rounds: KVT_CRASH_ROUNDS (3 by default); KVT_CRASH_SEED repeats a run's random choices.

#include "kvt_process.h"
#include "support/loopback.h"
#include "support/test_http_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

using kvt::test::freeLoopbackPort;
using kvt::test::KvtSandbox;
using kvt::test::startKvt;
using kvt::test::TestHttpServer;

namespace {

constexpr int kStartMs = 120000;

struct Observation {
    bool readable = false; // preferences and saved list parse
    QByteArray bytes;      // the saved list's file
    // Kept open: should the file be replaced, this still reads the version observed.
    std::shared_ptr<QFile> file;
    QJsonArray list;
    QString problem;
};

Observation observe(const QString& preferences, const QString& listFile, const QString& scratch) {
    Observation seen;
    // Parsed from a copy, so no cached view of the real file is involved.
    QFile::remove(scratch);
    if (QFile::exists(preferences) && !QFile::copy(preferences, scratch)) {
        seen.problem = QStringLiteral("cannot copy the preference file");
        return seen;
    }
    {
        QSettings settings(scratch, QSettings::IniFormat);
        if (settings.status() != QSettings::NoError) {
            seen.problem = QStringLiteral("preferences do not parse");
            return seen;
        }
        if (QFile::exists(preferences) && !settings.contains(QStringLiteral("extension_port"))) {
            seen.problem = QStringLiteral("preferences lost the bridge port");
            return seen;
        }
    }
    seen.file = std::make_shared<QFile>(listFile);
    if (seen.file->open(QIODevice::ReadOnly)) {
        seen.bytes = seen.file->readAll();
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(seen.bytes, &error);
        if (error.error != QJsonParseError::NoError || !document.isArray()) {
            seen.problem = QStringLiteral("saved list does not parse: ") + error.errorString();
            return seen;
        }
        seen.list = document.array();
    } else {
        seen.file.reset(); // no list saved yet
    }
    seen.readable = true;
    return seen;
}

} // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void killedAtRandomMomentsLosesNothingSaved();

private:
    // Reads the preferences and the saved list and checks them against everything read before.
    void check(const QString& when);
    void checkCompletedFiles();
    void addLink(const QUrl& link);
    Observation observeNow() const {
        return observe(m_sandbox->preferenceFile(), m_sandbox->listFile(),
                       m_sandbox->path("scratch.conf"));
    }

    std::unique_ptr<KvtSandbox> m_sandbox;
    TestHttpServer m_files;
    QNetworkAccessManager m_network;
    quint16 m_bridgePort = 0;
    QHash<QString, qint64> m_sizes; // link -> body size
    QSet<QString> m_everSaved;      // links some read of the file showed
    QByteArray m_lastBytes;
    std::shared_ptr<QFile> m_lastFile;
    int m_reads = 0;
    int m_changes = 0;
    int m_replacements = 0;
};

void TestCrashSafety::initTestCase() {
    m_sandbox = std::make_unique<KvtSandbox>();
    QVERIFY(m_sandbox->isValid());
    QVERIFY(m_files.listen());
    m_bridgePort = freeLoopbackPort();
    QVERIFY(m_bridgePort != 0);
    QVERIFY(m_sandbox->writePreferences(m_bridgePort));
}

void TestCrashSafety::check(const QString& when) {
    const Observation seen = observeNow();
    ++m_reads;
    QVERIFY2(seen.readable, qPrintable(when + ": " + seen.problem));
    if (m_lastFile && seen.bytes != m_lastBytes) {
        ++m_changes;
        // Written in place, the file held open since the last read would show the change.
        m_lastFile->seek(0);
        if (m_lastFile->readAll() != m_lastBytes)
            QFAIL(qPrintable(when + ": the saved list was rewritten in place"));
        ++m_replacements;
    }
    m_lastBytes = seen.bytes;
    m_lastFile = seen.file;
    QSet<QString> links;
    for (const QJsonValue& entry : seen.list)
        links.insert(entry.toObject().value(QStringLiteral("url")).toString());
    for (const QString& link : std::as_const(m_everSaved))
        QVERIFY2(links.contains(link), qPrintable(when + ": the saved list lost " + link));
    m_everSaved.unite(links);
}

void TestCrashSafety::checkCompletedFiles() {
    const Observation seen = observeNow();
    QVERIFY(seen.readable);
    for (const QJsonValue& value : seen.list) {
        const QJsonObject entry = value.toObject();
        if (entry.value(QStringLiteral("status")).toString() != QLatin1String("completed"))
            continue;
        const QString link = entry.value(QStringLiteral("url")).toString();
        const QString savedPath = entry.value(QStringLiteral("savedPath")).toString();
        QVERIFY2(m_sizes.contains(link), qPrintable(link));
        QVERIFY2(QFileInfo(savedPath).size() == m_sizes.value(link),
                 qPrintable(link + " saved as completed, but its file " + savedPath + " holds " +
                            QString::number(QFileInfo(savedPath).size()) + " bytes"));
    }
}

void TestCrashSafety::addLink(const QUrl& link) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/add").arg(m_bridgePort)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    QNetworkReply* reply = m_network.post(
        request, QJsonDocument(QJsonObject{{QStringLiteral("url"), link.toString()}}).toJson());
    // The answer does not matter: kvt may be killed before it gives one.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
}

void TestCrashSafety::killedAtRandomMomentsLosesNothingSaved() {
    const int rounds = qEnvironmentVariableIntValue("KVT_CRASH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("KVT_CRASH_ROUNDS")
                           : 3;
    const quint32 seed = qEnvironmentVariableIsSet("KVT_CRASH_SEED")
                             ? quint32(qEnvironmentVariableIntValue("KVT_CRASH_SEED"))
                             : QRandomGenerator::global()->generate();
    qInfo() << "rounds" << rounds << "seed" << seed;
    QRandomGenerator random(seed);
    check(QStringLiteral("before the first start"));

    kvt::test::KvtProcesses processes;
    int killedWhileDownloading = 0;
    for (int round = 0; round < rounds; ++round) {
        const QString when = QStringLiteral("round %1").arg(round);
        // Links of every kind: finishing at once, trickling, failing.
        QList<QUrl> links;
        for (int i = 0; i < 6; ++i) {
            const QString path = QStringLiteral("/r%1/file-%2.bin").arg(round).arg(i);
            TestHttpServer::Route route;
            switch (i % 3) {
            case 0:
                route.body = TestHttpServer::makeBody(64 * 1024 + i, quint32(round * 10 + i));
                break;
            case 1:
                route.body = TestHttpServer::makeBody(2 * 1024 * 1024, quint32(round * 10 + i));
                route.chunkSize = 64 * 1024;
                route.chunkDelayMs = 20;
                break;
            case 2:
                route.status = 404;
                route.body = "gone";
                break;
            }
            m_files.setRoute(path, route);
            const QUrl link = m_files.url(path);
            m_sizes.insert(link.toString(), route.body.size());
            links.append(link);
        }

        QProcess* kvt = processes.add();
        startKvt(*kvt, *m_sandbox);
        QVERIFY(kvt->waitForStarted());
        // Until the bridge answers, kvt has restored its list; reads go on meanwhile.
        QElapsedTimer startUp;
        startUp.start();
        bool up = false;
        while (!up && startUp.elapsed() < kStartMs && kvt->state() == QProcess::Running) {
            check(when + " while starting");
            if (QTest::currentTestFailed())
                return;
            QNetworkReply* ping = m_network.get(QNetworkRequest(
                QUrl(QStringLiteral("http://127.0.0.1:%1/ping").arg(m_bridgePort))));
            (void)QTest::qWaitFor([ping] { return ping->isFinished(); }, 5000);
            up = ping->isFinished() && ping->error() == QNetworkReply::NoError;
            ping->abort();
            ping->deleteLater();
            if (!up)
                QTest::qWait(50);
        }
        QVERIFY2(up, qPrintable(when + ": the bridge never answered"));

        const int killAfterMs = 100 + int(random.bounded(2500));
        QElapsedTimer clock;
        clock.start();
        int added = 0;
        int nextAddMs = 0;
        while (clock.elapsed() < killAfterMs) {
            if (added < links.size() && clock.elapsed() >= nextAddMs) {
                addLink(links.at(added++));
                nextAddMs = int(clock.elapsed()) + int(random.bounded(300));
            }
            check(when + " while running");
            if (QTest::currentTestFailed())
                return;
            QTest::qWait(int(random.bounded(15)));
        }
        const Observation beforeKill = observeNow();
        for (const QJsonValue& entry : beforeKill.list)
            killedWhileDownloading += entry.toObject().value(QStringLiteral("status")).toString() ==
                                              QLatin1String("downloading")
                                          ? 1
                                          : 0;
        kvt->kill(); // SIGKILL
        QVERIFY(kvt->waitForFinished(30000));
        QCOMPARE(kvt->exitStatus(), QProcess::CrashExit);
        check(when + " after the kill");
        checkCompletedFiles();
        if (QTest::currentTestFailed())
            return;
        processes.endAll();
        if ((round + 1) % 10 == 0)
            qInfo().noquote() << QStringLiteral("%1 rounds done, %2 downloads saved so far")
                                     .arg(round + 1)
                                     .arg(m_everSaved.size());
    }

    // A last start: the list is read back and kept by kvt's first save after it.
    QProcess* kvt = processes.add();
    startKvt(*kvt, *m_sandbox);
    QVERIFY(kvt->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QNetworkReply* ping = m_network.get(QNetworkRequest(
                QUrl(QStringLiteral("http://127.0.0.1:%1/ping").arg(m_bridgePort))));
            (void)QTest::qWaitFor([ping] { return ping->isFinished(); }, 5000);
            const bool ok = ping->isFinished() && ping->error() == QNetworkReply::NoError;
            ping->abort();
            ping->deleteLater();
            return ok;
        }(),
        kStartMs);
    const QUrl last = m_files.url(QStringLiteral("/last.bin"));
    TestHttpServer::Route route;
    route.body = "last";
    m_files.setRoute(QStringLiteral("/last.bin"), route);
    m_sizes.insert(last.toString(), route.body.size());
    addLink(last);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            check(QStringLiteral("after the last start"));
            return m_everSaved.contains(last.toString());
        }(),
        60000);
    kvt->terminate();
    QVERIFY(kvt->waitForFinished(60000));
    check(QStringLiteral("at the end"));
    checkCompletedFiles();

    qInfo().noquote() << QStringLiteral("%1 rounds: %2 reads of the saved list, %3 changes "
                                        "seen, each a new file (%4 replacements); %5 downloads "
                                        "saved, none lost; %6 were running at a kill")
                             .arg(rounds)
                             .arg(m_reads)
                             .arg(m_changes)
                             .arg(m_replacements)
                             .arg(m_everSaved.size())
                             .arg(killedWhileDownloading);
    // The checks above saw the file change under them, so they did test something.
    QVERIFY(m_changes >= rounds);
    QVERIFY(m_everSaved.size() > rounds);
}

QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crash_safety.moc"
