#pragma once

#include "platform/HttpClient.h"
#include "platform/MinisignVerifier.h"
#include "platform/ZipExtractor.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

/// Where the update comes from and where it goes; the About window fills it from its settings.
struct UpdateConfig {
    QUrl host; ///< the update server, e.g. https://example.org (a path prefix is kept)
    QString programDir; ///< the folder of the running program
    QByteArray publicKey; ///< the maker's minisign public key; empty means every update is refused
    std::chrono::milliseconds stallTimeout = HttpClient::DefaultStallTimeout;
    /// The whole version check (and the signature fetch) ends after this long, however steadily
    /// data arrives.
    std::chrono::milliseconds checkTimeLimit{30000};
    /// The whole archive download ends after this long.
    std::chrono::milliseconds downloadTimeLimit{600000};
    /// A larger archive is refused while it arrives.
    qint64 maxDownloadBytes = 512LL * 1024 * 1024;
    /// Lets the windows take input while a request runs, so that one can offer to cancel.
    bool userInputDuringRequests = false;
};

/// Why an update ended short of the hand-over, as the About window tells the user.
enum class UpdateFailure {
    None,
    Network, ///< the server could not be reached or did not answer properly
    Cancelled, ///< the user cancelled
    NotVerified, ///< the archive, its signature or its signed version did not hold
    Local, ///< the program folder could not be written
};

/// Outcome of one update step; the reason is for logs, the user is only told the failure's kind.
struct UpdateStep {
    bool ok = false;
    QString reason;
    UpdateFailure failure = UpdateFailure::None;
    explicit operator bool() const { return ok; }
};

/// The steps of the self-update, without any window or question.
///
/// The About window runs them in order: checkVersion(); when offered and the user agrees,
/// prepareFolders() and downloadArchive(); then verifyArchive(), unpackArchive(), writeScript(),
/// and finally startScript() before the program ends.
///
/// A release never goes backwards: only a published version newer than the running one is
/// offered, and the archive's signature carries the release's version in its trusted comment
/// ("version:" and the version text, signed together with the signature), which must be the
/// published text. Version texts are numbers separated by dots, compared number by number.
///
/// Every path lies in the program folder:
/// "Morvana.zip", "Update/" and "update.sh". An update that ends before the hand-over calls
/// discardAll(), so that nothing of it stays behind. cancel() ends a running request and refuses
/// every later one.
class UpdateInstaller
{
public:
    /// Result of asking the server for the current release's version text.
    struct VersionCheck {
        bool offered = false; ///< the published version is newer than the running one
        bool reachable = false; ///< the server answered
        bool comparable = false; ///< the published text and the running version are version texts
        QString publishedVersion; ///< the text the server published (empty when unreachable)
    };

    static constexpr qint64 MaxVersionTextSize = 4096;

    explicit UpdateInstaller(UpdateConfig config);

    const UpdateConfig& config() const { return m_config; }

    /// The request URL for \a file below the host's "/update/" folder.
    QUrl updateUrl(const QString& file) const;
    QString archivePath() const; ///< "Morvana.zip" in the program folder
    QString updateDir() const; ///< "Update" in the program folder
    QString scriptPath() const; ///< "update.sh" in the program folder

    /// Compares two version texts number by number, missing numbers counting as 0 ("1.2" equals
    /// "1.2.0"): negative, zero or positive as \a a is older than, equal to or newer than \a b.
    /// Nothing when either is not a version text: ASCII digits in groups separated by single
    /// dots, nothing before or after.
    static std::optional<int> compareVersions(QStringView a, QStringView b);

    /// The trusted comment that the release of \a version is signed with: "version:" and the text.
    static QByteArray trustedCommentFor(const QString& version);

    /// Fetches "/update/Morvana.txt" and offers it when it is a version text newer than
    /// \a runningVersion; nothing is trimmed. A failed request offers nothing.
    VersionCheck checkVersion(const QString& runningVersion);

    /// Deletes an earlier "Morvana.zip" and creates "Update" when missing.
    UpdateStep prepareFolders() const;

    /// Deletes "Morvana.zip" (a missing file is no error).
    bool discardArchive() const;

    /// Deletes "Morvana.zip" and the folder "Update" with its content (a symbolic link named
    /// "Update" is removed, never followed).
    bool discardAll() const;

    /// Downloads "/update/Morvana.zip" into "Morvana.zip" within the download time limit and size
    /// limit; the file appears only when the whole download succeeded.
    UpdateStep downloadArchive(const HttpClient::Progress& progress = {});

    /// Fetches "/update/Morvana.zip.minisig" and checks "Morvana.zip" against it with the public key.
    /// The signed trusted comment must be trustedCommentFor(\a publishedVersion), and that version
    /// newer than \a runningVersion. A missing signature or a failed check deletes the archive.
    UpdateStep verifyArchive(const QString& publishedVersion, const QString& runningVersion);

    /// Ends the running request, if any, and makes every later network step fail. For an event
    /// handler that runs during a step (a cancel button, closing the window).
    void cancel();
    bool cancelled() const { return m_cancelled; }

    /// Unpacks "Morvana.zip" into "Update", replacing its content, and then deletes the archive,
    /// which the installed program has no use for; an unsafe or damaged archive leaves "Update" as
    /// it was.
    UpdateStep unpackArchive() const;

    /// Writes "update.sh", which ends the process \a programPid, copies "Update" over the program
    /// folder, removes "Update" and then itself.
    UpdateStep writeScript(qint64 programPid) const;

    /// Starts "update.sh" with /bin/sh, detached, so that it outlives the program.
    UpdateStep startScript() const;

    /// The text of "update.sh" for \a programDir and \a programPid (POSIX sh, LF line ends).
    static QByteArray scriptText(const QString& programDir, qint64 programPid);

    /// The public key compiled in as the default of the key setting (may be empty).
    static QByteArray compiledInPublicKey();

private:
    QString inProgramDir(const QString& name) const;
    /// Runs \a request on a client set up from the configuration, reachable by cancel() meanwhile.
    HttpClient::Result request(std::chrono::milliseconds timeLimit,
                               const std::function<HttpClient::Result(HttpClient&)>& request);

    UpdateConfig m_config;
    bool m_cancelled = false;
    HttpClient* m_running = nullptr;
};
