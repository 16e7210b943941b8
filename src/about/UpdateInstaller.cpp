/*
 * Carries out the self-update steps against an update server and the program folder. Every network
 * step goes through request(), which builds a fresh HttpClient for each call and exposes it
 * through m_running while it runs, so that cancel() can end it. m_cancelled stays set, so each
 * later request is cancelled on its fresh client before it starts. Each step reports an UpdateStep
 * whose failure kind comes from the request error, the verifier, the extractor or a file
 * operation. compareVersions() decides both whether checkVersion() offers a release and whether
 * verifyArchive() accepts the signed version.
 */
#include "UpdateInstaller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <utility>

#ifndef MORVANA_UPDATE_PUBLIC_KEY
// A build may supply the key by defining this macro; compiledInPublicKey() returns whatever it
// expands to.
#define MORVANA_UPDATE_PUBLIC_KEY ""
#endif

namespace {

const QString ArchiveName = QStringLiteral("Morvana.zip");
const QString SignatureName = QStringLiteral("Morvana.zip.minisig");
const QString VersionName = QStringLiteral("Morvana.txt");
const QString UpdateDirName = QStringLiteral("Update");
// The script text written by scriptText() spells out "Update" and "update.sh" itself, so renaming
// either constant needs the same change there.
const QString ScriptName = QStringLiteral("update.sh");

// Builds a step that did not succeed; the braces follow UpdateStep's field order of ok, reason,
// failure.
UpdateStep failed(UpdateFailure failure, const QString& reason)
{
    return {false, reason, failure};
}

/// The kind of failure a request that did not succeed means for the user.
UpdateFailure requestFailure(const HttpClient::Result& result)
{
    switch (result.error) {
    case HttpClient::Error::Cancelled:
        return UpdateFailure::Cancelled;
    case HttpClient::Error::TooLarge:
        return UpdateFailure::NotVerified; // larger than any release: refused, whatever it holds
    case HttpClient::Error::Write:
        return UpdateFailure::Local;
    // Every other error counts as network trouble, HttpStatus included; verifyArchive() maps
    // HttpStatus on its own before calling this.
    default:
        return UpdateFailure::Network;
    }
}

/// The numbers of a version text, each without its leading zeros; nothing when it is not one.
std::optional<QList<QStringView>> versionNumbers(QStringView text)
{
    QList<QStringView> numbers;
    // An empty text, a leading or trailing dot, or two dots in a row yield an empty part and so no
    // version.
    for (QStringView part : text.split(QLatin1Char('.'))) {
        if (part.isEmpty())
            return std::nullopt;
        for (QChar c : part) {
            // Only ASCII digits pass; digits from other scripts and signs such as "+" make the
            // text no version.
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        // Stripping leaves at least one digit: "007" becomes "7", "00" becomes "0", so lengths can
        // be compared afterwards.
        while (part.size() > 1 && part.front() == u'0')
            part = part.sliced(1);
        numbers.append(part);
    }
    return numbers;
}

/// Quotes \a path for sh: inside single quotes nothing is special except the quote itself.
QByteArray shellQuoted(const QString& path)
{
    QByteArray bytes = QFile::encodeName(path);
    // Each quote becomes '\'' (close, escaped quote, reopen); for example a'b is emitted as
    // 'a'\''b'.
    bytes.replace('\'', "'\\''");
    return '\'' + bytes + '\'';
}

} // namespace

UpdateInstaller::UpdateInstaller(UpdateConfig config)
    : m_config(std::move(config))
{
    // A relative folder is resolved against the current directory at construction, so later paths
    // and the script do not depend on where the process moves.
    m_config.programDir = QDir::cleanPath(QDir(m_config.programDir).absolutePath());
}

QUrl UpdateInstaller::updateUrl(const QString& file) const
{
    QUrl url = m_config.host;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + QStringLiteral("/update/") + file);
    // Query and fragment of the configured host are cleared so they never ride along with a file
    // request.
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QString UpdateInstaller::inProgramDir(const QString& name) const
{
    return QDir(m_config.programDir).filePath(name);
}

QString UpdateInstaller::archivePath() const
{
    return inProgramDir(ArchiveName);
}

QString UpdateInstaller::updateDir() const
{
    return inProgramDir(UpdateDirName);
}

QString UpdateInstaller::scriptPath() const
{
    return inProgramDir(ScriptName);
}

HttpClient::Result UpdateInstaller::request(std::chrono::milliseconds timeLimit,
                                            const std::function<HttpClient::Result(HttpClient&)>& request)
{
    HttpClient client(m_config.stallTimeout);
    client.setTimeLimit(timeLimit);
    client.setUserInputAllowed(m_config.userInputDuringRequests);
    // Passes an earlier cancel() on to this fresh client before any request runs.
    if (m_cancelled)
        client.cancel();
    m_running = &client;
    const HttpClient::Result result = request(client);
    // The client lives on this stack frame, so the pointer is cleared before it is destroyed and
    // cancel() never reaches a dead client.
    m_running = nullptr;
    return result;
}

void UpdateInstaller::cancel()
{
    // The flag is set before the running client is touched, so a request that starts later is
    // cancelled as well.
    m_cancelled = true;
    if (m_running)
        m_running->cancel();
}

std::optional<int> UpdateInstaller::compareVersions(QStringView a, QStringView b)
{
    const std::optional<QList<QStringView>> left = versionNumbers(a);
    const std::optional<QList<QStringView>> right = versionNumbers(b);
    if (!left || !right)
        return std::nullopt;
    // Numbers of any length: the longer one (without leading zeros) is larger, else digit by digit.
    static const QStringView zero = u"0";
    // Missing numbers count as "0": "1.2" against "1.2.0" compares "0" with "0" and gives 0.
    // "1.10" against "1.9" has lengths 2 and 1, so it is newer.
    for (qsizetype i = 0; i < qMax(left->size(), right->size()); ++i) {
        const QStringView x = i < left->size() ? left->at(i) : zero;
        const QStringView y = i < right->size() ? right->at(i) : zero;
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        // Equal-length digit strings compare as numbers when compared character by character, so
        // no conversion can overflow.
        if (const int order = x.compare(y))
            return order < 0 ? -1 : 1;
    }
    return 0;
}

QByteArray UpdateInstaller::trustedCommentFor(const QString& version)
{
    // For "1.2" this yields the bytes "version:1.2".
    return "version:" + version.toUtf8();
}

UpdateInstaller::VersionCheck UpdateInstaller::checkVersion(const QString& runningVersion)
{
    VersionCheck check;
    const HttpClient::Result fetched = request(m_config.checkTimeLimit, [&](HttpClient& client) {
        return client.getText(updateUrl(VersionName), check.publishedVersion, MaxVersionTextSize);
    });
    // An unreachable server leaves offered, reachable and comparable false.
    if (!fetched.ok())
        return check;
    check.reachable = true;
    // Nothing trimmed: the same version with a line break is no version text. Only a newer
    // release is offered; an older one would bring back what was fixed since.
    const std::optional<int> order = compareVersions(check.publishedVersion, runningVersion);
    check.comparable = order.has_value();
    // A text that is no version compares as nothing, which value_or turns into 0, so it is never
    // offered.
    check.offered = order.value_or(0) > 0;
    return check;
}

bool UpdateInstaller::discardArchive() const
{
    QFile archive(archivePath());
    // A missing archive counts as success.
    return !archive.exists() || archive.remove();
}

bool UpdateInstaller::discardAll() const
{
    // The archive is removed first and regardless of what happens to "Update"; the result is true
    // only when both are gone.
    const bool archiveGone = discardArchive();
    const QFileInfo update(updateDir());
    // Checked before exists(), which follows a link; removing the link itself keeps
    // removeRecursively() from deleting the target's content.
    if (update.isSymLink())
        return QFile::remove(updateDir()) && archiveGone;
    if (!update.exists())
        return archiveGone;
    return QDir(updateDir()).removeRecursively() && archiveGone;
}

UpdateStep UpdateInstaller::prepareFolders() const
{
    if (!discardArchive())
        return failed(UpdateFailure::Local, QStringLiteral("cannot delete %1").arg(archivePath()));
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(updateDir()))
        return failed(UpdateFailure::Local, QStringLiteral("cannot create %1").arg(updateDir()));
    return {true, {}};
}

