// The windowless half of tallyscope: the figure formats, the expression object the figures
// are searched with, the conversion of a figure, the pattern file and the building of a
// pattern that finds one figure again.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>
#include <vector>

namespace ptr {

struct FigureFormat {
    const char *caption;
    const char *expression;
};

/** Cash figures; index 3 ("$1,234.56") is the default. */
extern const FigureFormat CashFormats[4];
/** Points figures. */
extern const FigureFormat PointFormats[8];
constexpr int kCashFormatCount = 4;
constexpr int kPointFormatCount = 8;

class RegExprError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/**
 * A regular expression as the figures are searched with it: case-sensitive, "." across line
 * breaks, "^" and "$" only at the ends of the whole text, greedy. An empty or malformed
 * expression is an error when it is first executed (QRegularExpression takes an empty one as
 * valid), as is an execNext() after an execution that found nothing.
 */
class RegExpr
{
public:
    void setExpression(const QString &expression);
    QString expression() const { return m_re.pattern(); }

    /** Finds the leftmost match in `input`. */
    bool exec(const QString &input);
    /** Finds the next match after the end of the last one (one character on after an empty one). */
    bool execNext();

    QString match() const { return m_match.captured(0); }
    /** 1-based position of the match in the input. */
    int matchPos() const { return int(m_match.capturedStart(0)) + 1; }
    int matchLen() const { return int(m_match.capturedLength(0)); }

private:
    void compile();
    bool execAt(qsizetype offset);

    QRegularExpression m_re;
    QString m_input;
    QRegularExpressionMatch m_match;
    QRegularExpression::MatchOptions m_options;
    bool m_found = false;
    bool m_executed = false;
};

/** A figure's text as currency in units of 1/10000: "," dropped, only digits and "." kept
 *  (a sign is dropped too), the exact decimal rounded half to even; nullopt when nothing is
 *  left to read or the value does not fit the currency range. */
std::optional<qint64> FigureToCurrency(const QString &figure);

/** What a pattern file holds. Credit/debit formats are -1 when those figures are off. */
struct EarningsPatterns {
    int cashFormat = 3;
    int pointsFormat = 4;
    int cashCdFormat = 3;
    int pointsCdFormat = 1;
    /** Cash direct, downline, credits, debits, then (with points) the same for points. */
    QStringList patterns;
};

/** Reads a pattern file; nullopt when it is missing or not in the format the program writes (a
 *  bad first line, a format index outside its table, too few lines), so that the member is
 *  asked again. A file that is there but cannot be read (no permission, a folder of that name)
 *  is no missing one: nullopt with `error` saying why. */
std::optional<EarningsPatterns> readPatternFile(const QString &path, bool points, QString *error = nullptr);

/** Writes the pattern file: line 1 the four formats, then 4 (8 with points) patterns, then
 *  "-- <caption> --", lines ended by CR LF. Written under a temporary name and renamed, so
 *  a failed write keeps the file that was there. */
bool writePatternFile(const QString &path, const EarningsPatterns &patterns, bool points,
                      const QString &caption, QString *error);

/** The characters a pattern escapes with a backslash. */
inline const QString kPatternEscapes = QStringLiteral(".,[]{}\\|$^*()+?");

struct BuiltPattern {
    QString pattern;
    /** Empty when the pattern was built; otherwise what the member is told. */
    QString error;
    /** The engine refused the pattern (shown in an input box) rather than finding nothing. */
    bool refused = false;
};

/**
 * The pattern of the figure at 1-based `position` with `length` in `pageText`: `format`
 * followed by the escaped characters after the figure, one more at a time, until the
 * pattern matches exactly once (the page's last character is never taken). Gives the same
 * pattern as searching the whole page after each appended character, but searches it once
 * and then only tries the places that still match.
 */
BuiltPattern buildPattern(const QString &pageText, const QString &format, int position, int length);

} // namespace ptr
