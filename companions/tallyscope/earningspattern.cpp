#include "tallyscope/earningspattern.h"

#include <QFile>
#include <QSaveFile>
#include <limits>

namespace ptr {

const FigureFormat CashFormats[4] = {
    {"1234.56", R"([+\-]?\d+\.\d{1,4})"},
    {"1,234.56", R"([+\-]?\d{1,3}(\,\d{3})*\.\d{1,4})"},
    {"$1234.56", R"(\$[+\-]?\d+\.\d{1,4})"},
    {"$1,234.56", R"(\$[+\-]?\d{1,3}(\,\d{3})*\.\d{1,4})"},
};

const FigureFormat PointFormats[8] = {
    {">1234<", R"(>[+\-]?\d+<)"},
    {">1,234<", R"(>[+\-]?\d{1,3}(\,\d{3})*<)"},
    {">1234.56<", R"(>[+\-]?\d+\.\d{1,4}<)"},
    {">1,234.56<", R"(>[+\-]?\d{1,3}(\,\d{3})*\.\d{1,4}<)"},
    {"1234 point", R"([+\-]?\d+point)"},
    {"1,234 point", R"([+\-]?\d{1,3}(\,\d{3})*point)"},
    {"1234.56 point", R"([+\-]?\d+\.\d{1,4}point)"},
    {"1,234.56 point", R"([+\-]?\d{1,3}(\,\d{3})*\.\d{1,4}point)"},
};

namespace {

QRegularExpression figureExpression(const QString &expression)
{
    // Case-sensitive and greedy are the defaults; without MultilineOption "^" and "$"
    // match only at the ends of the whole text.
    return QRegularExpression(expression, QRegularExpression::DotMatchesEverythingOption);
}

// The engine checks the whole subject for valid UTF-16 before every match unless told not to,
// which makes each step through a large page cost the page; a subject is checked once here
// and only a valid one skips the engine's check.
QRegularExpression::MatchOptions subjectOptions(const QString &subject)
{
    return QStringView(subject).isValidUtf16() ? QRegularExpression::DontCheckSubjectStringMatchOption
                                               : QRegularExpression::NoMatchOption;
}

void checkExpression(const QRegularExpression &re)
{
    if (re.pattern().isEmpty())
        throw RegExprError("empty expression");
    if (!re.isValid())
        throw RegExprError(re.errorString().toStdString());
}

} // namespace

void RegExpr::setExpression(const QString &expression)
{
    m_re = figureExpression(expression);
    m_found = false;
    m_executed = false;
}

bool RegExpr::exec(const QString &input)
{
    checkExpression(m_re);
    m_input = input;
    m_options = subjectOptions(m_input);
    return execAt(0);
}

bool RegExpr::execNext()
{
    if (!m_executed || !m_found)
        throw RegExprError("no match to continue from");
    qsizetype offset = m_match.capturedEnd(0);
    if (m_match.capturedLength(0) == 0)
        ++offset;
    if (offset > m_input.size()) {
        m_found = false;
        return false;
    }
    return execAt(offset);
}

bool RegExpr::execAt(qsizetype offset)
{
    m_match = m_re.match(m_input, offset, QRegularExpression::NormalMatch, m_options);
    m_executed = true;
    m_found = m_match.hasMatch();
    return m_found;
}

std::optional<qint64> FigureToCurrency(const QString &figure)
{
    // Works on the decimal text, never a float, so neither the locale nor binary rounding
    // can change a figure.
    QString kept;
    for (const QChar c : figure) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.'))
            kept.append(c);
    }
    if (kept.count(QLatin1Char('.')) > 1)
        return std::nullopt;
    const qsizetype dot = kept.indexOf(QLatin1Char('.'));
    QString whole = dot < 0 ? kept : kept.left(dot);
    const QString fraction = dot < 0 ? QString() : kept.mid(dot + 1);
    if (whole.isEmpty() && fraction.isEmpty())
        return std::nullopt;
    while (whole.size() > 1 && whole.front() == QLatin1Char('0'))
        whole.remove(0, 1);
    // The currency range ends at 922337203685477.5807: 15 digits before the point.
    if (whole.size() > 15)
        return std::nullopt;
    quint64 value = whole.isEmpty() ? 0 : whole.toULongLong();
    for (int i = 0; i < 4; ++i)
        value = value * 10 + (i < fraction.size() ? fraction.at(i).digitValue() : 0);
    if (fraction.size() > 4) {
        const int next = fraction.at(4).digitValue();
        bool beyond = false;
        for (qsizetype i = 5; i < fraction.size(); ++i)
            beyond = beyond || fraction.at(i) != QLatin1Char('0');
        if (next > 5 || (next == 5 && (beyond || value % 2 == 1)))
            ++value;
    }
    if (value > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return qint64(value);
}

std::optional<EarningsPatterns> readPatternFile(const QString &path, bool points, QString *error)
{
    if (error)
        error->clear();
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    const auto unreadable = [&] {
        if (error)
            *error = QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString());
        return std::nullopt;
    };
    if (!file.open(QIODevice::ReadOnly))
        return unreadable();
    QString text = QString::fromUtf8(file.readAll());
    if (file.error() != QFileDevice::NoError)
        return unreadable();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int patternCount = points ? 8 : 4;
    if (lines.size() < 1 + patternCount)
        return std::nullopt;

