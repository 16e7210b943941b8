/*
 * Runs a private PostgreSQL cluster for one test. Create finds the newest installed server
 * programs and makes a temporary folder owned by the postgres account. It then picks a free
 * loopback port, runs initdb and calls Start. Every server program goes through run(), which
 * launches it as postgres via runuser and, on failure, leaves the command and its output in m_why.
 * After Create, Stop and Start may alternate on the same folder and port. m_running records
 * whether the server was last started, so the destructor stops it only then, and removes the
 * folder whenever one was made.
 */
#include "PrivatePostgres.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Binding to port 0 on loopback makes the kernel pick an unused port, which getsockname then
// reports. The socket is closed again before the server is started on that port. The result is 0
// when no socket can be made or bind or getsockname fails.
int freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString newestServerPrograms()
{
    QStringList versions = QDir(QStringLiteral("/usr/lib/postgresql")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Folder names are compared as numbers, so "16" sorts after "9", where string order would put
    // "9" last; a name that is not a number counts as 0.
    std::sort(versions.begin(), versions.end(),
              [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    // Walks from the highest version down and takes the first folder that has both pg_ctl and
    // initdb; if none has both, the result is empty.
    for (auto it = versions.crbegin(); it != versions.crend(); ++it) {
        const QString bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(*it);
        if (QFile::exists(bin + QStringLiteral("/pg_ctl")) && QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}
} // namespace

PrivatePostgres::PrivatePostgres() = default;

PrivatePostgres::~PrivatePostgres()
{
    // Stops in "immediate" mode, which does not wait for open sessions to end.
    if (m_running)
        run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_folder + QStringLiteral("/data"),
             QStringLiteral("-m"), QStringLiteral("immediate"), QStringLiteral("-w"), QStringLiteral("stop")});
    // m_folder is set only after mkdtemp succeeded, so a Create that failed before that point
    // leaves nothing to remove.
    if (!m_folder.isEmpty())
        QDir(m_folder).removeRecursively();
}

bool PrivatePostgres::run(const QStringList& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("runuser"),
                  QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + command);
    // Waits at most 180000 ms (three minutes); a timeout, a crash and a nonzero exit code all
    // count as failure.
    if (!process.waitForFinished(180000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_why = command.join(QLatin1Char(' ')) + QStringLiteral(": ") + QString::fromLocal8Bit(process.readAll());
        return false;
    }
    return true;
}

bool PrivatePostgres::Create()
{
    m_bin = newestServerPrograms();
    if (m_bin.isEmpty()) {
        m_why = QStringLiteral("no PostgreSQL server programs in /usr/lib/postgresql");
        return false;
    }
    const passwd* postgres = ::getpwnam("postgres");
    // runuser needs root, and the postgres account must exist so the folder can be handed to it.
    if (::geteuid() != 0 || !postgres) {
        m_why = QStringLiteral("running a cluster of its own needs root and the user postgres");
        return false;
    }
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why a writable
    // QByteArray is passed.
    QByteArray folder = QByteArrayLiteral("/tmp/morvana-pg-XXXXXX");
    if (!::mkdtemp(folder.data())) {
        m_why = QStringLiteral("no temporary folder");
        return false;
    }
    m_folder = QString::fromLocal8Bit(folder);
    ::chmod(folder.constData(), 0755);
    // initdb runs as postgres and must create the "data" folder inside this one.
    if (::chown(folder.constData(), postgres->pw_uid, postgres->pw_gid) != 0) {
        m_why = QStringLiteral("the folder cannot be given to postgres");
        return false;
    }
    m_port = freeLoopbackPort();
    // "-A trust" lets local connections in without a password, which is why Url carries none.
    if (!run({m_bin + QStringLiteral("/initdb"), QStringLiteral("-D"), m_folder + QStringLiteral("/data"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-U"), QStringLiteral("postgres"),
              QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8")}))
        return false;
    return Start();
}

bool PrivatePostgres::Start()
{
    // "-w" makes pg_ctl wait until the server accepts connections, and "-k" puts its Unix socket
    // in the temporary folder. m_running takes the result, so a failed start is not stopped later.
    m_running = run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_folder + QStringLiteral("/data"),
                     QStringLiteral("-l"), m_folder + QStringLiteral("/server.log"), QStringLiteral("-w"),
                     QStringLiteral("-o"),
                     QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -k %2 -c fsync=off").arg(m_port).arg(m_folder),
                     QStringLiteral("start")});
    return m_running;
}

bool PrivatePostgres::Stop()
{
    // "fast" ends the open sessions before stopping. m_running is cleared only on success, so
    // after a failed stop the destructor still stops the server.
    const bool stopped
        = run({m_bin + QStringLiteral("/pg_ctl"), QStringLiteral("-D"), m_folder + QStringLiteral("/data"),
               QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
    if (stopped)
        m_running = false;
    return stopped;
}

QString PrivatePostgres::Url(const QString& database) const
{
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(m_port).arg(database);
}
