// Blocking GET against a real HTTP server on loopback: bodies, errors, redirects, stalls.
#include "LoopbackHttpServer.h"
#include "platform/HttpClient.h"
#include "testutils.h"

#include <QBuffer>
#include <QSslSocket>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;
using Error = HttpClient::Error;
using Behaviour = LoopbackHttpServer::Behaviour;
// Registers the Error enum so it can be a QTest data column type and be fetched with QFETCH.
Q_DECLARE_METATYPE(HttpClient::Error)

class TestHttpClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void getText_data();
    void getText();
    void downloadToDeviceReportsProgress();
    void stalledRequestTimesOut_data();
    void stalledRequestTimesOut();
    void timeLimitEndsADrippingServer_data();
    void timeLimitEndsADrippingServer();
    void cancelEndsTheRequest();
    void tlsBackendAvailable();

private:
    // One loopback server serves every test; it is started and given its fixed routes in
    // initTestCase. Later tests set /stall, /drip and /silent themselves, re-setting /stall and
    // /drip for each data row.
    LoopbackHttpServer m_server;
    // 16 bytes repeated 65536 times gives 1048576 bytes. That is far above getText's 4096-byte
    // cap, so /big gives TooLarge there, while getToDevice, called with no size argument, receives
    // it whole.
    QByteArray m_big = QByteArray("0123456789abcdef").repeated(64 * 1024); // 1 MiB
};

void TestHttpClient::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setBody("/text", "1400.08.10");
    m_server.setBody("/big", m_big);
    // The route fields as used here are status, body, redirect target and behaviour. The 500 route
    // sends a body that getText must not hand back as text.
    m_server.setRoute("/error", {500, "server error page", {}, {}});
    m_server.setRoute("/moved", {302, {}, m_server.url(QStringLiteral("/text")).toEncoded(), {}});
    m_server.setRoute("/to-ftp", {302, {}, "ftp://127.0.0.1/text", {}});
    // The https URL has the same host and port as the server, which speaks only plain HTTP. Only a
    // refusal to follow the scheme change, Error::Redirect, passes this row, not a network or TLS
    // error.
    QUrl https = m_server.url(QStringLiteral("/text"));
    https.setScheme(QStringLiteral("https"));
    m_server.setRoute("/to-https", {302, {}, https.toEncoded(), {}});
    m_server.setRoute("/to-file", {301, {}, "file:///etc/passwd", {}});
    // The route promises 3000 body bytes, but the server closes the connection partway. This must
    // show as Error::Network, not as a shortened text.
    m_server.setRoute("/cut", {200, QByteArray(3000, 'c'), {}, Behaviour::CloseMidBody});
}

void TestHttpClient::getText_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<Error>("expected");
    QTest::addColumn<QString>("text");
    QTest::newRow("ok") << m_server.url(QStringLiteral("/text")) << Error::None << "1400.08.10";
    QTest::newRow("redirect, same scheme") << m_server.url(QStringLiteral("/moved")) << Error::None << "1400.08.10";
    QTest::newRow("not found") << m_server.url(QStringLiteral("/absent")) << Error::HttpStatus << "";
    QTest::newRow("server error") << m_server.url(QStringLiteral("/error")) << Error::HttpStatus << "";
    QTest::newRow("redirect to ftp") << m_server.url(QStringLiteral("/to-ftp")) << Error::Redirect << "";
    QTest::newRow("redirect to https") << m_server.url(QStringLiteral("/to-https")) << Error::Redirect << "";
    QTest::newRow("redirect to file") << m_server.url(QStringLiteral("/to-file")) << Error::Redirect << "";
    QTest::newRow("connection refused") << LoopbackHttpServer::unreachableUrl() << Error::Network << "";
    QTest::newRow("closed mid-body") << m_server.url(QStringLiteral("/cut")) << Error::Network << "";
    QTest::newRow("larger than allowed") << m_server.url(QStringLiteral("/big")) << Error::TooLarge << "";
    QTest::newRow("not http") << QUrl(QStringLiteral("file:///etc/hostname")) << Error::InvalidUrl << "";
}

void TestHttpClient::getText()
{
    QFETCH(QUrl, url);
    QFETCH(Error, expected);
    QFETCH(QString, text);
    HttpClient client;
    // The body starts non-empty. The empty expected text on failure rows then shows that getText
    // clears its output on error instead of leaving it untouched.
    QString body = QStringLiteral("left over");
    const HttpClient::Result result = client.getText(url, body, 4096);
    QCOMPARE(result.error, expected);
    QCOMPARE(body, text);
    if (!result.ok())
        QVERIFY2(!result.message.isEmpty(), qPrintable(result.message));
}

