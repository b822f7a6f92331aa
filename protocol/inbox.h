// The inbox message files <ID>.<n>.<text>.ptr that postcrawl writes and the main program
// imports as received mails.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace ptr {

/** "<ID>.<n>.<text>.ptr" with characters a file name cannot or should not hold replaced:
 *  ` ; " ' : \ | / < > and control characters by "-", "*" by ".", "?" by "_", bidirectional
 *  controls by a blank. The text is cut so that the name stays within 255 bytes of UTF-8. */
QString inboxFileName(int ptrId, int n, const QString &text);

/** The extended attribute of an inbox message file that holds the address it was downloaded
 *  from (the name browsers give it). The import counts the address into the message's identity. */
inline constexpr char kInboxOriginAttribute[] = "user.xdg.origin.url";

/** Stores one downloaded message body in inboxFolder under inboxFileName(). Written under a
 *  temporary name and renamed into place; a file that already waits for import is never
 *  replaced: the next free number n is taken instead. A non-empty origin goes into the file's
 *  kInboxOriginAttribute where the file system takes one (the file is kept without it where
 *  not). Returns the final path, or "" on failure with *error set (if given). */
QString writeInboxMessage(const QString &inboxFolder, int ptrId, int n, const QString &text,
                          const QByteArray &body, QString *error, const QString &origin = QString());

/** The address an open inbox message file was downloaded from; "" when it carries none. */
QString inboxMessageOrigin(int fd);

struct InboxFileInfo {
    int ptrId;
    QString subject;
};

/** ID = the leading decimal digits; subject = what follows the second "." without the
 *  final ".ptr" (it may hold dots). nullopt for names that do not fit, temporary names
 *  included. */
std::optional<InboxFileInfo> parseInboxFileName(const QString &fileName);

} // namespace ptr
