/*
 * Serves fixed HTTP answers on loopback for tests. Each accepted socket gets its own request
 * buffer, filled on readyRead until a blank line ends the headers. The request path is then logged
 * and passed to answer, which looks up the route (404 when none) and writes headers and body as
 * the route's behaviour says. Sockets are children of the server and free their buffer when
 * destroyed.
 */
#include "LoopbackHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

LoopbackHttpServer::LoopbackHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &LoopbackHttpServer::onNewConnection);
}

bool LoopbackHttpServer::listen()
{
    // Port 0 lets the system pick a free port; url() reads it back, so call listen first.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackHttpServer::url(const QString& path) const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_server.serverPort());
    url.setPath(path);
    return url;
}

QUrl LoopbackHttpServer::unreachableUrl()
{
    // Take a free port and give it back: nothing listens there afterwards.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port));
}

void LoopbackHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        auto* request = new QByteArray;
        // The heap buffer lives exactly as long as its socket.
        connect(socket, &QObject::destroyed, this, [request] { delete request; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            if (request->endsWith("\r\n\r\n"))
                return; // already answered; this server does one request per connection
            request->append(socket->readAll());
            // Wait for the whole header block; a buffer over 64 KiB is never answered.
            if (!request->contains("\r\n\r\n") || request->size() > 64 * 1024)
                return;
            // Dropping any body bytes makes the buffer end in a blank line, which the check above
            // treats as already answered.
            request->truncate(request->indexOf("\r\n\r\n") + 4);
            const QList<QByteArray> requestLine = request->left(request->indexOf("\r\n")).split(' ');
            // From "GET /a HTTP/1.1" the path is "/a"; a malformed line gives an empty path.
            const QByteArray path = requestLine.value(1);
            m_requests.append(path);
            answer(socket, path);
        });
    }
}

void LoopbackHttpServer::answer(QTcpSocket* socket, const QByteArray& path)
{
    const Route route = m_routes.value(path, Route{404, "not found", {}, {}});
    if (route.behaviour == Behaviour::NoResponse)
        return;

    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + " X\r\n";
    head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n";
    head += "Content-Type: application/octet-stream\r\nConnection: close\r\n";
    if (!route.location.isEmpty())
        head += "Location: " + route.location + "\r\n";
    head += "\r\n";
    socket->write(head);

    switch (route.behaviour) {
    case Behaviour::Normal:
        socket->write(route.body);
        socket->disconnectFromHost();
        break;
    case Behaviour::StallMidBody:
        // Content-Length announces the full body, so a 10-byte body sends 5 bytes and leaves the
        // client waiting.
        socket->write(route.body.left(route.body.size() / 2));
        break;
    case Behaviour::CloseMidBody:
        socket->write(route.body.left(route.body.size() / 2));
        socket->disconnectFromHost();
        break;
    case Behaviour::Drip: {
        // Never silent for long, so no stall time-out ends it: only a limit on the whole request does.
        auto* drip = new QTimer(socket);
        // The counter is shared so each timer call sees the previous call's progress.
        auto sent = std::make_shared<qsizetype>(0);
        connect(drip, &QTimer::timeout, socket, [socket, drip, sent, body = route.body] {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                drip->stop();
            } else if (*sent >= body.size()) {
                drip->stop();
                socket->disconnectFromHost();
            } else {
                socket->write(body.mid((*sent)++, 1));
            }
        });
        drip->start(route.dripInterval);
        break;
    }
    case Behaviour::NoResponse:
        break;
    }
}
