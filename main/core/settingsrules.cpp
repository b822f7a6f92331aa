/*
 * Widget-free helpers behind the settings window and the programs page: they resize slot strings
 * and cell arrays, lay out preview rectangles, filter and check cheat identifiers, read and write
 * the identifier file, format money, and build program addresses and the payout list. cashText,
 * cellStyle and visitAddress compare money through tenThousandths, so all three agree on values
 * rounded to four decimals. The functions keep no state between calls: each result depends only on
 * its arguments, and the two file functions also on the named file.
 */
#include "settingsrules.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <cmath>
#include <stdexcept>

namespace settingsrules {

QString resizeSlots(const QString &slotString, int count)
{
    // left() returns the whole string for a negative count, so qMax makes a count of zero or less
    // give an empty string; "1010" with count 6 gives "101000", with count 2 gives "10".
    if (count <= slotString.size())
        return slotString.left(qMax(count, 0));
    return slotString + QString(count - slotString.size(), QLatin1Char('0'));
}

QByteArray resizeCells(const QByteArray &cells, int count)
{
    // Same rule as resizeSlots: qMax turns a negative count into an empty array, and added cells
    // are zero bytes.
    if (count <= cells.size())
        return cells.left(qMax(count, 0));
    return cells + QByteArray(count - cells.size(), '\0');
}

QList<PreviewCell> previewCells(int width, int height, int rows, int cols)
{
    QList<PreviewCell> out;
    if (rows < 1 || cols < 1)
        return out;
    // Integer division leaves the remainder unused at the right and bottom: width 500 with 3
    // columns gives w 166, so the last cell ends at pixel 497 and 498 to 499 stay empty.
    const int w = width / cols;
    const int h = height / rows;
    // Cells go row by row: index i sits at column i % cols and row i / cols; with 3 columns, i = 4
    // is column 1, row 1.
    for (int i = 0; i < rows * cols; ++i) {
        const int left = (i % cols) * w;
        const int top = (i / cols) * h;
        // right and bottom lie one past the cell's last pixel, so the 9 x 5 box starting 10 and 6
        // pixels back ends one pixel inside the cell's edge; with left 0 and w 166 the box covers
        // x 156 to 164 in a cell ending at 165.
        const int right = left + w;
        const int bottom = top + h;
        // Each rectangle covers the pixels from its left up to, not including, left + width.
        out.append({QRect(left, top, w, h), QRect(right - 10, bottom - 6, 9, 5)});
    }
    return out;
}

QString letterRule(const QString &typed)
{
    QString out;
    // Only ASCII letters survive: lower-case ones are shifted by the distance from 'a' to 'A', and
    // digits, spaces, punctuation and accented letters are dropped; "ab-1C" gives "ABC".
    for (QChar c : typed) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            out += c;
    }
    return out;
}

CheatCheck checkIdentifier(const QStringList &lines, const QString &identifier)
{
    // Tested before the duplicate search, so an empty identifier is reported as Empty even when
    // the list already holds an empty line.
    if (identifier.isEmpty())
        return CheatCheck::Empty;
    // contains compares whole lines ignoring case: "ABC" is a duplicate of a stored "abc" but not
    // of "ABCD".
    return lines.contains(identifier, Qt::CaseInsensitive) ? CheatCheck::Duplicate : CheatCheck::Ok;
}

void writeCheatFile(const QString &fileName, const QStringList &lines)
{
    // Every line, the last one included, ends in CR LF, so readCheatFile has just one empty piece
    // to drop after the final break.
    QByteArray bytes;
    for (const QString &l : lines)
        bytes += l.toUtf8() + "\r\n";
    QSaveFile f(fileName);
    // QSaveFile writes to a temporary file and only commit() replaces fileName; a failed open, a
    // short write, a failed flush or a failed commit all throw, and the uncommitted temporary is
    // discarded, leaving the old file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.flush() || !f.commit())
        throw std::runtime_error(
            QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, f.errorString()).toStdString());
}

QStringList readCheatFile(const QString &fileName)
{
    QFile f(fileName);
    // A missing or unreadable file gives an empty list rather than an error.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // CR LF becomes LF before the split so files written by writeCheatFile split cleanly; a lone
    // CR stays inside its line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    // Only the one empty piece after the final break is removed: "A\r\n\r\n" gives "A" and an
    // empty line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString cashText(const QVariant &v)
{
    // NULL shows as an empty string, a value that rounds to zero as a single space, and any other
    // negative value as the word "negative".
    if (v.isNull())
        return QString();
    const double d = v.toDouble();
    const qint64 t = tenThousandths(v);
    // Tested on the rounded value, so -0.00004 rounds to 0 and shows as " " rather than
    // "negative".
    if (t == 0)
        return QStringLiteral(" ");
    if (d < 0)
        return QStringLiteral("negative");
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::DefaultNumberOptions); // with thousands separators
    // Both parts come from the rounded integer, not from the double: 1234.5 gives t 12345000,
    // whole 1234, fraction "5000" trimmed to "5", shown as "$1,234.5".
    const qint64 whole = t / 10000;
    // rightJustified keeps the leading zeros of the fraction: 0.05 gives t 500, fraction "0500",
    // trimmed to "05", so "$0.05".
    QString frac = QString::number(t % 10000).rightJustified(4, QLatin1Char('0'));
    while (frac.endsWith(QLatin1Char('0')))
        frac.chop(1);
    QString out = QLatin1Char('$') + c.toString(whole);
    // A whole amount prints without a decimal point: 3.0 gives "$3".
    if (!frac.isEmpty())
        out += QLatin1Char('.') + frac;
    return out;
}

