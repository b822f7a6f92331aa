/*
 * Helpers for the command lines the programs pass to each other: splitting a job line at blanks,
 * parsing bounded decimal numbers without wrap-around, and turning argument lists into the
 * argument structs of the three companions. Each parse function first resplits its arguments, so a
 * value holding blanks counts as several, then checks the field count and each numeric field, and
 * gives nullopt on any mismatch.
 */
#include "protocol/contract.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <limits>

namespace ptr {

QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Before the application object exists (or in a tool without one).
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

QString SitePrefix(bool dotWww, const QString &www)
{
    return (dotWww ? QStringLiteral("http://www.") : QStringLiteral("http://")) + www;
}

// Runs of spaces and tabs count as one separator with no quoting: "a  b\t" gives ["a", "b"], and a
// blank line gives an empty list.
QStringList splitJobLine(const QString &line)
{
    QStringList parts;
    QString current;
    for (const QChar c : line) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (!current.isEmpty())
                parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        parts.append(current);
    return parts;
}

// Takes only an optional sign followed by ASCII digits; blanks, "", "+" and "-" give nullopt, and
// both bounds are inclusive.
std::optional<qint64> parseDecimalArgument(const QString &text, qint64 min, qint64 max)
{
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulate as a negative number so that the most negative value fits too.
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // The next value, value * 10 - digit, stays at or above the minimum exactly when value is
        // at least (min + digit) / 10; truncating division rounds that negative quotient up, which
        // keeps the test exact.
        if (value < (std::numeric_limits<qint64>::min() + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // "9223372036854775808" without a minus sign accumulates to the minimum, which has no
        // positive counterpart.
        if (value == std::numeric_limits<qint64>::min())
            return std::nullopt;
        value = -value;
    }
    if (value < min || value > max)
        return std::nullopt;
    return value;
}

QStringList commandLineArguments(int argc, const char *const *argv)
{
    QStringList args;
    // argv[0], the program itself, is skipped.
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    return args;
}

namespace {

constexpr qint64 kIntMax = std::numeric_limits<int>::max();
constexpr qint64 kInt64Max = std::numeric_limits<qint64>::max();

// The command line as the companion would see it: every value split again at blanks.
QStringList resplit(const QStringList &args)
{
    QStringList out;
    for (const QString &a : args)
        out += splitJobLine(a);
    return out;
}

} // namespace

std::optional<PostcrawlArgs> parsePostcrawlArgs(const QStringList &rawArgs)
{
    const QStringList args = resplit(rawArgs);
    // A blank inside one of the text fields makes more than five fields, and the line is refused.
    if (args.size() != 5)
        return std::nullopt;
    // The id must be at least 1, and id and slot must fit an int, so the int() conversions below
    // keep the parsed value.
    const auto id = parseDecimalArgument(args[0], 1, kIntMax);
    const auto endpoint = parseDecimalArgument(args[3], 0, kInt64Max);
    const auto slot = parseDecimalArgument(args[4], 0, kIntMax);
    if (!id || !endpoint || !slot)
        return std::nullopt;
    return PostcrawlArgs{int(*id), args[1], args[2], *endpoint, int(*slot)};
}

std::optional<TallyscopeArgs> parseTallyscopeArgs(const QStringList &rawArgs)
{
    const QStringList args = resplit(rawArgs);
    if (args.size() != 5)
        return std::nullopt;
    const auto id = parseDecimalArgument(args[0], 1, kIntMax);
    // Only "Y" or "N", in capitals, are accepted.
    const bool pointsOk = args[1] == QLatin1String("Y") || args[1] == QLatin1String("N");
    const auto endpoint = parseDecimalArgument(args[3], 0, kInt64Max);
    const auto slot = parseDecimalArgument(args[4], 0, kIntMax);
    if (!id || !pointsOk || !endpoint || !slot)
        return std::nullopt;
    return TallyscopeArgs{int(*id), args[1] == QLatin1String("Y"), args[2], *endpoint, int(*slot)};
}

std::optional<ClickrallyArgs> parseClickrallyArgs(const QStringList &rawArgs)
{
    const QStringList args = resplit(rawArgs);
    if (args.size() != 3)
        return std::nullopt;
    // The middle field splits at commas: "a" gives ["a"], and "a,,b" keeps an empty entry between
    // them.
    return ClickrallyArgs{args[0], args[1].split(QLatin1Char(',')), args[2]};
}

} // namespace ptr
