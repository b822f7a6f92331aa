// Cheat test throughput on one core: 1,000 generated mails of about 5 KB against 1,000
// identifiers and 50 disregard texts, the automaton matcher against the plain steps.
// Exits non-zero when the two disagree on any mail.

#include "main/core/mailtext.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cstdio>

using namespace mailtext;

namespace {

QRandomGenerator rng(7);

QString randomLetters(int minLen, int maxLen, char first)
{
    QString s;
    const int n = minLen + int(rng.bounded(maxLen - minLen + 1));
    for (int i = 0; i < n; ++i)
        s += QLatin1Char(char(first + rng.bounded(26)));
    return s;
}

template <typename T>
const T &pick(const QList<T> &list)
{
    return list[qsizetype(rng.bounded(qint64(list.size())))];
}

// An identifier written the way a decoy hides it: letters split by blanks, hyphens or breaks.
QString scatter(const QString &id)
{
    static const QStringList gaps{" ", "-", "\r\n", "<br>", ". ", "3"};
    QString s;
    for (int i = 0; i < id.size(); ++i) {
        s += rng.bounded(3) == 0 ? id[i].toLower() : id[i];
        if (i + 1 < id.size() && rng.bounded(4) == 0)
            s += pick(gaps);
    }
    return s;
}

QString makeMail(const QStringList &words, const QStringList &ids, const QStringList &disregard, int n)
{
    QString m = QStringLiteral("Return-Path: <mailer@ptr.com>\r\nFrom: PTR Mailer <mailer@ptr.com>\r\n"
                               "Subject: Paid mail %1\r\nDate: Mon, 3 Jun 2024 10:00:00 +0000\r\n"
                               "Content-Type: text/html; charset=\"iso-8859-1\"\r\n-* end of header *-\r\n"
                               "<html><body><p>")
                    .arg(n);
    const bool withId = rng.bounded(100) < 30;
    const int disregardCount = rng.bounded(100) < 50 ? 1 + int(rng.bounded(3)) : 0;
    const bool withHidden = rng.bounded(100) < 5;
    int lineLen = 0;
    while (m.size() < 5000) {
        const int r = int(rng.bounded(1000));
        QString piece;
        if (r < 8)
            piece = QStringLiteral("<a href=\"http://www.ptr.com/scripts/runner.php?KA=%1\">Click here</a>")
                        .arg(rng.bounded(1000000));
        else if (r < 20)
            piece = QStringLiteral("</p><p><font face=\"Arial\">");
        else if (r < 24)
            piece = QStringLiteral("=2E=3D&nbsp;");
        else
            piece = rng.bounded(10) == 0 ? pick(words).toUpper() : pick(words);
        m += piece + QLatin1Char(' ');
        lineLen += int(piece.size()) + 1;
        if (lineLen > 72) {
            m += QStringLiteral("\r\n");
            lineLen = 0;
        }
        if (withId && m.size() > 2500 && m.size() < 2600)
            m += scatter(pick(ids)) + QLatin1Char(' ');
    }
    for (int i = 0; i < disregardCount; ++i) {
        const qsizetype at = m.indexOf(QLatin1Char(' '), qsizetype(rng.bounded(4000)) + 300);
        const QString &d = pick(disregard);
        m.insert(at + 1, rng.bounded(2) ? d.toUpper() : d);
    }
    if (withHidden)
        m.insert(m.indexOf(QStringLiteral("<p>")), QStringLiteral("<input type=\"hidden\" name=\"w\" value=\"x\">"));
    return m + QStringLiteral("</p></body></html>\r\n");
}

} // namespace

int main()
{
    QStringList words;
    for (int i = 0; i < 3000; ++i)
        words << randomLetters(2, 9, 'a');

    QStringList ids;
    for (int i = 0; i < 1000; ++i)
        ids << randomLetters(6, 12, 'A');
    std::sort(ids.begin(), ids.end()); // the settings window keeps the file sorted

    // Disregard texts are phrases a member marked harmless: two to five words.
    QStringList disregard;
    for (int i = 0; i < 50; ++i) {
        QString d = pick(words);
        for (int k = 1 + int(rng.bounded(4)); k > 0; --k)
            d += QLatin1Char(' ') + pick(words);
        disregard << d;
    }

    QList<QString> mails;
    qint64 bytes = 0;
    for (int i = 0; i < 1000; ++i) {
        mails << makeMail(words, ids, disregard, i);
        bytes += mails.last().toUtf8().size();
    }
    const double mb = double(bytes) / 1e6;

    QElapsedTimer timer;
    CheatMatcher matcher;
    timer.start();
    matcher.setIdentifiers(ids);
    const double buildMs = double(timer.nsecsElapsed()) / 1e6;

    // The data module reads ANTICHEAT afresh for each mail: hand over an equal, separate list.
    QString dummy;
    timer.restart();
    matcher.find(mails.first(), disregard, &dummy);
    const double firstCallMs = double(timer.nsecsElapsed()) / 1e6;
    QStringList disregardAgain;
    for (const QString &d : disregard)
        disregardAgain << QString(d.constData(), d.size());

    QList<QString> naiveFound(mails.size()), fastFound(mails.size());
    timer.restart();
    for (qsizetype i = 0; i < mails.size(); ++i)
        findCheatIdentifierNaive(mails[i], ids, disregardAgain, &naiveFound[i]);
    const double naiveSec = double(timer.nsecsElapsed()) / 1e9;

    // Rounds are timed one by one: on a shared machine the median and the best round say
    // more than the sum.
    const int rounds = 21;
    QList<double> roundSec;
    for (int r = 0; r < rounds; ++r) {
        timer.restart();
        for (qsizetype i = 0; i < mails.size(); ++i) {
            fastFound[i].clear();
            matcher.find(mails[i], disregardAgain, &fastFound[i]);
        }
        roundSec << double(timer.nsecsElapsed()) / 1e9;
    }
    std::sort(roundSec.begin(), roundSec.end());

    int mismatches = 0, flagged = 0;
    for (qsizetype i = 0; i < mails.size(); ++i) {
        flagged += !naiveFound[i].isEmpty();
        if (naiveFound[i] != fastFound[i]) {
            if (++mismatches <= 5)
                std::printf("mismatch in mail %lld: plain \"%s\", matcher \"%s\"\n", (long long)i,
                            qPrintable(naiveFound[i]), qPrintable(fastFound[i]));
        }
    }

    std::printf("mails: %lld, %.2f MB, identifiers: %lld, disregard texts: %lld, flagged: %d\n",
                (long long)mails.size(), mb, (long long)ids.size(), (long long)disregard.size(), flagged);
    std::printf("identifier automaton build: %.2f ms; first call with disregard build: %.2f ms\n", buildMs,
                firstCallMs);
    std::printf("matcher: %.1f MB/s median, %.1f MB/s best of %d rounds\n", mb / roundSec[rounds / 2],
                mb / roundSec.first(), rounds);
    std::printf("plain steps: %.2f MB/s (%.3f s)\n", mb / naiveSec, naiveSec);
    std::printf("same answer on every mail: %s\n", mismatches == 0 ? "yes" : "NO");
    return mismatches == 0 ? 0 : 1;
}