void TestHttpClient::downloadToDeviceReportsProgress()
{
    HttpClient client;
    QByteArray received;
    QBuffer buffer(&received);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    qint64 lastReceived = -1;
    qint64 lastTotal = -1;
    int calls = 0;
    // The callback must see the received count never fall. Its last call must report the full body
    // size both as received and as total.
    const HttpClient::Result result
        = client.getToDevice(m_server.url(QStringLiteral("/big")), buffer, [&](qint64 got, qint64 total) {
              // A failing QVERIFY here only returns from the callback. The failure is recorded but
              // the download continues.
              QVERIFY(got >= lastReceived);
              lastReceived = got;
              lastTotal = total;
              ++calls;
          });
    QVERIFY2(result.ok(), qPrintable(result.message));
    QCOMPARE(result.httpStatus, 200);
    QCOMPARE(received, m_big);
    QVERIFY(calls > 0);
    QCOMPARE(lastReceived, m_big.size());
    QCOMPARE(lastTotal, m_big.size());
}

void TestHttpClient::stalledRequestTimesOut_data()
{
    QTest::addColumn<Behaviour>("behaviour");
    QTest::newRow("no answer at all") << Behaviour::NoResponse;
    QTest::newRow("stops mid-body") << Behaviour::StallMidBody;
}

void TestHttpClient::stalledRequestTimesOut()
{
    QFETCH(Behaviour, behaviour);
    m_server.setRoute("/stall", {200, m_big, {}, behaviour});
    // NoResponse never answers, and StallMidBody stops after part of the body. Both must end as
    // Timeout after 200 ms of silence, keeping nothing in body.
    HttpClient client(200ms); // the program uses 30 s; the rule is the same
    QByteArray body;
    const HttpClient::Result result = client.get(m_server.url(QStringLiteral("/stall")), body, -1);
    QCOMPARE(result.error, Error::Timeout);
    QVERIFY(body.isEmpty());
}

void TestHttpClient::timeLimitEndsADrippingServer_data()
{
    QTest::addColumn<bool>("limited");
    QTest::addColumn<Error>("expected");
    QTest::newRow("no limit: the whole body, byte by byte") << false << Error::None;
    QTest::newRow("time limit") << true << Error::Timeout;
}

void TestHttpClient::timeLimitEndsADrippingServer()
{
    // One byte every 50 ms never trips a 2 s stall time-out; only the limit on the whole request
    // ends it.
    QFETCH(bool, limited);
    QFETCH(Error, expected);
    // At one byte every 50 ms, the limited row's 100000 bytes would take well over 600 ms. The
    // unlimited row's 10 bytes take about 500 ms, with every gap well inside the 2 s stall
    // time-out.
    const QByteArray body = limited ? QByteArray(100000, 'd') : QByteArray("1400.08.10");
    LoopbackHttpServer::Route drip{200, body, {}, Behaviour::Drip};
    drip.dripInterval = 50;
    m_server.setRoute("/drip", drip);
    HttpClient client(2s);
    if (limited)
        client.setTimeLimit(600ms);
    QByteArray received;
    const HttpClient::Result result = client.get(m_server.url(QStringLiteral("/drip")), received, -1);
    QCOMPARE(result.error, expected);
    // On a time-out the part already received is dropped, so received stays empty.
    QCOMPARE(received, limited ? QByteArray() : body);
}

void TestHttpClient::cancelEndsTheRequest()
{
    m_server.setRoute("/silent", {200, m_big, {}, Behaviour::NoResponse});
    HttpClient client; // the 30 s stall time-out never comes into it
    client.setUserInputAllowed(true);
    // The timer can fire only because the blocking get runs an event loop. The cancel lands 20 ms
    // in, while /silent has sent nothing.
    QTimer::singleShot(20ms, [&client] { client.cancel(); }); // as a cancel button would, mid-request
    QByteArray body;
    HttpClient::Result result = client.get(m_server.url(QStringLiteral("/silent")), body, -1);
    QCOMPARE(result.error, Error::Cancelled);
    QVERIFY(body.isEmpty());
    // A cancelled client starts nothing more.
    const qsizetype requests = m_server.requests().size();
    result = client.get(m_server.url(QStringLiteral("/text")), body, -1);
    QCOMPARE(result.error, Error::Cancelled);
    QCOMPARE(m_server.requests().size(), requests);
}

void TestHttpClient::tlsBackendAvailable()
{
    // The update host is https by default; without a TLS backend every check would quietly fail.
    QVERIFY2(QSslSocket::supportsSsl(), qPrintable(QSslSocket::activeBackend()));
}

MORVANA_GUILESS_TEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
