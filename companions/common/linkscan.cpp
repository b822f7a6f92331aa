#include "common/linkscan.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace ptr {

namespace {

const QString kOnclickScript = QStringLiteral("onclick=\"javascript:");

// End of a link that starts at `start`: the first double quote, ">" or blank, or the end.
qsizetype linkEnd(const QString &line, qsizetype start)
{
    qsizetype end = start;
    while (end < line.size()) {
        const QChar c = line.at(end);
        if (c == QLatin1Char('"') || c == QLatin1Char('>') || c == QLatin1Char(' '))
            break;
        ++end;
    }
    return end;
}

QString takeLink(const QString &line, qsizetype start, qsizetype end)
{
    QString link = line.mid(start, end - start);
    if (link.endsWith(QLatin1Char('=')))
        link.chop(1);
    return link.trimmed();
}

void cleanLine(QString &line)
{
    line = line.trimmed();
    line.replace(QLatin1String("&amp;"), QLatin1String("&"));
}

struct Span
{
    qsizetype from, to;
};

// The onclick scripts of a line: from the script's first character to its closing double
// quote (or the line's end).
QList<Span> scriptSpans(const QString &lower)
{
    QList<Span> spans;
    for (qsizetype at = lower.indexOf(kOnclickScript); at >= 0; at = lower.indexOf(kOnclickScript, at + 1)) {
        const qsizetype from = at + kOnclickScript.size();
        const qsizetype quote = lower.indexOf(QLatin1Char('"'), from);
        spans.append({from, quote < 0 ? lower.size() : quote});
    }
    return spans;
}

bool insideScript(const QList<Span> &scripts, qsizetype at)
{
    return std::any_of(scripts.cbegin(), scripts.cend(),
                       [at](const Span &s) { return at >= s.from && at < s.to; });
}

// Position of the first occurrence of `what` in `lower` whose link start (occurrence +
// `skip`) has not been taken yet and lies in none of `scripts`, or -1.
qsizetype firstUntaken(const QString &lower, const QString &what, qsizetype skip,
                       const QSet<qsizetype> &taken, const QList<Span> &scripts = {})
{
    qsizetype at = lower.indexOf(what);
    while (at >= 0 && (taken.contains(at + skip) || insideScript(scripts, at)))
        at = lower.indexOf(what, at + 1);
    return at < 0 ? -1 : at + skip;
}

} // namespace

QString lowerKeepingPositions(const QString &s)
{
    QString out = s;
    char16_t *u = reinterpret_cast<char16_t *>(out.data());
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x80) {
            if (c >= u'A' && c <= u'Z')
                u[i] = char16_t(c + 32);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(c, u[i + 1]));
            if (QChar::requiresSurrogates(lower)) {
                u[i] = QChar::highSurrogate(lower);
                u[i + 1] = QChar::lowSurrogate(lower);
            }
            ++i;
        } else if (!QChar::isSurrogate(c)) {
            const char32_t lower = QChar::toLower(char32_t(c));
            if (!QChar::requiresSurrogates(lower))
                u[i] = char16_t(lower);
        }
    }
    return out;
}

QStringList paidLinkForms(const QString &pattern)
{
    const QString p = lowerKeepingPositions(pattern);
    return {QStringLiteral("http://www.") + p, QStringLiteral("http://") + p,
            QStringLiteral("http://www.runner.") + p, QStringLiteral("http://runner.") + p};
}

QStringList splitPageLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    return text.split(lineBreak);
}

QList<InboxLink> scanInboxLines(QStringList &lines, const QString &pattern)
{
    const QStringList forms = paidLinkForms(pattern);
    QList<InboxLink> links;
    QSet<QString> seen;
    for (QString &line : lines) {
        cleanLine(line);
        const QString lower = lowerKeepingPositions(line);
        qsizetype from = 0;
        // Where each form occurs next: looked for again only once passed, so a line of many
        // links is read about once per form.
        QList<qsizetype> next(forms.size(), -2);
        for (;;) {
            qsizetype start = -1;
            for (qsizetype k = 0; k < forms.size(); ++k) {
                if (next[k] != -1 && next[k] < from)
                    next[k] = lower.indexOf(forms.at(k), from);
                const qsizetype at = next[k];
                if (at >= 0 && (start < 0 || at < start))
                    start = at;
            }
            if (start < 0)
                break;
            const qsizetype end = linkEnd(line, start);
            const QString address = takeLink(line, start, end);
            qsizetype close = end;
            while (close < line.size() && lower.mid(close, 4) != QLatin1String("</a>"))
                ++close;
            qsizetype textStart = close;
            while (textStart > 0 && line.at(textStart - 1) != QLatin1Char('>'))
                --textStart;
            if (!seen.contains(address)) {
                seen.insert(address);
                links.append({address, line.mid(textStart, close - textStart)});
            }
            from = end > start ? end : start + 1;
        }
    }
    return links;
}

std::optional<PtcLink> findUnvisitedPtcLink(const QString &pageText, const QString &pattern,
                                            const QStringList &visited)
{
    if (pageText.isEmpty())
        return std::nullopt;
    QString text = pageText;
    text.remove(pattern + QLatin1Char('\''), Qt::CaseInsensitive);
    const QStringList forms = paidLinkForms(pattern);
    QStringList lines = splitPageLines(text);
    for (QString &line : lines) {
        cleanLine(line);
        const QString lower = lowerKeepingPositions(line);
        const QList<Span> scripts = scriptSpans(lower);
        QSet<qsizetype> taken;
        for (;;) {
            qsizetype start = firstUntaken(lower, kOnclickScript, kOnclickScript.size(), taken);
            for (qsizetype i = 0; start < 0 && i < forms.size(); ++i)
                start = firstUntaken(lower, forms.at(i), 0, taken, scripts);
            if (start < 0)
                break;
            taken.insert(start);
            const qsizetype end = linkEnd(line, start);
            const QString address = takeLink(line, start, end);
            if (address.isEmpty() || visited.contains(address, Qt::CaseInsensitive))
                continue;
            qsizetype open = end;
            while (open > 0 && lower.mid(open, 2) != QLatin1String("<a"))
                --open;
            qsizetype close = lower.indexOf(QLatin1String("</a>"), open + 2);
            if (close < 0)
                close = qMax(open + 2, line.size() - 1);
            const QString anchor = line.mid(open + 2, close - (open + 2));
            return PtcLink{address, QStringLiteral("<html><body><a") + anchor
                                        + QStringLiteral("</a></body></html>")};
        }
    }
    return std::nullopt;
}

QString removeTargetAttributes(QString html)
{
    static const QString kTarget = QStringLiteral("target=");
    for (qsizetype at = html.indexOf(kTarget, 0, Qt::CaseInsensitive); at >= 0;
         at = html.indexOf(kTarget, 0, Qt::CaseInsensitive)) {
        qsizetype end = at + kTarget.size();
        while (end < html.size() && html.at(end) != QLatin1Char(' ')
               && html.at(end) != QLatin1Char('>'))
            ++end;
        html.remove(html.mid(at, end - at), Qt::CaseInsensitive);
    }
    return html;
}

} // namespace ptr
