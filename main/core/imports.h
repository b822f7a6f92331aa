#pragma once

#include "main/core/data.h"
#include "main/core/logkind.h"

#include <QByteArray>
#include <QString>
#include <functional>

/**
 * @short The import of the companions' result files without a window: inbox message files as
 * received mails, earnings report files into the programs' figures, and the clean-up of the
 * earnings folder at start.
 */
namespace imports {

struct Events
{
    /// Appends a line; the log takes o.
    std::function<void(const QString &text, TInteger *o, LogKind kind)> Log;
    std::function<void()> SelectLast;
    /// Lets pending window messages run.
    std::function<void()> Pump;
    /// For tests: told each point of a file's import ("stored": stored, not committed;
    /// "committed": committed, the file not yet deleted; "deleted").
    std::function<void(const char *point)> Reached;
};

/// A file above this size is not loaded: it stays, with a log line.
inline constexpr qint64 MaxInboxFileSize = 10 * 1024 * 1024;

/// The text of a downloaded page: UTF-8, or Windows-1252 where it is not valid UTF-8.
QString decodePage(const QByteArray &bytes);

/// The stored text of an imported page: the two header lines, then the page's lines with
/// "&nbsp;" and "&quot;" removed, every line ended by CR LF.
QString inboxMailText(const QString &page);

/// The system's time of day, as the header lines show it.
QString timeOfDay();

/// The identity an imported inbox message keeps in INBOX_DIGESTS (SHA-256, 32 hex digits): the
/// address it was downloaded from ("" when its file does not carry it), what the member reads of
/// the page (mailtext::readableText) and the paid links the mail would get with linkBase, in their
/// order. Not its subject, which a site may show in markup of its own while the message is unread,
/// and not what varies between views without being read (comments, scripts, markup).
QString inboxDigest(const QString &origin, const QString &page, const QString &linkBase);

/// The identity that earlier versions kept: SHA-256 of the subject (UTF-8), a NUL and the file's
/// bytes. A file that matches one is still known, so an older database stores nothing twice.
QString legacyInboxDigest(const QString &subject, const QByteArray &bytes);

/// Imports every inbox message file of inboxFolder, each file one unit committed on its own and
/// deleted after its commit; a file that fails stays, with a log line, and the walk goes on.
/// The message's digest is committed with its mail, so a file met again (a kill between commit and
/// deletion, or the same message downloaded again) is deleted with a log line, not stored twice.
/// Links, other non-regular files and names that are not UTF-8 are left alone, each told once.
/// Returns the number of files walked, or -1 when no ".ptr" file waited (nothing is logged).
int importInbox(Tdm &d, const QString &inboxFolder, const QString &cheatFile, const Events &ev);

/// Drops the inbox digests of those programs (their sites deleted messages, so what they list
/// later may be new at an old address) that have no ".ptr" file waiting in inboxFolder; commits.
/// Returns the programs dropped.
QList<int> dropInboxDigests(Tdm &d, const QString &inboxFolder, const QList<int> &programs);

/// Imports every earnings report of earningsFolder into its program's eight figures, with a
/// statement of its own (the shared PTRS is left alone), in one commit; the reports are deleted
/// after it, those of unknown programs too. Returns the number of reports taken, or -1 when none
/// waited (nothing is logged).
int importEarnings(Tdm &d, const QString &earningsFolder, const Events &ev);

/// Creates earningsFolder when missing and deletes the "<ID>.txt" files of IDs that PTRS does not
/// hold. When PTRS cannot be read, deletes nothing and raises the error.
void cleanEarningsFolder(Tdm &d, const QString &earningsFolder);

} // namespace imports