qint64 tenThousandths(const QVariant &v)
{
    // Multiplies by 10000 and rounds to the nearest integer, halves away from zero: 1.23456 gives
    // 12346, and NULL gives 0.
    return v.isNull() ? 0 : qint64(std::llround(v.toDouble() * 10000.0));
}

CellStyle cellStyle(const QString &act, const QString &cash, const QVariant &balanceCash,
                    const QVariant &redemption, bool selectedOrFocused)
{
    CellStyle s;
    s.strikeOut = act == QLatin1String("N");
    // Set, not added: italics replace the strike-out.
    if (cash == QLatin1String("N")) {
        s.strikeOut = false;
        s.italic = true;
    }
    // Red when the cash balance exceeds the redemption, both at four decimals; a NULL on either
    // side counts as 0, so a NULL redemption with any positive balance is red.
    s.red = tenThousandths(balanceCash) > tenThousandths(redemption);
    // Selection overrides red only: a selected or focused row is never red and gets the lime
    // background, while strike-out and italics stay as set above.
    if (selectedOrFocused) {
        s.red = false;
        s.limeBackground = true;
    }
    return s;
}

int keyJump(const QStringList &names, QChar c)
{
    // A linear scan from the top returns the first match; case counts, so 'a' passes over a name
    // beginning with 'A'.
    for (int i = 0; i < names.size(); ++i)
        if (names.at(i).startsWith(c, Qt::CaseSensitive))
            return i;
    return -1;
}

QString siteAddress(const ProgramRow &p)
{
    return (p.dotWww == QLatin1String("Y") ? QStringLiteral("http://www.") : QStringLiteral("http://")) + p.www;
}

QString visitAddress(const ProgramRow &p)
{
    // Either balance above zero at four decimals counts as earned; cash 0.00003 with NULL points
    // rounds to 0, so the referral link is used.
    const bool earned = tenThousandths(p.balanceCash) > 0 || tenThousandths(p.balancePoints) > 0;
    return siteAddress(p) + (earned ? p.memberUrlAddon : p.referalLink);
}

QStringList payoutList(const QList<ProgramRow> &rows)
{
    // Each group starts with its heading line, and entries are appended after it, so the output
    // keeps these six groups in this order.
    QList<QStringList> groups = {
        {QStringLiteral("<br>minimal <small>(up to $3)<br>")},
        {QStringLiteral("<br>modest <small>($3 to $10)<br>")},
        {QStringLiteral("<br>normal <small>($10 to $25)<br>")},
        {QStringLiteral("<br>big <small>($25 to $50)<br>")},
        {QStringLiteral("<br>huge <small>($50 and more)<br>")},
        {QStringLiteral("<br>Ads only <small>(no cash)<br>")},
    };
    for (const ProgramRow &p : rows) {
        const QString prefix = p.dotWww == QLatin1String("Y") ? QStringLiteral("www.") : QString();
        const QString entry = QStringLiteral("<a href=\"http://") + prefix + p.www + p.referalLink +
                              QStringLiteral("\" class=\"blue\">") + p.name + QStringLiteral("</a>; ");
        // A program with cash "N" goes to the ads group whatever its redemption.
        if (p.cash == QLatin1String("N")) {
            groups[5] << entry;
            continue;
        }
        // A NULL redemption counts as 0 and lands in the first group.
        const double r = p.redemption.isNull() ? 0.0 : p.redemption.toDouble();
        int g = -1;
        // Each range includes its lower bound and excludes its upper: 10 goes to the third group,
        // 9.99 to the second; a negative value leaves g at -1 and the program out of every group.
        if (r >= 0 && r < 3)
            g = 0;
        else if (r >= 3 && r < 10)
            g = 1;
        else if (r >= 10 && r < 25)
            g = 2;
        else if (r >= 25 && r < 50)
            g = 3;
        else if (r >= 50)
            g = 4;
        if (g >= 0)
            groups[g] << entry;
    }
    QStringList out;
    // Each group's lines are emitted in order, heading first, followed by a "</small>" line
    // closing the tag its heading opened; a group with no programs still emits its heading.
    for (const QStringList &g : std::as_const(groups))
        out << g << QStringLiteral("</small>");
    return out;
}

} // namespace settingsrules
