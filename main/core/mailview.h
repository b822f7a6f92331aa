#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

/**
 * @short The mail view's rules without a window: where a stored mail's header ends, whether
 * its body is HTML, the links it lists, its cheat test, the reply fields and the reply file.
 */
namespace mailview {

/// A stored mail text cut at its marker line.
struct MailParts
{
    QString header; ///< the text before the marker line
    QString body;   ///< the text after the marker line and its CR LF
};

/// Header and body of a stored mail text. A text without the marker line is all body with an
/// empty header: the view opens on the body, so the member sees the whole mail and its links
/// instead of an empty page.
MailParts splitMail(const QString &stored);

/// True when body holds, in exactly this case, one of the HTML marks the view knows
/// ("<html>", "&nbsp;", "<body>", "</p>", "</font>", "</form>", each all lower or all upper).
bool isHtml(const QString &body);

/// The links the view lists for body, in text order, duplicates included: the hidden tag cut
/// out first, each line trimmed and its three quoted-printable escapes decoded, links of the
/// forms "http://" + base and "http://www." + base (base compared in lower case), one trailing
/// '=' dropped.
QStringList extractLinks(const QString &body, const QString &linkBase);

/// The outcome of the view's cheat test.
struct CheatResult
{
    QString text;       ///< what the memo shows: upper case, hidden tag and disregard texts gone
    QString label;      ///< "HIDDEN CHEAT! " when a tag was cut, then the identifier or "Cheat test OK"
    bool found = false;
    qsizetype selStart = -1; ///< the stretch from the identifier's first letter ...
    qsizetype selEnd = -1;   ///< ... to just past the letter that completes it (-1 when none)
};

/// The view's cheat test of memoText against identifiers (list order counts) after cutting the
/// disregard texts (ignoring case, in list order).
CheatResult cheatTest(const QString &memoText, const QStringList &identifiers, const QStringList &disregardTexts);

/// Reply recipient and subject from the header's lines: every line containing "from:" sets
/// *to, every line containing "subject:" sets *subject ("Re: " + the rest); a later line wins.
/// Fields no line names are left as they are.
void replyFields(const QStringList &headerLines, QString *to, QString *subject);

/// The reply file's bytes: recipient, subject, then the text's lines, each ended by CR LF, in UTF-8.
QByteArray replyFileBytes(const QString &to, const QString &subject, const QStringList &lines);

/// Writes bytes to the first free outboxFolder/<n>.pmsg (n from 1 on) and gives its path in
/// *fileName. The file appears whole or not at all, and an existing reply file is never
/// replaced. False with *error set when it cannot be written.
bool writeReplyFile(const QString &outboxFolder, const QByteArray &bytes, QString *fileName, QString *error);

} // namespace mailview
