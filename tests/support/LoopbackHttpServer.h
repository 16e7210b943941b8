#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

/// A tiny HTTP/1.1 server on 127.0.0.1 for tests: fixed answers per path, plus misbehaviours.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    enum class Behaviour {
        Normal, ///< full answer, then close
        NoResponse, ///< read the request, answer nothing, keep the connection open
        StallMidBody, ///< headers and half the body, then silence with the connection open
        CloseMidBody, ///< headers announcing the full length, half the body, then close
        Drip, ///< headers announcing the full length, then one byte every dripInterval
    };

    struct Route {
        int status = 200;
        QByteArray body;
        QByteArray location; ///< sent as Location when not empty
        Behaviour behaviour = Behaviour::Normal;
        int dripInterval = 300; ///< milliseconds between two bytes of a Drip answer
    };

    explicit LoopbackHttpServer(QObject* parent = nullptr);

    /// Starts listening on a free loopback port.
    bool listen();
    /// The URL of \a path on this server.
    QUrl url(const QString& path = QStringLiteral("/")) const;

    void setRoute(const QByteArray& path, const Route& route) { m_routes.insert(path, route); }
    void setBody(const QByteArray& path, const QByteArray& body) { setRoute(path, Route{200, body, {}, {}}); }
    void removeRoute(const QByteArray& path) { m_routes.remove(path); }

    /// Paths requested so far, in order.
    const QList<QByteArray>& requests() const { return m_requests; }

    /// A loopback URL on which nothing listens.
    static QUrl unreachableUrl();

private:
    void onNewConnection();
    void answer(class QTcpSocket* socket, const QByteArray& path);

    QTcpServer m_server;
    QHash<QByteArray, Route> m_routes;
    QList<QByteArray> m_requests;
};
