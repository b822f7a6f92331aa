/*
 * Checks the mailview helpers behind showing a stored mail and answering it: splitting at the
 * end-of-header marker, telling HTML from plain text by fixed markers, finding links in two forms,
 * producing the cheat test text, label and selection, and reading the reply fields from header
 * lines. The data-driven slots work as in the mailtext tests. The three reply-file slots use a
 * QTemporaryDir to check that writeReplyFile takes the first free number, writes nothing without
 * an outbox and leaves no file when a write stops part-way. The last of them lowers the process's
 * file size limit and ignores SIGXFSZ, then restores both before checking.
 */
#include "main/core/mailview.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace mailview;

// Each slot with a _data twin runs once for each row the twin adds.
class TestMailView : public QObject
{
    Q_OBJECT

private slots:
    void splitMail_data();
    void splitMail();
    void isHtml_data();
    void isHtml();
    void extractLinks_data();
    void extractLinks();
    void cheatTest_data();
    void cheatTest();
    void replyFields_data();
    void replyFields();
    void replyFileTakesFirstFreeNumber();
    void replyFileWithoutOutboxWritesNothing();
    void replyFileCutShortLeavesNothing();
};

void TestMailView::splitMail_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("body");

    // The marker line belongs to neither part; the header keeps its CRLF endings.
    QTest::newRow("account-mail") << "From: a\r\nSubject: s\r\n-* end of header *-\r\nline1\r\nline2\r\n"
                                  << "From: a\r\nSubject: s\r\n" << "line1\r\nline2\r\n";
    QTest::newRow("inbox-mail") << "Download from web site inbox\r\n-* end of header *-\r\n<p>x</p>\r\n"
                                << "Download from web site inbox\r\n" << "<p>x</p>\r\n";
    QTest::newRow("empty-body") << "H: 1\r\n-* end of header *-\r\n" << "H: 1\r\n" << "";
    // Without a marker the whole text is the body and the header is empty.
    QTest::newRow("no-marker-is-all-body") << "H: 1\r\nbody\r\n" << "" << "H: 1\r\nbody\r\n";
}

void TestMailView::splitMail()
{
    QFETCH(QString, stored);
    const MailParts p = mailview::splitMail(stored);
    QTEST(p.header, "header");
    QTEST(p.body, "body");
}

void TestMailView::isHtml_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("html");

    // Each marker counts when written all in lower case or all in upper case.
    for (const char *m : {"<html>", "&nbsp;", "<body>", "</p>", "</font>", "</FORM>", "<HTML>", "&NBSP;", "<BODY>",
                          "</P>", "</FONT>", "</form>"})
        QTest::newRow(m) << QStringLiteral("text %1 text").arg(QLatin1String(m)) << true;
    // "<br>" is not one of the markers, so this body stays plain text.
    QTest::newRow("br-is-text") << "line<br>line<br/>" << false;
    // Mixed-case markers are not recognised.
    QTest::newRow("mixed-case-html-is-text") << "<Html><Body>x</Font></Form>&Nbsp;" << false;
    QTest::newRow("plain") << "Click http://www.ex.com/r?1" << false;
}

void TestMailView::isHtml()
{
    QFETCH(QString, body);
    QTEST(mailview::isHtml(body), "html");
}