UpdateStep UpdateInstaller::downloadArchive(const HttpClient::Progress& progress)
{
    // Any older archive is removed first, so no earlier file remains if this download fails.
    if (!discardArchive())
        return failed(UpdateFailure::Local, QStringLiteral("cannot delete %1").arg(archivePath()));
    // QSaveFile writes beside the target and renames on commit: no half archive is ever left.
    QSaveFile file(archivePath());
    if (!file.open(QIODevice::WriteOnly))
        return failed(UpdateFailure::Local, file.errorString());
    const HttpClient::Result result = request(m_config.downloadTimeLimit, [&](HttpClient& client) {
        return client.getToDevice(updateUrl(ArchiveName), file, progress, m_config.maxDownloadBytes);
    });
    if (!result.ok()) {
        // Drops the temporary file, so a failed or cancelled download leaves no "Morvana.zip".
        file.cancelWriting();
        return failed(requestFailure(result), result.message);
    }
    // The commit renames the finished file into place; a failure here is a local write problem.
    if (!file.commit())
        return failed(UpdateFailure::Local, file.errorString());
    return {true, {}};
}

UpdateStep UpdateInstaller::verifyArchive(const QString& publishedVersion, const QString& runningVersion)
{
    // Every refusal below deletes the downloaded archive before reporting.
    const auto refused = [this](UpdateFailure failure, const QString& reason) {
        discardArchive();
        return failed(failure, reason);
    };
    QByteArray signature;
    const HttpClient::Result fetched = request(m_config.checkTimeLimit, [&](HttpClient& client) {
        return client.get(updateUrl(SignatureName), signature, MinisignVerifier::MaxSignatureFileSize);
    });
    if (!fetched.ok()) {
        // A server that answers without a signature offers nothing that could be checked.
        const UpdateFailure failure
            = fetched.error == HttpClient::Error::HttpStatus ? UpdateFailure::NotVerified : requestFailure(fetched);
        return refused(failure, QStringLiteral("signature not available: %1").arg(fetched.message));
    }
    const MinisignVerifier verifier(m_config.publicKey);
    // The signature is checked against the archive file on disk.
    const MinisignVerifier::Result verified = verifier.verifyFile(archivePath(), signature);
    if (!verified.ok())
        return refused(UpdateFailure::NotVerified, verified.reason);
    // The version is taken only from what the maker signed: an older release keeps its genuine
    // signature, so the published text alone proves nothing.
    if (verified.trustedComment != trustedCommentFor(publishedVersion))
        return refused(UpdateFailure::NotVerified,
                       QStringLiteral("the signed comment \"%1\" is not the published version %2")
                           .arg(QString::fromUtf8(verified.trustedComment), publishedVersion));
    // A published text that is no version text also yields 0 here and is refused.
    if (compareVersions(publishedVersion, runningVersion).value_or(0) <= 0)
        return refused(UpdateFailure::NotVerified,
                       QStringLiteral("version %1 is not newer than %2").arg(publishedVersion, runningVersion));
    return {true, {}};
}

