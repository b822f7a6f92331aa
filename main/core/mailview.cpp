#include "main/core/mailview.h"

#include "main/core/mailtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <vector>

#include <unistd.h>

namespace mailview {

namespace {

bool isBlankOrControl(QChar c)
{
    const char16_t u = c.unicode();
    return u <= 0x20 || (u >= 0x7F && u <= 0x9F);
}

QString trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlankOrControl(s[b]))
        ++b;
    while (e > b && isBlankOrControl(s[e - 1]))
        --e;
    return s.sliced(b, e - b).toString();
}

// CR LF, LF and CR each end a line; a break at the very end starts no further line.
QList<QStringView> splitLines(QStringView text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && text[end] != QLatin1Char('\r') && text[end] != QLatin1Char('\n'))
            ++end;
        lines << text.sliced(start, end - start);
        if (end + 1 < n && text[end] == QLatin1Char('\r') && text[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    return lines;
}

// Whether one of the three quoted-printable escapes occurs in line.
bool hasEscape(QStringView line)
{
    for (qsizetype i = line.indexOf(QLatin1Char('=')); i >= 0 && i + 2 < line.size();
         i = line.indexOf(QLatin1Char('='), i + 1)) {
        const char16_t a = line[i + 1].unicode(), b = line[i + 2].unicode();
        if ((a == '2' && b == 'E') || (a == '3' && (b == 'F' || b == 'D')))
            return true;
    }
    return false;
}

bool endsLink(char16_t c)
{
    return c == '"' || c == '>' || c == ' ' || c == '<';
}

} // namespace

MailParts splitMail(const QString &stored)
{
    const qsizetype at = stored.indexOf(mailtext::MarkerLine);
    if (at < 0)
        return {QString(), stored};
    return {stored.left(at), stored.mid(at + mailtext::MarkerLine.size() + 2)};
}

bool isHtml(const QString &body)
{
    static const char *const Marks[] = {"<html>",  "&nbsp;", "<body>", "</p>", "</font>", "</FORM>",
                                        "<HTML>",  "&NBSP;", "<BODY>", "</P>", "</FONT>", "</form>"};
    return std::any_of(std::begin(Marks), std::end(Marks),
                       [&](const char *m) { return body.contains(QLatin1String(m), Qt::CaseSensitive); });
}

// Each link found is overwritten with '-' where it was found, together with the character
// after it, and the search goes on from there. Only a form that can meet the new dashes needs
// looking at again before its next known place, and only around the overwritten span, so a
// line is read about once however many links it holds.
QStringList extractLinks(const QString &body, const QString &linkBase)
{
    QString text = body;
    // The tag search works on a lower-cased copy of the whole text: only when it can find something.
    if (text.contains(QLatin1String("hidden"), Qt::CaseInsensitive))
        mailtext::RemoveHiddenTag(text);
    const QString b = mailtext::lowerAZ(linkBase);
    const QString forms[2] = {QStringLiteral("http://") + b, QStringLiteral("http://www.") + b};

    QStringList links;
    for (QStringView raw : splitLines(text)) {
        QString line = trimBlanks(raw);
        if (hasEscape(line)) {
            line.replace(QLatin1String("=2E"), QLatin1String("."));
            line.replace(QLatin1String("=3F"), QLatin1String("?"));
            line.replace(QLatin1String("=3D"), QLatin1String("="));
        }
        QString low = mailtext::lowerAZ(line);
        const qsizetype n = line.size();

        qsizetype next[2];
        for (int k = 0; k < 2; ++k)
            next[k] = low.indexOf(forms[k]);
        for (;;) {
            qsizetype p = -1;
            for (qsizetype q : next) {
                if (q >= 0 && (p < 0 || q < p))
                    p = q;
            }
            if (p < 0)
                break;
            qsizetype e = p;
            while (e < n && !endsLink(line[e].unicode()))
                ++e;
            QString url = line.sliced(p, e - p);
            if (url.endsWith(QLatin1Char('=')))
                url.chop(1);
            links << url;

            const qsizetype spanEnd = std::min(n, p + url.size() + 1);
            std::fill(low.begin() + p, low.begin() + spanEnd, QLatin1Char('-'));
            for (int k = 0; k < 2; ++k) {
                const QString &f = forms[k];
                // Nothing matched before p, so a new match must overlap the span.
                const qsizetype from = std::max<qsizetype>(0, p - f.size() + 1);
                if (next[k] < spanEnd) {
                    next[k] = low.indexOf(f, from);
                } else if (f.contains(QLatin1Char('-'))) {
                    const qsizetype to = std::min(n, spanEnd + f.size() - 1);
                    const qsizetype q = QStringView(low).sliced(from, to - from).indexOf(f);
                    if (q >= 0)
                        next[k] = from + q;
                }
            }
        }
    }
    return links;
}