void TestMailView::extractLinks_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("links");

    const QString base = QStringLiteral("Ex.com/r.php?");
    QTest::newRow("both-forms-on-one-line")
        << "see http://www.ex.com/r.php?1 and http://ex.com/r.php?2" << base
        << QStringList{"http://www.ex.com/r.php?1", "http://ex.com/r.php?2"};
    QTest::newRow("runner-forms-not-searched") << "http://runner.ex.com/r.php?1 http://runner.www.ex.com/r.php?2"
                                               << base << QStringList{};
    // A link ends before '"', '>', a blank or '<'; a single quote stays in it.
    QTest::newRow("ends-at-quote-gt-blank-lt")
        << "<a href=\"http://ex.com/r.php?a\">x</a> http://ex.com/r.php?b<br> http://ex.com/r.php?c' x" << base
        << QStringList{"http://ex.com/r.php?a", "http://ex.com/r.php?b", "http://ex.com/r.php?c'"};
    // Only one trailing '=' is dropped, so "id==" gives "id=".
    QTest::newRow("one-trailing-equals-dropped")
        << "http://ex.com/r.php?id==\r\nhttp://ex.com/r.php?x=" << base
        << QStringList{"http://ex.com/r.php?id=", "http://ex.com/r.php?x"};
    QTest::newRow("duplicates-kept") << "http://ex.com/r.php?1\r\nhttp://ex.com/r.php?1 http://ex.com/r.php?1"
                                     << base
                                     << QStringList{"http://ex.com/r.php?1", "http://ex.com/r.php?1",
                                                    "http://ex.com/r.php?1"};
    // The base matches whatever the case of the text, and the link keeps its own capitals both
    // before and after the base.
    QTest::newRow("capitals-after-the-base")
        << "http://ex.com/r.php?ID=AbC x HTTP://WWW.EX.COM/r.php?Q=Z http://ex.com/r.php?next" << base
        << QStringList{"http://ex.com/r.php?ID=AbC", "HTTP://WWW.EX.COM/r.php?Q=Z", "http://ex.com/r.php?next"};
    // The same link found twice on one line gives two entries.
    QTest::newRow("capitals-link-twice") << "http://ex.com/r.php?A http://ex.com/r.php?A" << base
                                         << QStringList{"http://ex.com/r.php?A", "http://ex.com/r.php?A"};
    // "=2E", "=3F" and "=3D" are decoded only in upper case, so "=3d" stays.
    QTest::newRow("escapes-in-order-exact-case")
        << "http://ex=2Ecom/r=2Ephp=3Fid=3D5=\r\nhttp://ex.com/r.php?a=3d1=3D2" << base
        << QStringList{"http://ex.com/r.php?id=5", "http://ex.com/r.php?a=3d1=2"};
    // "=2E" is decoded before "=3D", so the "=2E" that "=3D2E" leaves behind is not decoded again.
    QTest::newRow("escape-decoded-once") << "http://ex.com/r.php?=3D2E" << base
                                         << QStringList{"http://ex.com/r.php?=2E"};
    // Lines are trimmed first, so the '=' at the end is then dropped as a soft line break.
    QTest::newRow("lines-trimmed") << "  \thttp://ex.com/r.php?1=  \r\n" << base
                                   << QStringList{"http://ex.com/r.php?1"};
    QTest::newRow("hidden-tag-cut-first")
        << "<input type=\"hidden\" value=\"http://ex.com/r.php?h\"> http://ex.com/r.php?v" << base
        << QStringList{"http://ex.com/r.php?v"};
    QTest::newRow("https-not-a-link") << "https://ex.com/r.php?1" << base << QStringList{};
    QTest::newRow("empty-base-every-http") << "http://a.b/c http://www.d.e" << ""
                                           << QStringList{"http://a.b/c", "http://www.d.e"};
    // Characters whose lower case is longer or shorter than they are, before, between and inside
    // links: every link is cut whole.
    const QString wide[] = {u"\u0130"_qs, u"\u0130"_qs.repeated(3000), u"\u1E9E\u00DF"_qs, u"\uFB01\uFB03"_qs,
                            u"e\u0301\u0307\u0345"_qs, u"\U00010400\U0001F600"_qs};
    for (const QString &w : wide) {
        QTest::newRow(qPrintable("wide-characters-" + QString::number(w.front().unicode(), 16) + "-"
                                 + QString::number(w.size())))
            << w + "<a href=\"http://ex.com/r.php?1" + w + "\">" + w + "</a>" + w + " HTTP://WWW.EX.COM/R.PHP?2" + w
            << base << QStringList{"http://ex.com/r.php?1" + w, "HTTP://WWW.EX.COM/R.PHP?2" + w};
    }
    // The dashes written over a link can complete a form that holds '-' only together with them.
    QTest::newRow("base-with-dash") << "http://ahttp://a-x" << "a-"
                                    << QStringList{"http://a-x", "http://ahttp://a-x"};
}

