#pragma once

#include <QString>
#include <QStringList>

#include <memory>

/**
 * @short The stored mail text, the link extraction and the cheat test: pure text
 * functions without database access (the data module feeds them and stores the results).
 *
 * Case changes touch the letters A to Z only, so a position in a text and in its
 * case-changed copy always name the same character.
 */
namespace mailtext {

inline constexpr QLatin1String MarkerLine("-* end of header *-");
inline constexpr QLatin1String InboxHeaderLine("Download from web site inbox");

QString upperAZ(const QString &s);
QString lowerAZ(const QString &s);

/** A sender address as EMAILS stores it and the mail reader looks it up: trimmed, letters A to Z
 *  lower-cased. Every writer of EMAILS and the reader's lookup use this one rule. */
QString senderAddress(const QString &s);
/** Why an address that is empty by that rule is refused. */
inline constexpr QLatin1String EmptySenderText(
    "An empty address is not stored: it would take every mail that has no sender.");

/** The stored text of a message read from a mail account: "&nbsp;" and "&quot;" removed,
 *  the first blank line becomes the marker line, later blank lines go; CR LF after each line. */
QString composeAccountMail(const QString &message);
/** The stored text of a web-inbox message file: the inbox header line, the marker line,
 *  then the file's lines with "&nbsp;" and "&quot;" removed; CR LF after each line. */
QString composeInboxMail(const QString &fileText);

/** What a member reads of an HTML page, for telling whether two pages are one message: comments,
 *  scripts, styles and tags removed (each leaves a blank), the usual named entities and numeric
 *  character references decoded, white space (no-break space included) run together into one
 *  blank, no blank at either end. Two views of a page that differ only in what is not shown (a
 *  counter in a comment, a script, attributes, markup around a text) give the same text. */
QString readableText(const QString &html);

/** Cuts the first hidden form field tag out of s; true when one was cut. */
bool RemoveHiddenTag(QString &s);

/** Every link of body (hidden tag removed from a copy first) in text order, duplicates
 *  included. linkBase is the program's link host followed by its link path. */
QStringList extractLinks(const QString &body, const QString &linkBase);

/** The lines of the cheat identifier file, upper-cased (a to z), empty lines kept;
 *  a missing file gives an empty list. CR LF, LF and CR all end a line. */
QStringList loadCheatIdentifiers(const QString &fileName);

/** The cheat test, straight as stated: the reference for CheatMatcher. */
bool findCheatIdentifierNaive(const QString &text, const QStringList &identifiers,
                              const QStringList &disregardTexts, QString *found);

/**
 * @short The cheat test of a mail text against the identifier list.
 *
 * Gives the same answer as findCheatIdentifierNaive (the first identifier in list
 * order whose letters occur) but scans each mail once per automaton instead of once
 * per identifier and disregard text. Keeps the automaton of the last disregard list
 * it saw, so it is not for use from several threads at once.
 */
class CheatMatcher
{
public:
    CheatMatcher();
    ~CheatMatcher();
    CheatMatcher(const CheatMatcher &) = delete;
    CheatMatcher &operator=(const CheatMatcher &) = delete;

    void setIdentifiers(const QStringList &identifiers);
    QStringList identifiers() const { return m_identifiers; }

    /** True and *found := the identifier when one matches; false and *found untouched otherwise. */
    bool find(const QString &text, const QStringList &disregardTexts, QString *found) const;

private:
    bool report(int hit, QString *found) const;

    struct LetterAutomaton;
    struct DisregardAutomaton;

    QStringList m_identifiers;
    std::unique_ptr<LetterAutomaton> m_letters;
    mutable std::unique_ptr<DisregardAutomaton> m_disregard;
};

} // namespace mailtext
