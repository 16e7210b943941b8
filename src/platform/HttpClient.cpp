#include "HttpClient.h"

#include <QBuffer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int MaxRedirects = 10;

bool isHttpScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};

} // namespace

HttpClient::HttpClient(std::chrono::milliseconds stallTimeout)
    : m_stallTimeout(stallTimeout)
    , m_network(std::make_unique<QNetworkAccessManager>())
{ }

HttpClient::~HttpClient() = default;

void HttpClient::cancel()
{
    m_cancelled = true;
    if (m_stopRunning)
        m_stopRunning();
}

HttpClient::Result HttpClient::get(const QUrl& url, QByteArray& body, qint64 maxBytes)
{
    body.clear();
    QBuffer buffer(&body);
    buffer.open(QIODevice::WriteOnly);
    Result result = getToDevice(url, buffer, {}, maxBytes);
    buffer.close();
    if (!result.ok())
        body.clear();
    return result;
}

HttpClient::Result HttpClient::getText(const QUrl& url, QString& text, qint64 maxBytes)
{
    QByteArray body;
    Result result = get(url, body, maxBytes);
    text = result.ok() ? QString::fromUtf8(body) : QString();
    return result;
}

HttpClient::Result HttpClient::getToDevice(const QUrl& url, QIODevice& out, const Progress& progress, qint64 maxBytes)
{
    if (!url.isValid() || !isHttpScheme(url) || url.host().isEmpty())
        return {Error::InvalidUrl, 0, QStringLiteral("not an http(s) URL: %1").arg(url.toDisplayString())};
    if (m_cancelled)
        return {Error::Cancelled, 0, QStringLiteral("cancelled")};

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // One more than our own count, so that our check (with its clear reason) comes first.
    request.setMaximumRedirectsAllowed(MaxRedirects + 1);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);

    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(m_network->get(request));
    QNetworkReply* raw = reply.get();
    QEventLoop loop;
    // Context of our connections: dropping it detaches them without touching QtNetwork's own.
    auto handlers = std::make_unique<QObject>();
    QTimer stall;
    stall.setSingleShot(true);
    stall.setInterval(m_stallTimeout);
    // A server that drips a byte now and then never stalls; this limit ends it all the same.
    QTimer overall;
    overall.setSingleShot(true);

    Result result;
    qint64 received = 0;
    auto fail = [&](Error error, const QString& message) {
        if (result.error == Error::None)
            result = {error, 0, message};
        stall.stop();
        overall.stop();
        // Aborting from inside the reply's own signal upsets QNetworkReply; leave the loop first.
        loop.quit();
    };
    auto statusIsSuccess = [raw] {
        const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        return status >= 200 && status < 300;
    };
    auto drain = [&] {
        const QByteArray chunk = raw->readAll();
        // An error page is not the body the caller asked for; it is dropped.
        if (chunk.isEmpty() || result.error != Error::None || !statusIsSuccess())
            return;
        received += chunk.size();
        if (maxBytes >= 0 && received > maxBytes)
            fail(Error::TooLarge, QStringLiteral("response larger than %1 bytes").arg(maxBytes));
        else if (out.write(chunk) != chunk.size())
            fail(Error::Write, out.errorString());
    };

    const QString scheme = url.scheme().toLower();
    int redirects = 0;
    QObject::connect(raw, &QNetworkReply::redirected, handlers.get(), [&](const QUrl& target) {
        if (++redirects > MaxRedirects) {
            fail(Error::Redirect, QStringLiteral("more than %1 redirects").arg(MaxRedirects));
        } else if (target.scheme().toLower() == scheme) {
            stall.start();
            emit raw->redirectAllowed();
        } else {
            fail(Error::Redirect, QStringLiteral("refused redirect to %1").arg(target.toDisplayString()));
        }
    });
    QObject::connect(raw, &QNetworkReply::readyRead, handlers.get(), [&] {
        stall.start();
        drain();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, handlers.get(), [&](qint64 bytes, qint64 total) {
        if (result.error != Error::None)
            return;
        stall.start();
        if (progress && statusIsSuccess())
            progress(bytes, total);
    });
    QObject::connect(&stall, &QTimer::timeout, handlers.get(),
                     [&] { fail(Error::Timeout, QStringLiteral("no data for %1 ms").arg(m_stallTimeout.count())); });
    QObject::connect(&overall, &QTimer::timeout, handlers.get(),
                     [&] { fail(Error::Timeout, QStringLiteral("not done within %1 ms").arg(m_timeLimit.count())); });
    QObject::connect(raw, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    m_stopRunning = [&] { fail(Error::Cancelled, QStringLiteral("cancelled")); };
    stall.start();
    if (m_timeLimit > std::chrono::milliseconds::zero())
        overall.start(m_timeLimit);
    if (!raw->isFinished())
        loop.exec(m_userInputAllowed ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    m_stopRunning = nullptr;
    stall.stop();
    overall.stop();
    if (result.error == Error::None)
        drain();
    handlers.reset();
    if (!raw->isFinished())
        raw->abort();

    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (result.error != Error::None) {
        result.httpStatus = status;
        return result;
    }
    if (raw->error() == QNetworkReply::TooManyRedirectsError || raw->error() == QNetworkReply::InsecureRedirectError
        || (status >= 300 && status < 400))
        return {Error::Redirect, status, raw->errorString()};
    if (status >= 400)
        return {Error::HttpStatus, status, raw->errorString()};
    if (raw->error() != QNetworkReply::NoError)
        return {Error::Network, status, raw->errorString()};
    if (status < 200)
        return {Error::Network, status, QStringLiteral("no HTTP status received")};
    return {Error::None, status, QString()};
}
