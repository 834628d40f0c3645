// Who asked for a link, from the headers a browser adds to its request to the bridge: what
// starts at once (a program, the extension) and what waits for the user's Start (a web page, a
// link the browser opened from mail, chat, a document or a bookmark).
#include "core/network/http_request_reader.h"
#include "core/network/link_source.h"

#include <QTest>

using kvt::LinkSource;
using kvt::bridge::HttpRequestReader;

// Registers LinkSource::Kind with Qt's meta-type system, which QTest::addColumn and QFETCH need
// before they can carry the enum through a data row.
Q_DECLARE_METATYPE(LinkSource::Kind)

class TestLinkSource : public QObject {
    Q_OBJECT

private slots:
    void whoAsked_data();
    void whoAsked();
};

// Each row holds raw header lines, each ending in CRLF, that are pasted in after a fixed request
// line. It also holds the kind classify must report, the origin text it must keep, and whether the
// download waits for the user's Start. Kinds program and extension start at once; every other row
// waits.
void TestLinkSource::whoAsked_data() {
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<LinkSource::Kind>("kind");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("waits");

    using Kind = LinkSource::Kind;
    // With no browser header at all the asker is a program: empty origin, nothing to wait for.
    QTest::newRow("no headers: a program") << QByteArray() << Kind::program << QString() << false;
    // An Origin with an extension scheme wins over Sec-Fetch-Site none, which on its own would
    // make an opened link.
    QTest::newRow("extension origin")
        << QByteArray("Origin: chrome-extension://abcdefghijklmnop\r\n"
                      "Sec-Fetch-Site: none\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n")
        << Kind::extension << "chrome-extension://abcdefghijklmnop" << false;
    QTest::newRow("firefox extension origin")
        << QByteArray("Origin: moz-extension://0f1e2d3c\r\n") << Kind::extension
        << "moz-extension://0f1e2d3c" << false;
    QTest::newRow("extension page as referrer")
        << QByteArray("Referer: chrome-extension://abc/popup.html\r\nSec-Fetch-Site: none\r\n")
        << Kind::extension << "chrome-extension://abc" << false;
    QTest::newRow("web origin, a page's script")
        << QByteArray("Origin: https://site.example\r\nSec-Fetch-Site: cross-site\r\n"
                      "Sec-Fetch-Mode: cors\r\n")
        << Kind::webPage << "https://site.example" << true;
    // A web Origin decides the kind even for a navigation to a document, which without it could
    // read as an opened link.
    QTest::newRow("web origin, a form sent to the bridge")
        << QByteArray("Origin: https://site.example\r\nSec-Fetch-Site: cross-site\r\n"
                      "Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: document\r\n")
        << Kind::webPage << "https://site.example" << true;
    // An Origin of "null" is kept as the text "null" and still counts as a web page.
    QTest::newRow("origin null") << QByteArray("Origin: null\r\n") << Kind::webPage << "null"
                                 << true;
    QTest::newRow("site cross-site, an image")
        << QByteArray("Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n"
                      "Sec-Fetch-Dest: image\r\nReferer: https://site.example/a/b?c=d\r\n")
        << Kind::webPage << "https://site.example" << true;
    // A same-site fetch with no referrer is a web page whose origin is the text "null", not an
    // empty string.
    QTest::newRow("site same-site, no referrer")
        << QByteArray("Sec-Fetch-Site: same-site\r\n") << Kind::webPage << "null" << true;
    QTest::newRow("site same-origin")
        << QByteArray("Sec-Fetch-Site: same-origin\r\nReferer: http://127.0.0.1:1/x\r\n")
        << Kind::webPage << "http://127.0.0.1:1" << true;
    QTest::newRow("site none alone")
        << QByteArray("Sec-Fetch-Site: none\r\n") << Kind::openedLink << QString() << true;
    QTest::newRow("site none, a link opened from mail")
        << QByteArray("Sec-Fetch-Site: none\r\nSec-Fetch-Mode: navigate\r\n"
                      "Sec-Fetch-Dest: document\r\nSec-Fetch-User: ?1\r\n")
        << Kind::openedLink << QString() << true;
    // The header name matches in any letter case, and the value is trimmed and compared in any
    // case, so "  NONE " reads as none.
    QTest::newRow("site none in other letters")
        << QByteArray("sec-fetch-site:  NONE \r\n") << Kind::openedLink << QString() << true;
    QTest::newRow("navigation from a page that names itself")
        << QByteArray("Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n"
                      "Sec-Fetch-Dest: document\r\nReferer: https://mail.example/inbox\r\n")
        << Kind::webPage << "https://mail.example" << true;
    // The same navigation as the row above, without a Referer, is an opened link with no origin,
    // not a web page.
    QTest::newRow("navigation from a page that hides itself")
        << QByteArray("Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n"
                      "Sec-Fetch-Dest: document\r\n")
        << Kind::openedLink << QString() << true;
    QTest::newRow("mode navigate alone")
        << QByteArray("Sec-Fetch-Mode: navigate\r\n") << Kind::openedLink << QString() << true;
    QTest::newRow("dest document alone")
        << QByteArray("Sec-Fetch-Dest: document\r\n") << Kind::openedLink << QString() << true;
    // A navigation into an iframe that carries a Referer is a page's frame: a web page, not an
    // opened link.
    QTest::newRow("a frame of a page")
        << QByteArray("Sec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: iframe\r\n"
                      "Referer: https://site.example/\r\n")
        << Kind::webPage << "https://site.example" << true;
    // Only a Referer, with no Sec-Fetch headers, is enough for a web page; a non-default port such
    // as 8443 is kept.
    QTest::newRow("referrer only, an older browser")
        << QByteArray("Referer: https://old.example:8443/list.html\r\n") << Kind::webPage
        << "https://old.example:8443" << true;
    // A Referer with no host, such as about:blank, still makes a web page, with origin "null".
    QTest::newRow("referrer that is no address")
        << QByteArray("Referer: about:blank\r\n") << Kind::webPage << "null" << true;
    // Headers that are present but empty count as absent, so the asker is again a program.
    QTest::newRow("blank headers: a program")
        << QByteArray("Origin: \r\nReferer: \r\nSec-Fetch-Site: \r\n") << Kind::program << QString()
        << false;
}

void TestLinkSource::whoAsked() {
    QFETCH(QByteArray, headers);
    QFETCH(LinkSource::Kind, kind);
    QFETCH(QString, origin);
    QFETCH(bool, waits);

    // Read as the bridge reads it, so a header the reader drops shows here.
    HttpRequestReader reader;
    // Only the header block varies between rows. The blank line after it ends the request, which
    // next() needs before it reports a whole request.
    reader.append("GET /add?url=https%3A%2F%2Ffiles.example%2Fa.zip HTTP/1.1\r\n"
                  "Host: 127.0.0.1:8765\r\n" +
                  headers + "\r\n");
    // The request must be complete before classify reads it; a shorter result would leave the
    // reader with no request to hand over.
    QCOMPARE(reader.next(), HttpRequestReader::Result::request);

    const LinkSource source = kvt::bridge::classify(reader.request());
    QCOMPARE(source.kind, kind);
    QCOMPARE(source.origin, origin);
    QCOMPARE(source.waitsForUser(), waits);
    // What a waiting download keeps of its asker is never empty, and a starting one keeps none.
    QCOMPARE(source.asker().isEmpty(), !waits);
}

// QTEST_GUILESS_MAIN runs the test under a QCoreApplication, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestLinkSource)
#include "tst_link_source.moc"
