#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

/**
 * @short Text work of the mail control: header fields of a message source, addresses,
 * encoded words, the byte-to-text rule of message texts and the build of an outgoing message.
 */
namespace mailformat {

/** Message bytes as text: UTF-8 where they are valid UTF-8, else Windows-1252. */
QString decodeText(const QByteArray &bytes);

/** The value of the first header field `name` (any case) of a message source or header block,
 *  unfolded and trimmed, still with its encoded words; empty when there is none. */
QString headerField(const QByteArray &message, const QString &name);

/** RFC 2047 encoded words decoded ("=?UTF-8?B?...?=", "=?ISO-8859-1?Q?...?="); the blanks
 *  between two adjacent encoded words vanish. */
QString decodeWords(const QString &value);

/** The addr-spec of the first mailbox of an address field: "Name <a@b>" gives "a@b",
 *  "a@b (Name)" gives "a@b". Case is kept. */
QString addressOf(const QString &value);

/** A bare ASCII address with one "@" and nothing that could start another header or
 *  command (no blanks, controls, brackets, quotes, commas). */
bool isPlainAddress(const QString &address);

/** The sender address of a reply: a USERNAME that holds "@" as it stands; else USERNAME, "@"
 *  and HOST after its first "." (at most 1000 characters), or the whole HOST without ".". */
QString senderAddress(const QString &userName, const QString &host);

/** An outgoing text message with CR LF line ends. The addresses must pass isPlainAddress;
 *  cc may be empty. A subject or body outside ASCII goes as UTF-8 (encoded words, base64). */
QByteArray buildMessage(const QString &from, const QString &to, const QString &cc,
                        const QString &subject, const QString &body, const QDateTime &date);

} // namespace mailformat
