#pragma once
// A PostgreSQL server of the test's own, for tests that stop and start it under a running program
// (the shared test server is never stopped): a cluster made with initdb in a temporary folder,
// run as the user "postgres" through runuser, listening on loopback on a free port; stopped and
// removed when the object goes.

#include <QString>

class PrivatePostgres
{
public:
    PrivatePostgres();
    ~PrivatePostgres();
    PrivatePostgres(const PrivatePostgres&) = delete;
    PrivatePostgres& operator=(const PrivatePostgres&) = delete;

    /// Makes the cluster and starts it; false (with Why()) where that cannot be done here (no
    /// server programs, not root).
    bool Create();
    QString Why() const { return m_why; }

    /// Stops the server the way an administrator does ("fast": the open sessions are ended).
    bool Stop();
    /// Starts it again on the same port.
    bool Start();

    /// A URL for `database` on this server.
    QString Url(const QString& database) const;
    int Port() const { return m_port; }

private:
    bool run(const QStringList& command);
    QString m_bin;
    QString m_folder;
    int m_port = 0;
    bool m_running = false;
    QString m_why;
};