void TestMailView::extractLinks()
{
    QFETCH(QString, body);
    QFETCH(QString, base);
    QTEST(mailview::extractLinks(body, base), "links");
}

void TestMailView::cheatTest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("disregard");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("selected");

    // The shown text is upper-cased A to Z. The selection runs from the first to the last letter
    // of the match, with the marks between them included.
    QTest::newRow("free-spread") << "x f-r e e y" << QStringList{"FREE"} << QStringList{} << "X F-R E E Y"
                                 << "FREE" << "F-R E E";
    // A match that ends the text is still selected through its last letter.
    QTest::newRow("last-letter-at-the-end") << "ab free" << QStringList{"FREE"} << QStringList{} << "AB FREE"
                                            << "FREE" << "FREE";
    // The list order decides, not the position in the text.
    QTest::newRow("first-in-list-order") << "bonus free" << QStringList{"FREE", "BONUS"} << QStringList{}
                                         << "BONUS FREE" << "FREE" << "FREE";
    // The first occurrence is selected, even when it is spread out by a blank.
    QTest::newRow("first-occurrence-selected") << "fr ee, free" << QStringList{"FREE"} << QStringList{}
                                               << "FR EE, FREE" << "FREE" << "FR EE";
    // A cut hidden tag puts "HIDDEN CHEAT!" before the label and disappears from the shown text;
    // with no match the label is "Cheat test OK".
    QTest::newRow("hidden-tag-and-ok") << "a<input type=hidden name=x>b" << QStringList{"FREE"} << QStringList{}
                                       << "AB" << "HIDDEN CHEAT! Cheat test OK" << "";
    QTest::newRow("hidden-tag-and-found") << "<input type=hidden>free" << QStringList{"FREE"} << QStringList{}
                                          << "FREE" << "HIDDEN CHEAT! FREE" << "FREE";
    // Identifiers holding anything but A to Z, or nothing at all, never match.
    QTest::newRow("non-letter-identifier-never-matches")
        << "free-2 you" << QStringList{"FREE-2", "FREE2", "", "FRÉE"} << QStringList{} << "FREE-2 YOU"
        << "Cheat test OK" << "";
    // The disregard text is cut from the shown text too, which leaves its two blanks side by side.
    QTest::newRow("disregard-ignores-case") << "a freebie b" << QStringList{"FREE"} << QStringList{"FreeBie"}
                                            << "A  B" << "Cheat test OK" << "";
    // Cutting "-XX-" joins "FR" and "EE", so "FREE" is shown and selected.
    QTest::newRow("disregard-cut-joins-letters") << "fr-xx-ee" << QStringList{"FREE"} << QStringList{"-XX-"}
                                                 << "FREE" << "FREE" << "FREE";
    QTest::newRow("no-identifiers") << "free" << QStringList{} << QStringList{} << "FREE" << "Cheat test OK"
                                    << "";
}

void TestMailView::cheatTest()
{
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, disregard);
    QFETCH(QString, selected);
    const CheatResult r = mailview::cheatTest(text, ids, disregard);
    QTEST(r.text, "shown");
    QTEST(r.label, "label");
    QCOMPARE(r.found, !selected.isEmpty());
    // selStart and selEnd index into the shown text, and they are checked only when something was
    // found.
    if (r.found)
        QCOMPARE(r.text.mid(r.selStart, r.selEnd - r.selStart), selected);
}

void TestMailView::replyFields_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");

    // To is the text after "From:" and the subject gets "Re: " before it.
    QTest::newRow("plain") << QStringList{"From: Ann <ann@ex.com>", "Subject: Paid Mail", "To: me"}
                           << "Ann <ann@ex.com>" << "Re: Paid Mail";
    // A line holding "From:" anywhere, such as X-Envelope-From, counts, and the later line wins.
    QTest::newRow("later-line-wins") << QStringList{"From: a@ex.com", "X-Envelope-From: b@ex.com"} << "b@ex.com"
                                     << "";
    // The keyword matches in any case and the value is trimmed; "Re: " is added even when one is
    // already there.
    QTest::newRow("re-twice") << QStringList{"SUBJECT:   Re: hello  "} << "" << "Re: Re: hello";
    // On one line the subject takes the rest, "from: y" included, while To takes what follows
    // "from:".
    QTest::newRow("both-on-one-line") << QStringList{"subject: x from: y"} << "y" << "Re: x from: y";
    // The value keeps its case, and no blank is needed after the colon.
    QTest::newRow("case-kept-in-text") << QStringList{"fRoM:MiXeD@Ex.Com"} << "MiXeD@Ex.Com" << "";
    QTest::newRow("none") << QStringList{"Date: today"} << "" << "";
}

