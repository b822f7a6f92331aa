/*
 * Writes and reads the eight-figure earnings report. Each figure is an integer count of 1/10000
 * units. Writing formats each figure as 23-character scientific text followed by its label and CR
 * LF, then places the file through a temporary name renamed over any existing report. Reading
 * parses the number at the start of each of the first eight lines from its decimal digits alone,
 * so no binary floating point is involved. The name helpers let an import pick out report files
 * and skip ones still under a temporary name.
 */
#include "protocol/earnings.h"
#include "protocol/resultfile.h"

#include <QDir>
#include <QFile>
#include <limits>

namespace ptr {

namespace {

// Label k follows cash figure k, and kPointsLabels[k] follows figure 4 + k.
const char *const kCashLabels[4] = {" Cash direct earnings", " Cash downline earnings",
                                    " Cash credits", " Cash debits"};
const char *const kPointsLabels[4] = {" Points direct earnings", " Points downline earnings",
                                      " Points credits", " Points debits"};

// One digit before the point and fourteen after it, which keeps the formatted figure at 23
// characters.
constexpr int kSignificantDigits = 15;

// Rounds a decimal digit string to `keep` digits, half away from zero; returns whether a
// carry added a digit in front.
bool roundDigits(QByteArray &digits, int keep)
{
    if (digits.size() <= keep)
        return false;
    const bool up = digits[keep] >= '5';
    digits.truncate(keep);
    if (!up)
        return false;
    // This propagates the carry. For example, "99995" with keep 4 becomes "0000", then "10000"
    // once the 1 is prepended, then "1000" after truncation; the true return tells the caller to
    // raise the exponent.
    for (int i = keep - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits.prepend('1');
    digits.truncate(keep);
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads the real number at the start of a line and returns it times 10000, rounded half to
// even. Works on the decimal text itself, so 0.00025 gives 2 and 0.00035 gives 4 whatever
// binary floating point would make of them, and no locale is consulted.
std::optional<qint64> parseFigureLine(const QByteArray &line)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && isBlank(line[i]))
        ++i;
    bool negative = false;
    if (i < n && (line[i] == '+' || line[i] == '-'))
        negative = line[i++] == '-';

    QByteArray mantissa;
    qint64 fractionDigits = 0;
    bool anyDigit = false;
    while (i < n && isDigit(line[i])) {
        mantissa.append(line[i++]);
        anyDigit = true;
    }
    if (i < n && line[i] == '.') {
        ++i;
        while (i < n && isDigit(line[i])) {
            mantissa.append(line[i++]);
            ++fractionDigits;
            anyDigit = true;
        }
    }
    if (!anyDigit)
        return std::nullopt;

    // A sign or letter "e" must be followed by at least one digit, or the line is refused.
    qint64 exponent = 0;
    if (i < n && (line[i] == 'e' || line[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (line[i] == '+' || line[i] == '-'))
            expNegative = line[i++] == '-';
        if (i >= n || !isDigit(line[i]))
            return std::nullopt;
        while (i < n && isDigit(line[i])) {
            // Saturate: any exponent this large already decides the result.
            if (exponent < 1000000)
                exponent = exponent * 10 + (line[i] - '0');
            ++i;
        }
        if (expNegative)
            exponent = -exponent;
    }
    // The number is a token of its own: the label, if any, starts with a blank.
    if (i < n && !isBlank(line[i]) && line[i] != '\r')
        return std::nullopt;

    // value * 10000 = mantissa * 10^scale
    qint64 scale = exponent - fractionDigits + 4;
    // Leading zeros are stripped so that only significant digits count against the 19-digit limit.
    // For example, "1.5e-3" gives mantissa "15", one fraction digit and exponent -3, so scale is 0
    // and the result is 15.
    int lead = 0;
    while (lead < mantissa.size() && mantissa[lead] == '0')
        ++lead;
    mantissa.remove(0, lead);
    // An all-zero number gives 0 even with a huge exponent, before any size check can refuse it.
    if (mantissa.isEmpty())
        return 0;

    quint64 magnitude = 0;
    if (scale >= 0) {
        // At most 19 digits keeps the value below 2^64 so the quint64 cannot wrap; the signed
        // bound is checked at the end.
        if (mantissa.size() + scale > 19)
            return std::nullopt;
        for (char c : mantissa)
            magnitude = magnitude * 10 + quint64(c - '0');
        for (qint64 k = 0; k < scale; ++k)
            magnitude *= 10;
    } else {
        const qint64 dropped = -scale;
        if (dropped > mantissa.size())
            return 0; // below 0.1 of a unit
        const QByteArray kept = mantissa.left(mantissa.size() - dropped);
        const QByteArray rest = mantissa.mid(mantissa.size() - dropped);
        if (kept.size() > 19)
            return std::nullopt;
        for (char c : kept)
            magnitude = magnitude * 10 + quint64(c - '0');
        // A dropped part of exactly one half (a "5" followed only by zeros) rounds to the even
        // kept value; anything above one half rounds up.
        bool roundUp = false;
        if (rest[0] > '5') {
            roundUp = true;
        } else if (rest[0] == '5') {
            bool beyondHalf = false;
            for (int k = 1; k < rest.size(); ++k)
                beyondHalf = beyondHalf || rest[k] != '0';
            roundUp = beyondHalf || (magnitude % 2 == 1);
        }
        if (roundUp)
            ++magnitude;
    }
    // This also refuses -2^63, since magnitudes are capped at the largest positive qint64.
    if (magnitude > quint64(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    return negative ? -qint64(magnitude) : qint64(magnitude);
}

} // namespace

QByteArray formatEarningsNumber(qint64 currency)
{
    if (currency == 0)
        return QByteArrayLiteral(" 0.00000000000000E+0000");
    // Negating in unsigned arithmetic keeps the smallest qint64 from overflowing.
    const quint64 magnitude = currency < 0 ? 0 - quint64(currency) : quint64(currency);
    QByteArray digits = QByteArray::number(magnitude);
    // For example, 12345600 has digits "12345600", so the exponent is 8 - 1 - 4 = 3, giving
    // 1234.56.
    int exponent = int(digits.size()) - 1 - 4; // the value is magnitude / 10^4
    if (roundDigits(digits, kSignificantDigits))
        ++exponent;
    // Short digit strings are padded with trailing zeros to the full mantissa, so "5" with
    // exponent -4 prints as 5.00000000000000E-0004.
    digits = digits.leftJustified(kSignificantDigits, '0');

    QByteArray out;
    out.reserve(23);
    out.append(currency < 0 ? '-' : ' ');
    out.append(digits[0]);
    out.append('.');
    out.append(digits.mid(1));
    out.append('E');
    out.append(exponent < 0 ? '-' : '+');
    out.append(QByteArray::number(qAbs(exponent)).rightJustified(4, '0'));
    return out;
}

QString earningsReportName(int ptrId)
{
    return QString::number(ptrId) + QStringLiteral(".earn");
}

bool writeEarningsReport(const QString &folder, int ptrId, const EarningsFigures &figures,
                         bool points, QString *error)
{
    QByteArray text;
    for (int k = 0; k < 4; ++k)
        text += formatEarningsNumber(figures[k]) + kCashLabels[k] + "\r\n";
    for (int k = 0; k < 4; ++k) {
        if (points)
            text += formatEarningsNumber(figures[4 + k]) + kPointsLabels[k] + "\r\n";
        else
            text += QByteArray("0") + kPointsLabels[k] + "\r\n";
    }
    const QString target = QDir(folder).filePath(earningsReportName(ptrId));
    return detail::writeThenPlace(
        folder, text,
        [&](const QString &temp, QString *err) { return detail::renameReplacing(temp, target, err); },
        error);
}

std::optional<EarningsFigures> readEarningsReport(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A report is eight short lines; anything far larger is not one of ours.
    const QByteArray data = file.read(1 << 20);
    EarningsFigures figures{};
    qsizetype pos = 0;
    // Only the first eight lines count and anything after them is ignored. A CR before the LF is
    // accepted because parseFigureLine stops at '\r'.
    for (int k = 0; k < 8; ++k) {
        if (pos >= data.size())
            return std::nullopt;
        qsizetype end = data.indexOf('\n', pos);
        if (end < 0)
            end = data.size();
        const auto figure = parseFigureLine(data.mid(pos, end - pos));
        if (!figure)
            return std::nullopt;
        figures[k] = *figure;
        pos = end + 1;
    }
    return figures;
}

std::optional<int> earningsReportId(const QString &fileName)
{
    static const QString ext = QStringLiteral(".earn");
    if (isTemporaryResultName(fileName) || !fileName.endsWith(ext))
        return std::nullopt;
    const QString idText = fileName.left(fileName.indexOf(ext));
    if (idText.isEmpty())
        return std::nullopt;
    // The bound is checked after every digit, so id stays at most INT_MAX before the next multiply
    // and the qint64 never overflows.
    qint64 id = 0;
    for (const QChar c : idText) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        id = id * 10 + (c.unicode() - u'0');
        if (id > std::numeric_limits<int>::max())
            return std::nullopt;
    }
    return int(id);
}

bool isTemporaryResultName(const QString &fileName)
{
    return fileName.startsWith(QLatin1Char('.')) && fileName.endsWith(QStringLiteral(".tmp"));
}

} // namespace ptr