CheatResult cheatTest(const QString &memoText, const QStringList &identifiers, const QStringList &disregardTexts)
{
    CheatResult r;
    QString t = mailtext::upperAZ(memoText);
    if (mailtext::RemoveHiddenTag(t))
        r.label = QStringLiteral("HIDDEN CHEAT! ");
    for (const QString &d : disregardTexts) {
        if (!d.isEmpty())
            t.remove(mailtext::upperAZ(d), Qt::CaseSensitive); // t holds no a-z: A-Z case is ignored
    }

    QString letters;
    std::vector<qsizetype> at; // where each letter stands in t
    letters.reserve(t.size());
    at.reserve(size_t(t.size()));
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t u = t[i].unicode();
        if (u >= 'A' && u <= 'Z') {
            letters += QChar(u);
            at.push_back(i);
        }
    }

    // Only letters are left, so the matcher's own hidden-tag cut finds nothing to do.
    mailtext::CheatMatcher matcher;
    matcher.setIdentifiers(identifiers);
    QString found;
    if (matcher.find(letters, {}, &found)) {
        r.found = true;
        r.label += found;
        // The first occurrence is also the first to be complete.
        const qsizetype first = letters.indexOf(found);
        r.selStart = at[size_t(first)];
        r.selEnd = at[size_t(first + found.size() - 1)] + 1;
    } else {
        r.label += QStringLiteral("Cheat test OK");
    }
    r.text = std::move(t);
    return r;
}

void replyFields(const QStringList &headerLines, QString *to, QString *subject)
{
    static const QLatin1String From("from:"), Subject("subject:");
    for (const QString &line : headerLines) {
        const QString low = mailtext::lowerAZ(line);
        if (const qsizetype i = low.indexOf(From); i >= 0)
            *to = trimBlanks(QStringView(line).sliced(i + From.size()).left(1000));
        if (const qsizetype i = low.indexOf(Subject); i >= 0)
            *subject = QStringLiteral("Re: ") + trimBlanks(QStringView(line).sliced(i + Subject.size()).left(1000));
    }
}

QByteArray replyFileBytes(const QString &to, const QString &subject, const QStringList &lines)
{
    QString text = to + QStringLiteral("\r\n") + subject + QStringLiteral("\r\n");
    for (const QString &l : lines)
        text += l + QStringLiteral("\r\n");
    return text.toUtf8();
}

bool writeReplyFile(const QString &outboxFolder, const QByteArray &bytes, QString *fileName, QString *error)
{
    const QDir dir(outboxFolder);
    if (!dir.exists()) {
        *error = QStringLiteral("The reply cannot be stored: the folder %1 does not exist.")
                     .arg(QDir::toNativeSeparators(dir.absolutePath()));
        return false;
    }
    // Written under a name the sender does not take, then renamed into place whole.
    QTemporaryFile tmp(dir.filePath(QStringLiteral(".reply-XXXXXX.tmp")));
    if (!tmp.open() || tmp.write(bytes) != bytes.size() || !tmp.flush() || ::fsync(tmp.handle()) != 0) {
        *error = QStringLiteral("The reply cannot be stored in %1: %2")
                     .arg(QDir::toNativeSeparators(dir.absolutePath()), tmp.errorString());
        return false;
    }
    tmp.close();
    for (int n = 1;; ++n) {
        const QString target = dir.filePath(QStringLiteral("%1.pmsg").arg(n));
        if (QFileInfo::exists(target))
            continue;
        // QFile::rename never replaces an existing file; one that appeared meanwhile is passed over.
        QFile f(tmp.fileName());
        if (f.rename(target)) {
            tmp.setAutoRemove(false);
            *fileName = target;
            return true;
        }
        if (!QFileInfo::exists(target)) {
            *error = QStringLiteral("The reply cannot be stored as %1: %2")
                         .arg(QDir::toNativeSeparators(target), f.errorString());
            return false;
        }
    }
}

} // namespace mailview