void TestMailView::replyFields()
{
    QFETCH(QStringList, lines);
    QString to, subject;
    mailview::replyFields(lines, &to, &subject);
    QTEST(to, "to");
    QTEST(subject, "subject");
}

void TestMailView::replyFileTakesFirstFreeNumber()
{
    QTemporaryDir dir;
    const QString outbox = dir.filePath(QStringLiteral("Outbox"));
    // With 1 and 3 taken, the first free numbers are 2 and then 4.
    testfiles::writeFile(outbox + QStringLiteral("/1.pmsg"), "old");
    testfiles::writeFile(outbox + QStringLiteral("/3.pmsg"), "old3");

    // The bytes are To, Subject and then each body line, all in UTF-8 and each ending with CRLF;
    // the empty line and the trailing blank are kept.
    const QByteArray bytes = replyFileBytes(QStringLiteral("ann@ex.com"), QStringLiteral("Re: Grüße"),
                                            {QStringLiteral("line one "), QString(), QStringLiteral("€")});
    QCOMPARE(bytes, QByteArray("ann@ex.com\r\nRe: Gr\xc3\xbc\xc3\x9f" "e\r\nline one \r\n\r\n\xe2\x82\xac\r\n"));

    QString name, error;
    QVERIFY2(writeReplyFile(outbox, bytes, &name, &error), qPrintable(error));
    QCOMPARE(name, outbox + QStringLiteral("/2.pmsg"));
    QCOMPARE(testfiles::readBytes(name), bytes);
    // The second write skips the 3 that exists and takes 4.
    QVERIFY2(writeReplyFile(outbox, "second", &name, &error), qPrintable(error));
    QCOMPARE(name, outbox + QStringLiteral("/4.pmsg"));
    // The files that were already there are left unchanged.
    QCOMPARE(testfiles::readBytes(outbox + QStringLiteral("/1.pmsg")), QByteArray("old"));
    QCOMPARE(testfiles::readBytes(outbox + QStringLiteral("/3.pmsg")), QByteArray("old3"));
    // Nothing else is left behind: no temporary file.
    QCOMPARE(QDir(outbox).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

void TestMailView::replyFileWithoutOutboxWritesNothing()
{
    QTemporaryDir dir;
    QString name, error;
    // writeReplyFile does not create the outbox, so it fails here.
    QVERIFY(!writeReplyFile(dir.filePath(QStringLiteral("Outbox")), "x", &name, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(name.isEmpty());
    // AllEntries also counts folders, so this shows that no Outbox folder was made either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 0);
}

void TestMailView::replyFileCutShortLeavesNothing()
{
    // A file size limit makes the write stop part-way, as a full disk would.
    QTemporaryDir dir;
    const QString outbox = dir.filePath(QStringLiteral("Outbox"));
    QVERIFY(QDir().mkpath(outbox));
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process when a write goes past the limit; ignoring it makes the
    // write fail instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 1000 bytes is well below the 5000 written below, so the write fails part-way.
    small.rlim_cur = 1000;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString name, error;
    const bool written = writeReplyFile(outbox, QByteArray(5000, 'x'), &name, &error);
    // The limit and the handler are restored before any check, since a failing check returns from
    // the slot at once.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QVERIFY(!error.isEmpty());
    // Neither a part-written reply nor a temporary file may remain.
    QCOMPARE(QDir(outbox).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

QTEST_GUILESS_MAIN(TestMailView)
#include "tst_mailview.moc"