UpdateStep UpdateInstaller::unpackArchive() const
{
    const ZipExtractor::Result result = ZipExtractor::extractAll(archivePath(), updateDir());
    if (!result.ok()) {
        // A signed archive that is damaged or would write outside "Update" is no proper release.
        const UpdateFailure failure
            = result.status == ZipExtractor::Status::WriteFailed ? UpdateFailure::Local : UpdateFailure::NotVerified;
        return failed(failure,
                      result.entry.isEmpty() ? result.reason : result.reason + QStringLiteral(": ") + result.entry);
    }
    // The archive is deleted only after a successful extraction; a failed one keeps it for
    // discardAll().
    if (!discardArchive())
        return failed(UpdateFailure::Local, QStringLiteral("cannot delete %1").arg(archivePath()));
    return {true, {}};
}

QByteArray UpdateInstaller::scriptText(const QString& programDir, qint64 programPid)
{
    // Normalised again because this function is static and may get a relative or untidy path.
    const QString dir = QDir::cleanPath(QDir(programDir).absolutePath());
    QByteArray text;
    text += "#!/bin/sh\n"
            "# Installs the unpacked Morvana update; written by the program just before it ends.\n"
            "# The braces make the shell read the whole script before running any of it.\n"
            "{\n";
    // The pid is written as a plain number, which needs no quoting; the folder goes through
    // shellQuoted().
    text += "pid=" + QByteArray::number(programPid) + "\n";
    text += "dir=" + shellQuoted(dir) + "\n";
    // The wait loop gives up after 300 tries of 0.1 s (about 30 s) and exits with 1, leaving
    // "Update" and the script in place.
    text += "\n"
            "# 1. End the program by force and wait until it is gone (a zombie counts as gone).\n"
            "kill -KILL \"$pid\" 2>/dev/null\n"
            "tries=0\n"
            "while kill -0 \"$pid\" 2>/dev/null; do\n"
            "    case $(sed -n 's/^State:[[:space:]]*\\([A-Z]\\).*/\\1/p' \"/proc/$pid/status\" 2>/dev/null) in\n"
            "        Z|X) break ;;\n"
            "    esac\n"
            "    tries=$((tries + 1))\n"
            "    if [ \"$tries\" -ge 300 ]; then exit 1; fi\n"
            "    sleep 0.1\n"
            "done\n"
            "\n"
            "# 2. Copy every file and folder of \"Update\" over the program folder. Each file is replaced,\n"
            "#    not written into: the program file may still be in use (threads of the ended program\n"
            "#    that have not yet exited, another instance), and such a file cannot be written.\n"
            "cp -a --remove-destination -- \"$dir/Update/.\" \"$dir/\" || exit 1\n"
            "\n"
            "# 3. Remove \"Update\".\n"
            "rm -rf -- \"$dir/Update\"\n"
            "\n"
            "# 4. Delete this script.\n"
            "rm -f -- \"$dir/update.sh\"\n"
            "exit 0\n"
            "}\n";
    return text;
}

