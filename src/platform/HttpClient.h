#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QIODevice;
class QNetworkAccessManager;

/// Blocking HTTP(S) GET on QtNetwork.
///
/// Each call runs a local event loop until the request ends. User input to the program's windows
/// is held back meanwhile, so a click can't start a second request, unless the caller lets it
/// through to offer a way to cancel (and then guards against a second start itself). A request
/// fails when no data arrives for the stall time-out, when it outlasts its time limit, when it is
/// cancelled, on any network or TLS error, on an HTTP status other than 2xx, and on a redirect to
/// another URL scheme.
class HttpClient
{
public:
    /// Why a request failed (or None).
    enum class Error {
        None,
        InvalidUrl, ///< not an http or https URL
        Network, ///< connection, DNS, TLS or protocol failure
        HttpStatus, ///< the server answered with a non-2xx status
        Timeout, ///< nothing arrived for the stall time-out, or the time limit passed
        Redirect, ///< a redirect to another scheme (or too many redirects)
        TooLarge, ///< the body exceeded the allowed size
        Write, ///< the receiving device refused the data
        Cancelled, ///< cancel() was called
    };

    /// Outcome of a request.
    struct Result {
        Error error = Error::None;
        int httpStatus = 0; ///< final HTTP status, 0 when none was received
        QString message; ///< a human-readable reason for logs
        bool ok() const { return error == Error::None; }
    };

    /// Called as data arrives; \a total is -1 when the server did not announce a length.
    using Progress = std::function<void(qint64 received, qint64 total)>;

    static constexpr std::chrono::milliseconds DefaultStallTimeout{30000};

    /// Creates a client whose requests fail after \a stallTimeout without any progress.
    explicit HttpClient(std::chrono::milliseconds stallTimeout = DefaultStallTimeout);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    std::chrono::milliseconds stallTimeout() const { return m_stallTimeout; }

    /// Every later request fails once it has run for \a limit in all, however steadily data
    /// arrives; zero or less means no limit (the default).
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }
    std::chrono::milliseconds timeLimit() const { return m_timeLimit; }

    /// Lets user input reach the program's windows while a request runs (default: held back), so
    /// that a window can offer to cancel it.
    void setUserInputAllowed(bool allowed) { m_userInputAllowed = allowed; }

    /// Ends the running request with Error::Cancelled (from an event handler that runs during it)
    /// and makes every later request of this client fail the same way at once.
    void cancel();
    bool cancelled() const { return m_cancelled; }

    /// GETs \a url and returns the body in \a body; fails beyond \a maxBytes.
    Result get(const QUrl& url, QByteArray& body, qint64 maxBytes);

    /// GETs \a url and decodes the body as UTF-8 into \a text; fails beyond \a maxBytes.
    Result getText(const QUrl& url, QString& text, qint64 maxBytes = 1024 * 1024);

    /// GETs \a url writing the body to the open device \a out as it arrives (a file, a buffer).
    /// A negative \a maxBytes means no limit. On failure \a out may hold part of the body.
    Result getToDevice(const QUrl& url, QIODevice& out, const Progress& progress = {}, qint64 maxBytes = -1);

private:
    std::chrono::milliseconds m_stallTimeout;
    std::chrono::milliseconds m_timeLimit{0};
    bool m_userInputAllowed = false;
    bool m_cancelled = false;
    std::function<void()> m_stopRunning; ///< ends the running request; empty between requests
    std::unique_ptr<QNetworkAccessManager> m_network;
};