    static const QRegularExpression first(QStringLiteral("^(-?\\d{1,9}) (-?\\d{1,9}) (-?\\d{1,9}) (-?\\d{1,9})$"));
    const QRegularExpressionMatch m = first.match(lines.at(0));
    if (!m.hasMatch())
        return std::nullopt;
    EarningsPatterns result;
    result.cashFormat = m.captured(1).toInt();
    result.pointsFormat = m.captured(2).toInt();
    result.cashCdFormat = m.captured(3).toInt();
    result.pointsCdFormat = m.captured(4).toInt();
    auto inTable = [](int index, int count) { return index >= 0 && index < count; };
    // A switched-off credit/debit format is written as -1; any other value must index its table.
    if (!inTable(result.cashFormat, kCashFormatCount)
        || !inTable(result.pointsFormat, kPointFormatCount)
        || (result.cashCdFormat != -1 && !inTable(result.cashCdFormat, kCashFormatCount))
        || (result.pointsCdFormat != -1 && !inTable(result.pointsCdFormat, kPointFormatCount)))
        return std::nullopt;
    result.patterns = lines.mid(1, patternCount);
    return result;
}

bool writePatternFile(const QString &path, const EarningsPatterns &patterns, bool points,
                      const QString &caption, QString *error)
{
    QByteArray data = QStringLiteral("%1 %2 %3 %4\r\n")
                          .arg(patterns.cashFormat)
                          .arg(patterns.pointsFormat)
                          .arg(patterns.cashCdFormat)
                          .arg(patterns.pointsCdFormat)
                          .toUtf8();
    const int count = points ? 8 : 4;
    for (int i = 0; i < count; ++i)
        data += patterns.patterns.value(i).toUtf8() + "\r\n";
    data += QStringLiteral("-- %1 --\r\n").arg(caption).toUtf8();

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

BuiltPattern buildPattern(const QString &pageText, const QString &format, int position, int length)
{
    BuiltPattern result;
    result.pattern = format;
    const int last = position + length - 1;
    // The places (0-based starts) where the pattern still matches, each with the end of the
    // figure part of its match. The engine tries the format's ways to match in a fixed order
    // and takes the first that the literal text follows; a longer text fails every way that
    // failed before, so a place keeps its way while the next character follows it, and only
    // a place whose way breaks needs the engine again. Appending a character never adds a
    // place. So the page is searched once, and the growing pattern is compiled only when a
    // place needs it.
    struct Place {
        qsizetype start;
        qsizetype figureEnd;
    };
    std::vector<Place> places;
    const QRegularExpression::MatchOptions options = subjectOptions(pageText);
    const QRegularExpression::MatchOptions anchored = options | QRegularExpression::AnchorAtOffsetMatchOption;
    for (int k = 1; last + k < pageText.size(); ++k) {
        const QChar c = pageText.at(last + k - 1);
        if (kPatternEscapes.contains(c))
            result.pattern += QLatin1Char('\\');
        result.pattern += c;
        QRegularExpression re;
        auto compiled = [&]() -> const QRegularExpression & {
            if (re.pattern().isEmpty())
                re = figureExpression(result.pattern);
            return re;
        };
        // Half a surrogate pair is the one character the escaping cannot make valid.
        if (k == 1 || c.isSurrogate()) {
            if (!compiled().isValid()) {
                result.error = result.pattern;
                result.refused = true;
                return result;
            }
        }
        if (k == 1) {
            for (qsizetype offset = 0; offset <= pageText.size();) {
                const QRegularExpressionMatch m = re.match(pageText, offset, QRegularExpression::NormalMatch, options);
                if (!m.hasMatch())
                    break;
                places.push_back({m.capturedStart(0), m.capturedEnd(0) - k});
                offset = m.capturedStart(0) + 1;
            }
        } else {
            std::vector<Place> kept;
            for (Place place : places) {
                const qsizetype next = place.figureEnd + k - 1;
                if (next >= pageText.size() || pageText.at(next) != c) {
                    const QRegularExpressionMatch m =
                        compiled().match(pageText, place.start, QRegularExpression::NormalMatch, anchored);
                    if (!m.hasMatch())
                        continue;
                    place.figureEnd = m.capturedEnd(0) - k;
                }
                kept.push_back(place);
            }
            places.swap(kept);
        }
        if (places.empty()) {
            result.error = QStringLiteral("ERROR: ") + c;
            return result;
        }
        // A search of the page would find the first place, then go on after its end.
        if (places.back().start < places.front().figureEnd + k)
            return result;
    }
    return result;
}

} // namespace ptr