UpdateStep UpdateInstaller::writeScript(qint64 programPid) const
{
    // QSaveFile ensures that an interrupted write never leaves a half script in place of a whole
    // one.
    QSaveFile file(scriptPath());
    if (!file.open(QIODevice::WriteOnly))
        return failed(UpdateFailure::Local, file.errorString());
    const QByteArray text = scriptText(m_config.programDir, programPid);
    // A short write is treated as failure and the temporary file is dropped.
    if (file.write(text) != text.size()) {
        file.cancelWriting();
        return failed(UpdateFailure::Local, file.errorString());
    }
    if (!file.commit())
        return failed(UpdateFailure::Local, file.errorString());
    return {true, {}};
}

UpdateStep UpdateInstaller::startScript() const
{
    if (!QFileInfo::exists(scriptPath()))
        return failed(UpdateFailure::Local, QStringLiteral("%1 is missing").arg(scriptPath()));
    // The script is passed to /bin/sh as an argument, so it needs no execute permission; it runs
    // in the program folder.
    if (!QProcess::startDetached(QStringLiteral("/bin/sh"), {scriptPath()}, m_config.programDir))
        return failed(UpdateFailure::Local, QStringLiteral("cannot start /bin/sh"));
    return {true, {}};
}

QByteArray UpdateInstaller::compiledInPublicKey()
{
    return QByteArrayLiteral(MORVANA_UPDATE_PUBLIC_KEY);
}
