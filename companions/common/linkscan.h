// Finding paid links in page text: the message links of a web inbox (postcrawl) and the
// paid-to-click links of a page (clickrally). Pure text work, so it is tested on its own.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace ptr {

/** s lower-cased one character at a time: each position names the same character in s and
 *  in the copy, whatever the text holds (QString::toLower turns U+0130 into two code units,
 *  which would shift every later position of a line searched in the copy and cut in s). */
QString lowerKeepingPositions(const QString &s);

/** The four texts a paid link begins with, built from the link pattern and lower-cased, in
 *  the order clickrally tries them. Page lines are searched lower-cased, so the pattern is
 *  too: a pattern typed with capitals must still match. */
QStringList paidLinkForms(const QString &pattern);

/** Splits a page text at CR LF, CR or LF. */
QStringList splitPageLines(const QString &text);

struct InboxLink {
    QString address;
    QString text; // the visible text of its anchor
};

/** The message links of an inbox page, in page order. Each line is trimmed and has "&amp;"
 *  replaced in place. Every link of a line is taken, leftmost first; an address met twice
 *  counts once. */
QList<InboxLink> scanInboxLines(QStringList &lines, const QString &pattern);

struct PtcLink {
    QString address;
    QString page; // the anchor alone as a small HTML page
};

/** The first paid link of a paid-to-click page text that is not in `visited` (compared
 *  without regard to case), or nullopt. Occurrences of the pattern followed by "'" (script
 *  texts, not links) are removed first. Within a line an onclick script link comes first,
 *  then the link forms in their order; every link of the line is tried in turn. An address
 *  inside an onclick script belongs to that script's link and is not a link of its own. */
std::optional<PtcLink> findUnvisitedPtcLink(const QString &pageText, const QString &pattern,
                                            const QStringList &visited);

/** The text without target attributes, in any case, so a shown link opens in place. */
QString removeTargetAttributes(QString html);

} // namespace ptr
