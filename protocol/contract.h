// Definitions shared by the main program and its three companions: message numbers,
// usage texts, folder, file and executable names, and the checks of the companions' arguments.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ptr {

// Finish messages the companions post to the main program (lParam is the job slot; wParam
// is 0, except that postcrawl tells how its run left the site's inbox).
constexpr int WM_INBOXFINISHED = 1025;
constexpr int WM_EARNINGSFINISHED = 1026;

/** wParam of postcrawl's finish message. */
enum InboxEnd : int {
    InboxEndOther = 0,   ///< stopped, a login needed, ended by the member: nothing to tell
    InboxEndEmptied = 1, ///< the site holds none of the messages the run saw ("EMPTY", "FINISHED": the
                         ///< inbox looked at again after the delete lists none of them)
    InboxEndKept = 2,    ///< "KEPT": a message could not be saved, the site keeps them all
    InboxEndNoForm = 3,  ///< "NO FORM": no form to delete them with, the site keeps them all
    InboxEndNotDeleted = 4,    ///< "KEPT": the site did not delete them (no check box, no delete
                               ///< button, a confirmation page, a failed delete); its list is as before
    InboxEndPartlyDeleted = 5, ///< "KEPT": the site's list changed by the delete but still shows some
                               ///< of their addresses, or could not be looked at after it: what stays
                               ///< there may be new messages at freed addresses
};

// What each companion shows when its arguments are refused.
inline const QString kPostcrawlUsage = QStringLiteral("Use PTR-Kelvane!");
inline const QString kTallyscopeUsage =
    QStringLiteral("Usage: tallyscope ID_PTR points(Y/N) URL parent_window_handle no");
inline const QString kClickrallyUsage = QStringLiteral("Improper usage! Use PTR Kelvane!");

// Folders under the program folder.
inline const QString kEarningsFolder = QStringLiteral("Earnings");
inline const QString kInboxFolder = QStringLiteral("Inbox");
inline const QString kTmpFolder = QStringLiteral("Tmp");
inline const QString kDataFolder = QStringLiteral("Data");
inline const QString kOutboxFolder = QStringLiteral("Outbox");
inline const QString kLangFolder = QStringLiteral("Lang");

// Files of the program folder, and of its Data folder.
inline const QString kDatabaseFileName = QStringLiteral("PTR.FDB");
inline const QString kCheatFileName = QStringLiteral("Cheat.txt");
inline const QString kAdsFileName = QStringLiteral("Ads.txt");

// Companion executables, found in the program folder.
inline const QString kPostcrawlExe = QStringLiteral("postcrawl");
inline const QString kTallyscopeExe = QStringLiteral("tallyscope");
inline const QString kClickrallyExe = QStringLiteral("clickrally");

/** The folder of the running executable, without a trailing separator. Every program
 *  builds all of its paths from it. */
QString programFolder();

/** "http://www." + www when dotWww, otherwise "http://" + www. */
QString SitePrefix(bool dotWww, const QString &www);

/** Splits a job line into an argument vector at runs of blanks (spaces and tabs), the way
 *  the companions read their command line; empty pieces vanish, so an empty field
 *  changes the count. No shell is ever involved. */
QStringList splitJobLine(const QString &line);

/** Strict decimal integer of an argument: an optional "+" or "-" and one or more ASCII
 *  digits, nothing else, within [min, max]. */
std::optional<qint64> parseDecimalArgument(const QString &text, qint64 min, qint64 max);

/** A companion's arguments as the program received them (argv[1] on), decoded as Qt decodes
 *  them: the checks below run on these before the QApplication exists, which never sees them
 *  (it would take some as its own options, such as -platformpluginpath). */
QStringList commandLineArguments(int argc, const char *const *argv);

// Argument checks. `args` are the arguments without the program name. Each argument is
// split again at blanks, so a value holding a blank changes the count as it would on a
// command line.

// endpoint: the main program's posted-message endpoint (its process id), decimal.
struct PostcrawlArgs {
    int ptrId;
    QString inboxUrl;
    QString linkPattern;
    qint64 endpoint;
    int slot;
};
std::optional<PostcrawlArgs> parsePostcrawlArgs(const QStringList &args);

struct TallyscopeArgs {
    int ptrId;
    bool points;
    QString earningsUrl;
    qint64 endpoint;
    int slot;
};
std::optional<TallyscopeArgs> parseTallyscopeArgs(const QStringList &args);

// pagePaths: argument 2 split at commas, in order.
struct ClickrallyArgs {
    QString sitePrefix;
    QStringList pagePaths;
    QString linkPattern;
};
std::optional<ClickrallyArgs> parseClickrallyArgs(const QStringList &args);

} // namespace ptr
