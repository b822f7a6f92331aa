/*
 * Checks the mailtext functions with Qt Test data-driven pairs: each _data slot adds named rows of
 * input and expected output, and its twin fetches one row and compares the result of a single
 * call. The rows cover A-to-Z-only case changes, how account and inbox mails are stored around the
 * end-of-header marker, reducing HTML to the text a reader sees, cutting a hidden input tag,
 * finding links to a given base, loading cheat identifiers and searching for them. Two slots run
 * thousands of seeded random inputs through a fast implementation and a plain one
 * (extractLinksPlainSteps below, findCheatIdentifierNaive from mailtext). They fail on the first
 * disagreement and print the input so it can be replayed.
 */
#include "main/core/mailtext.h"
#include "tests/support/testfiles.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace mailtext;

// QTest runs the private slots in declaration order, and a slot with a _data twin runs once for
// each row the twin adds.
class TestMailText : public QObject
{
    Q_OBJECT

private slots:
    void caseChangesTouchAToZOnly();
    void composeAccountMail_data();
    void composeAccountMail();
    void composeInboxMail_data();
    void composeInboxMail();
    void readableText_data();
    void readableText();
    void removeHiddenTag_data();
    void removeHiddenTag();
    void extractLinks_data();
    void extractLinks();
    void extractLinksAgreesWithPlainSteps();
    void loadCheatIdentifiers_data();
    void loadCheatIdentifiers();
    void cheatTest_data();
    void cheatTest();
    void cheatMatcherAgreesWithPlainSteps();
};

void TestMailText::caseChangesTouchAToZOnly()
{
    // The string mixes ASCII letters with é, É, ß and the dotted capital I, which full Unicode
    // case mapping would change; the expected results show that only a-z and A-Z change, while '-'
    // and the blank stay.
    const QString s = u"Abz\u00e9\u00c9\u00df\u0130 x-Y"_qs;
    QCOMPARE(upperAZ(s), u"ABZ\u00e9\u00c9\u00df\u0130 X-Y"_qs);
    QCOMPARE(lowerAZ(s), u"abz\u00e9\u00c9\u00df\u0130 x-y"_qs);
}

void TestMailText::composeAccountMail_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("stored");

    // The first empty line ends the header and is written as the marker line, so the header and
    // body can be split again later.
    QTest::newRow("header-blank-body")
        << "From: a@b.c\r\nSubject: s\r\n\r\nbody\r\n"
        << "From: a@b.c\r\nSubject: s\r\n-* end of header *-\r\nbody\r\n";
    // After the marker, lines that are empty or hold only blanks and tabs are dropped, while the
    // last kept line still ends with CRLF.
    QTest::newRow("later-blank-lines-deleted")
        << "H: 1\r\n\r\nline1\r\n\r\n \t \r\nline2\r\n\r\n"
        << "H: 1\r\n-* end of header *-\r\nline1\r\nline2\r\n";
    // A vertical tab counts like a blank, so " \t\x0b" is an empty line and becomes the marker.
    QTest::newRow("blank-with-controls-is-empty") << "H: 1\r\n \t\x0b\r\nb\r\n" << "H: 1\r\n-* end of header *-\r\nb\r\n";
    // Without an empty line no marker is written, yet the last line still gets a CRLF.
    QTest::newRow("no-empty-line-no-marker") << "H: 1\r\nbody" << "H: 1\r\nbody\r\n";
    // A bare LF and a bare CR each end a line, and every stored line ends with CRLF.
    QTest::newRow("lf-and-cr-line-ends") << "H: 1\n\nb1\rb2\n" << "H: 1\r\n-* end of header *-\r\nb1\r\nb2\r\n";
    // Only the lower-case "&nbsp;" and "&quot;" are removed, not turned into a blank ("a&nbsp;b"
    // gives "ab"); other spellings such as "&NBSP;" stay.
    QTest::newRow("entities-exact-case")
        << "H: 1\r\n\r\na&nbsp;b &quot;q&quot; &NBSP; &Quot;\r\n"
        << "H: 1\r\n-* end of header *-\r\nab q &NBSP; &Quot;\r\n";
    // Entities are removed before the empty-line test, so a line holding only "&nbsp;" counts as
    // empty and becomes the marker.
    QTest::newRow("entity-only-line-becomes-marker") << "H: 1\r\n&nbsp;\r\nb\r\n" << "H: 1\r\n-* end of header *-\r\nb\r\n";
    // Removing "&quot;" from "&nb&quot;sp;" leaves "&nbsp;", which stays; each entity is removed
    // in one pass, "&nbsp;" first, and nothing is searched again.
    QTest::newRow("nbsp-before-quot-single-pass") << "H: 1\r\n\r\n&nb&quot;sp;\r\n"
                                                  << "H: 1\r\n-* end of header *-\r\n&nbsp;\r\n";
}

void TestMailText::composeAccountMail()
{
    QFETCH(QString, message);
    QFETCH(QString, stored);
    QCOMPARE(mailtext::composeAccountMail(message), stored);
}

void TestMailText::composeInboxMail_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("stored");

    // Every inbox mail gets this same two-line header, whatever the file holds.
    const QString head = QStringLiteral("Download from web site inbox\r\n-* end of header *-\r\n");
    // Unlike account mail, empty lines are kept here; only the line ends change to CRLF.
    QTest::newRow("empty-lines-stay") << "<p>a</p>\n\n\nb\n" << head + "<p>a</p>\r\n\r\n\r\nb\r\n";
    QTest::newRow("last-line-gets-crlf") << "one\r\ntwo" << head + "one\r\ntwo\r\n";
    QTest::newRow("entities-removed-capitals-stay") << "Get&nbsp;paid &quot;now&quot;&NBSP;" << head + "Getpaid now&NBSP;\r\n";
    // An empty file gives the header alone, with no body line.
    QTest::newRow("empty-file") << "" << head;
}

void TestMailText::composeInboxMail()
{
    QFETCH(QString, file);
    QFETCH(QString, stored);
    QCOMPARE(mailtext::composeInboxMail(file), stored);
}

// What a member reads of a page: what is not shown goes, a text that only looks like markup stays.
void TestMailText::readableText_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");
    // Each tag is replaced by a blank and runs of white space fold into one, giving "Read this
    // now" rather than "Readthisnow".
    QTest::newRow("tags leave a blank") << "<p>Read<br>this</p><p>now</p>" << "Read this now";
    // Comments, scripts and styles go together with what they hold. Closing tags match in any case
    // and may have a blank before '>', and the "<b" inside the script is not read as a tag.
    QTest::newRow("comment, script and style with what they hold")
        << "a<!-- views: 7 <b>x</b> -->b<SCRIPT type=x>if (a<b) c();</Script >c<style>p{}</style>d"
        << "a b c d";
    // A '>' inside a quoted attribute value, double or single quoted, does not end the tag.
    QTest::newRow("a '>' in an attribute value") << "<a title=\"1 > 0\" href='x>y'>go</a>" << "go";
    // A '<' followed by a blank, '>', a digit or the end of a word stays as text.
    QTest::newRow("not a tag") << "1 < 2 and 3 <> 4, a <3" << "1 < 2 and 3 <> 4, a <3";
    // Named and numeric (decimal and hex) entities are decoded in one pass, so "&amp;amp;" gives
    // "&amp;". Unknown names, a bare '&' and "&#0;" stay as written, and "&nbsp;" becomes a blank.
    QTest::newRow("entities, named and numeric")
        << "&lt;b&gt; &amp;amp; caf&#233; &#x20AC;&nbsp;&euro; &unknown; & &#0;"
        << u"<b> &amp; caf\u00e9 \u20ac \u20ac &unknown; & &#0;"_qs;
    // CR, LF, tab and the no-break space all count as white space; runs fold to one blank and the
    // ends are trimmed.
    QTest::newRow("white space of every kind") << " a\r\n\t b\u00a0\u00a0c " << "a b c";
    // An unclosed comment takes everything up to the end of the text with it.
    QTest::newRow("unclosed comment, script and tag") << "a<!-- b" << "a";
    // An unclosed script likewise drops the rest of the text.
    QTest::newRow("unclosed script") << "a<script>b" << "a";
    // A tag cut off inside a quoted value drops the rest too, so only "a" is left.
    QTest::newRow("unclosed tag") << "a<p class=\"b" << "a";
}

void TestMailText::readableText()
{
    QFETCH(QString, html);
    QFETCH(QString, text);
    QCOMPARE(mailtext::readableText(html), text);
}

void TestMailText::removeHiddenTag_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");

    // An input tag typed hidden, in any case and with double, single or no quotes, is cut from its
    // '<' through its '>'.
    QTest::newRow("double-quoted") << R"(a<input type="hidden" name="x">b)" << "ab";
    QTest::newRow("bare") << "a<INPUT TYPE=HIDDEN value=1>b" << "ab";
    QTest::newRow("single-quoted") << "a<input type='Hidden'>b" << "ab";
    // A double-quoted hidden type is searched for before a bare one, so the later double-quoted
    // tag is cut even though a bare one comes first, and only one tag is cut per call.
    QTest::newRow("double-quoted-beats-earlier-bare")
        << R"(<i type=hidden> <j type="hidden"> end)" << "<i type=hidden>  end";
    // A bare hidden type in turn wins over a single-quoted one that appears earlier.
    QTest::newRow("bare-beats-earlier-single") << "<i type='hidden'> <j type=hidden> end" << "<i type='hidden'>  end";
    // Of two double-quoted hidden fields, only the first is cut.
    QTest::newRow("two-fields-first-only")
        << R"(<a type="hidden" n=1><b type="hidden" n=2>)" << R"(<b type="hidden" n=2>)";
    // The cut starts at the nearest '<' before the match, so "<x " stays.
    QTest::newRow("nearest-lt-before") << "<x <y type=hidden>z" << "<x z";
    // With no '<' before the match, nothing is cut.
    QTest::newRow("no-lt-before") << "type=hidden> <b>" << "type=hidden> <b>";
    // With no '>' after the match, nothing is cut.
    QTest::newRow("no-gt-after") << "<p> <i type=hidden" << "<p> <i type=hidden";
    // A '<' that comes only after the match does not count as the tag's start.
    QTest::newRow("lt-only-after-does-not-count") << "x type=hidden <b>" << "x type=hidden <b>";
    // Blanks around '=' keep the text from matching.
    QTest::newRow("blank-around-equals-no-match") << "<i type = hidden>" << "<i type = hidden>";
    QTest::newRow("none") << "<p>plain</p>" << "<p>plain</p>";
}

void TestMailText::removeHiddenTag()
{
    QFETCH(QString, text);
    QFETCH(QString, after);
    QString s = text;
    // The call edits the string in place and returns true exactly when it changed it.
    QCOMPARE(RemoveHiddenTag(s), after != text);
    QCOMPARE(s, after);
}

// The link extraction as first written: each link blanked out in the lower-cased line, and
// the search started again from the line's start. Kept as the reference of the faster one.
static QStringList extractLinksPlainSteps(const QString &body, const QString &linkBase)
{
    // Blanks and controls here are code points up to 0x20 and from 0x7F through 0x9F; they are
    // trimmed from both ends of each line.
    auto isBlankOrControl = [](QChar c) { return c.unicode() <= 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F); };
    QString copy = body;
    // The hidden tag is cut before the text is split, so a link inside the first hidden field is
    // never found.
    RemoveHiddenTag(copy);
    QStringList lines;
    // The text splits on CRLF, CR or LF; a line end at the very end adds no empty last line.
    for (qsizetype start = 0; start < copy.size();) {
        qsizetype end = start;
        while (end < copy.size() && copy[end] != QLatin1Char('\r') && copy[end] != QLatin1Char('\n'))
            ++end;
        lines << copy.mid(start, end - start);
        // CR followed by LF is taken as one line end, not two.
        if (end + 1 < copy.size() && copy[end] == QLatin1Char('\r') && copy[end + 1] == QLatin1Char('\n'))
            ++end;
        start = end + 1;
    }
    // The base is lower-cased A to Z only, so it matches the equally lower-cased line.
    const QString b = lowerAZ(linkBase);
    const QString forms[] = {"http://www." + b, "http://" + b, "http://runner." + b, "http://runner.www." + b};
    QStringList links;
    // Each line is taken by value, so trimming and decoding change a copy.
    for (QString line : std::as_const(lines)) {
        while (!line.isEmpty() && isBlankOrControl(line.front()))
            line.remove(0, 1);
        while (!line.isEmpty() && isBlankOrControl(line.back()))
            line.chop(1);
        // Quoted-printable escapes are decoded in this order and only in upper case, so "=3d"
        // stays as it is.
        line.replace("=2E", ".");
        line.replace("=3F", "?");
        line.replace("=3D", "=");
        // The lower-cased copy is searched and the link is cut from the original, which keeps its
        // case. lowerAZ keeps the length, so positions in both agree.
        QString low = lowerAZ(line);
        // Each round takes the leftmost occurrence of any form and stops when none is left.
        for (;;) {
            qsizetype p = -1;
            for (const QString &f : forms) {
                const qsizetype at = low.indexOf(f);
                if (at >= 0 && (p < 0 || at < p))
                    p = at;
            }
            if (p < 0)
                break;
            qsizetype e = p;
            // A link ends before the first '"', '>', blank or '<', or at the line end; a single
            // quote stays in the link.
            while (e < line.size() && !QStringView(u"\"> <").contains(line[e]))
                ++e;
            QString url = line.mid(p, e - p);
            for (qsizetype i = p; i <= e && i < low.size(); ++i)
                low[i] = QLatin1Char('-');
            // One trailing '=' is dropped, the soft line break of quoted-printable.
            if (url.endsWith(QLatin1Char('=')))
                url.chop(1);
            links << url;
        }
    }
    return links;
}

void TestMailText::extractLinks_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QStringList>("links");

    // The base handed to the extractor and the text used to build the links are the same.
    const QString b = QStringLiteral("ptr.com/scripts/runner.php?");
    const QString l = QStringLiteral("ptr.com/scripts/runner.php?");
    // Links come out in the order of their position in the text, not in the order of the forms.
    QTest::newRow("four-forms-leftmost-first")
        << "x http://runner.www." + l + "K=4 http://runner." + l + "K=3 http://" + l + "K=2 http://www." + l + "K=1"
        << b
        << QStringList{"http://runner.www." + l + "K=4", "http://runner." + l + "K=3", "http://" + l + "K=2",
                       "http://www." + l + "K=1"};
    // Every line is searched, and repeated links are all kept.
    QTest::newRow("every-occurrence-over-lines")
        << "http://www." + l + "a\r\nhttp://www." + l + "a\nhttp://" + l + "b\rend" << b
        << QStringList{"http://www." + l + "a", "http://www." + l + "a", "http://" + l + "b"};
    QTest::newRow("double-quoted-href") << R"(<a href="http://www.)" + l + R"(id=5">go</a>)" << b
                                        << QStringList{"http://www." + l + "id=5"};
    // The single quote is not a terminator, so it ends up in the link.
    QTest::newRow("single-quoted-href-keeps-quote") << "<a href='http://www." + l + "id=5'>go</a>" << b
                                                    << QStringList{"http://www." + l + "id=5'"};
    QTest::newRow("ends-at-lt-and-blank") << "http://" + l + "a<br>http://" + l + "b c" << b
                                          << QStringList{"http://" + l + "a", "http://" + l + "b"};
    // Decoding "=2E", "=3F" and "=3D" and dropping the trailing soft break gives "K=12".
    QTest::newRow("quoted-printable") << "http://www.ptr=2Ecom/scripts/runner=2Ephp=3FK=3D12=" << b
                                      << QStringList{"http://www." + l + "K=12"};
    QTest::newRow("lower-case-escape-not-decoded") << "http://www." + l + "K=3d12" << b
                                                   << QStringList{"http://www." + l + "K=3d12"};
    // A soft line break does not join the next line; "34&x=1" holds no form and is lost.
    QTest::newRow("split-link-first-part-only") << "http://www." + l + "K=3D12=\r\n34&x=1\r\n" << b
                                                << QStringList{"http://www." + l + "K=12"};
    QTest::newRow("https-not-a-form") << "https://www." + l + "K=1" << b << QStringList{};
    QTest::newRow("other-program") << "http://www.other.com/scripts/runner.php?K=1" << b << QStringList{};
    QTest::newRow("empty-base-every-http-address") << "see http://a.org/x, https://b.org and HTTP://C.NET/Y"
                                                   << QString() << QStringList{"http://a.org/x,", "HTTP://C.NET/Y"};
    // The base is compared in lower case while the link keeps its capitals.
    QTest::newRow("case-kept-base-compared-lower") << "HTTP://WWW.PTR.COM/Scripts/Runner.PHP?Id=AbC"
                                                   << "PTR.com/scripts/runner.php?"
                                                   << QStringList{"HTTP://WWW.PTR.COM/Scripts/Runner.PHP?Id=AbC"};
    // The tab, blank, \x01 and \x7f around the link are trimmed away.
    QTest::newRow("trimmed-controls") << "\t http://" + l + "a=1\x01\x7f" << b << QStringList{"http://" + l + "a=1"};
    // Only the link in the hidden field is lost, because that tag is cut first.
    QTest::newRow("hidden-field-link-skipped")
        << R"(<input type="hidden" value="http://www.)" + l + R"(trap=1"> http://www.)" + l + "good=1" << b
        << QStringList{"http://www." + l + "good=1"};
    QTest::newRow("no-link") << "Hello\r\n\r\nnothing here" << b << QStringList{};
    // Characters whose lower case is longer or shorter than they are, before and between links
    // and inside them: every link is cut whole from where it was found.
    const QString wide[] = {u"\u0130"_qs, u"\u0130"_qs.repeated(3000), u"\u1E9E\u00DF"_qs, u"\uFB01\uFB03"_qs,
                            u"e\u0301\u0307\u0345"_qs, u"\U00010400\U0001F600"_qs, u"\u212A\u017F"_qs};
    for (const QString &w : wide) {
        // The row name is built from the hex of the first UTF-16 unit and the length, which keeps
        // every row name different.
        QTest::newRow(qPrintable("wide-characters-" + QString::number(w.front().unicode(), 16) + "-"
                                 + QString::number(w.size())))
            << w + "<a href=\"http://www." + l + "K=1" + w + "\">" + w + "</a>" + w + " HTTP://RUNNER." + l + "K=2" + w
                   + "\r\n" + w + "http://" + l + w
            << b << QStringList{"http://www." + l + "K=1" + w, "HTTP://RUNNER." + l + "K=2" + w, "http://" + l + w};
    }
    // A base holding '-': blanking out a link can complete an earlier, unfinished one.
    QTest::newRow("blanked-link-completes-earlier-one")
        << "http://ptr.com/rhttp://ptr.com/r-abc" << "ptr.com/r-"
        << QStringList{"http://ptr.com/r-abc", "http://ptr.com/rhttp://ptr.com/r-abc"};
}

void TestMailText::extractLinks()
{
    QFETCH(QString, body);
    QFETCH(QString, base);
    QFETCH(QStringList, links);
    QCOMPARE(mailtext::extractLinks(body, base), links);
}

void TestMailText::extractLinksAgreesWithPlainSteps()
{
    // Bases holding '-', blanks, '<' or "http://" of their own, and texts made of their
    // pieces, so that links follow, overlap and end inside each other; fixed seed.
    QRandomGenerator rng(20240612);
    const QStringList bases{"",      "p.com/r?", "P.com/R?", "a-b.c/", "x-",   "-",    "--",   "r-u-",
                            "a b",   "p<q",      "http://",  "www.",   "h-t-", "-p-",  "x=y",  "runner."};
    const QString forms[] = {"http://www.", "HTTP://", "http://runner.", "http://Runner.www."};
    const QStringList pieces{"http://", "HTTP://", "www.", "runner.", "-", "--", " ", "\"", "<", ">", "=", "=2E",
                             "=3F",     "=3D",     "=\r\n", "\r\n",  "\n", "\r", "\t", "x", "K=1",
                             "<input type=hidden value=\"", u"\u00e9"_qs, u"\u0130"_qs, u"\u1E9E"_qs,
                             u"\uFB01"_qs, u"\u0301"_qs, u"\U00010400"_qs, QString(QChar(0xD800))};
    int links = 0;
    for (int round = 0; round < 3000; ++round) {
        // The base cycles through the list, so each base is used in about 3000/16 rounds.
        const QString base = bases[round % bases.size()];
        QString body;
        // Every tenth round builds up to 399 pieces, the others up to 39.
        for (int i = int(rng.bounded(round % 10 == 0 ? 400 : 40)); i > 0; --i) {
            const int r = int(rng.bounded(10));
            // r is 0 to 9. For 0 to 2 a form plus the base is added, cut at a random length when r
            // is 0; for 3 and 4 a random slice of the base; otherwise one of the pieces.
            if (r < 3) // a link form, often whole, else cut short
                body += forms[rng.bounded(4)] + base.left(r == 0 ? rng.bounded(base.size() + 1) : base.size());
            else if (r < 5) // a piece of the base
                body += base.mid(rng.bounded(base.size() + 1), rng.bounded(base.size() + 1));
            else
                body += pieces[int(rng.bounded(qsizetype(pieces.size())))];
        }
        // The plain steps serve as the reference, and the fast function must return the same list
        // in the same order.
        const QStringList plain = extractLinksPlainSteps(body, base);
        const QStringList fast = mailtext::extractLinks(body, base);
        // On a mismatch the base and body are printed, so the failing case can be written as a
        // fixed row.
        if (fast != plain)
            QFAIL(qPrintable(QStringLiteral("base \"%1\" body \"%2\": plain [%3], fast [%4]")
                                 .arg(base, body, plain.join(" | "), fast.join(" | "))));
        links += int(plain.size());
    }
    // More than 3000 links in total shows that the random bodies really contain links.
    QVERIFY(links > 3000); // the cases are not all empty
}

void TestMailText::loadCheatIdentifiers_data()
{
    QTest::addColumn<QByteArray>("file"); // null: no file
    QTest::addColumn<QStringList>("ids");

    // A missing file gives an empty list rather than an error.
    QTest::newRow("missing-file") << QByteArray() << QStringList{};
    QTest::newRow("empty-file") << QByteArray("") << QStringList{};
    // Each line is upper-cased A to Z, and its line end is removed.
    QTest::newRow("crlf-upper-cased") << QByteArray("abc\r\nDeF\r\n") << QStringList{"ABC", "DEF"};
    // Empty lines stay as empty identifiers, and a last line without a line end still counts.
    QTest::newRow("empty-lines-kept") << QByteArray("a\n\nb") << QStringList{"A", "", "B"};
    // A bare CR ends a line, and a final line end adds no empty entry.
    QTest::newRow("cr-only") << QByteArray("x\ry\r") << QStringList{"X", "Y"};
    // The bytes are read as UTF-8 with a leading byte order mark dropped, as the expected string
    // shows; é is not changed.
    QTest::newRow("only-a-to-z-changed") << QByteArray("\xEF\xBB\xBF\xC3\xA9t\xC3\xA9 1b") << QStringList{u"\u00e9T\u00e9 1B"_qs};
}

void TestMailText::loadCheatIdentifiers()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, ids);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cheat.txt"));
    // A null QByteArray means no file is written, while an empty one writes an empty file.
    if (!file.isNull())
        testfiles::writeFile(path, file);
    QCOMPARE(mailtext::loadCheatIdentifiers(path), ids);
}

void TestMailText::cheatTest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QStringList>("disregard");
    QTest::addColumn<QString>("found"); // empty: no match

    const QStringList none;
    // Only the letters A to Z of the text count, upper-cased, so "Click-\r\n>here 4 YOU" reads
    // "CLICKHEREYOU".
    QTest::newRow("across-lines-and-punctuation") << "Click-\r\n>here 4 YOU" << QStringList{"CLICKHEREYOU"} << none
                                                  << "CLICKHEREYOU";
    // The identifiers are tried in list order and the first one found wins, even though BONUS
    // comes earlier in the text.
    QTest::newRow("list-order-not-position") << "bonus first, cash later"
                                             << QStringList{"NOPE", "CASH", "BONUS"} << none << "CASH";
    // Letters inside tags count, so "<b>old</b>" reads "BOLDB".
    QTest::newRow("html-letters-count") << "<b>old</b>" << QStringList{"BOLDB"} << none << "BOLDB";
    // "é" is dropped, which joins "ca" and "sh" into "CASH".
    QTest::newRow("accented-letters-dropped") << u"ca\u00e9sh"_qs << QStringList{"CASH"} << none << "CASH";
    // An empty list finds nothing, and the output string keeps its "untouched" value.
    QTest::newRow("never-loaded") << "anything" << QStringList{} << none << "";
    // An empty identifier never matches, and here nothing else does either.
    QTest::newRow("empty-identifier-never-matches") << "abc" << QStringList{"", "X"} << none << "";
    // Digits are dropped from the text, so an identifier holding one can never match; "B" still
    // does.
    QTest::newRow("identifier-with-digit-never-matches") << "ab1" << QStringList{"AB1", "B"} << none << "B";
    // The hidden tag is cut before the letters are taken, so "cheat" in its name is gone.
    QTest::newRow("hidden-field-cut-first") << R"(<input type="hidden" name="cheat">)" << QStringList{"CHEAT"}
                                            << none << "";
    // The disregard texts are cut from the text, ignoring case, before the letters are taken.
    QTest::newRow("disregard-ignores-case") << "a FREE cash offer" << QStringList{"FREECASH"}
                                            << QStringList{"free Cash"} << "";
    // An empty disregard text cuts nothing.
    QTest::newRow("empty-disregard-removes-nothing") << "free cash" << QStringList{"FREECASH"}
                                                     << QStringList{""} << "FREECASH";
    // The rows are applied in order, each to the result of the one before: cutting "xy" leaves
    // "az", which the next row then cuts, so no A is left.
    QTest::newRow("disregard-cut-joins-later-row") << "aXYz" << QStringList{"A"} << QStringList{"xy", "az"} << "";
    // In the other order "az" is not there yet; cutting "xy" then makes it, and the A is found.
    QTest::newRow("disregard-rows-in-order") << "aXYz" << QStringList{"A"} << QStringList{"az", "xy"} << "A";
    // Each row is cut once and not searched again: "AABB" loses "AB" and is left with "AB", which
    // matches.
    QTest::newRow("disregard-one-pass") << "AABB" << QStringList{"AB"} << QStringList{"ab"} << "AB";
    // Long mails are walked in two halves: an occurrence across the middle must still count.
    const QString pad(300, QLatin1Char('1'));
    // The text is 606 characters long and "che-at" sits across its middle.
    QTest::newRow("long-mail-across-middle") << pad + "che-at" + pad << QStringList{"CHEAT"} << none << "CHEAT";
    // The pad is 300 characters of alternating letters and digits, so the disregard text lies
    // across the middle.
    const QString letterPad = QStringLiteral("x1").repeated(150);
    // The disregard text must still be cut across the middle, or "FREE" would be found.
    QTest::newRow("long-mail-disregard-across-middle")
        << letterPad + "free 12345678901234567890 junk" + letterPad << QStringList{"FREE"}
        << QStringList{"FREE 12345678901234567890 JUNK"} << "";
    // Cutting "-sh c" leaves "traan", so TRASHCAN, which the letters spelled before, is gone.
    QTest::newRow("disregard-joins-letters") << "tra-sh can" << QStringList{"TRASHCAN"}
                                             << QStringList{"-sh c"} << "";
}

void TestMailText::cheatTest()
{
    QFETCH(QString, text);
    QFETCH(QStringList, ids);
    QFETCH(QStringList, disregard);
    QFETCH(QString, found);

    // The output strings start as "untouched" to show they are written only when something is
    // found.
    QString naive = QStringLiteral("untouched");
    QCOMPARE(findCheatIdentifierNaive(text, ids, disregard, &naive), !found.isEmpty());
    QCOMPARE(naive, found.isEmpty() ? QStringLiteral("untouched") : found);

    CheatMatcher m;
    QString fast = QStringLiteral("untouched");
    // A matcher with no identifiers set finds nothing; setIdentifiers must come before a find can
    // match.
    QCOMPARE(m.find(text, disregard, &fast), false); // nothing set yet
    m.setIdentifiers(ids);
    QCOMPARE(m.find(text, disregard, &fast), !found.isEmpty());
    QCOMPARE(fast, found.isEmpty() ? QStringLiteral("untouched") : found);
}

void TestMailText::cheatMatcherAgreesWithPlainSteps()
{
    // Small alphabets make identifiers, disregard texts, hidden tags and the joins that a cut
    // makes frequent; the fixed seed keeps a failure reproducible.
    QRandomGenerator rng(20240611);
    // The pieces include the parts of hidden tags in all three quoting styles, so RemoveHiddenTag
    // sometimes fires and sometimes nearly does.
    const QStringList pieces{"a", "b", "c", "A", "B", "C", "ab", "-", " ", "\r\n", "1", "<", ">", "=",
                             u"\u00e9"_qs, "type=hidden", "type=\"hidden\"", "type='hidden'", "<input ", "'"};
    auto randomText = [&](int maxPieces) {
        QString s;
        const int n = int(rng.bounded(maxPieces + 1));
        for (int i = 0; i < n; ++i)
            s += pieces[int(rng.bounded(qsizetype(pieces.size())))];
        return s;
    };
    // Each word has 0 to maxLen characters drawn evenly from the alphabet, so repeated letters in
    // it are drawn more often.
    auto randomWord = [&](const char *alphabet, int maxLen) {
        QString s;
        const int n = int(rng.bounded(maxLen + 1));
        for (int i = 0; i < n; ++i)
            s += QLatin1Char(alphabet[rng.bounded(int(qstrlen(alphabet)))]);
        return s;
    };

    int matches = 0;
    for (int round = 0; round < 300; ++round) {
        QStringList ids, disregard;
        for (int i = int(rng.bounded(12)); i > 0; --i)
            ids << randomWord("ABCABCABC1", 5);
        // Every fiftieth round puts 4000 long A-to-Z words in random places in the list, so the
        // list order still decides among the short ones.
        if (round % 50 == 0) {
            // A list long enough for the large automaton tables, the short words spread in it.
            for (int i = 0; i < 4000; ++i)
                ids.insert(rng.bounded(ids.size() + 1), randomWord("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 24));
        }
        // Up to three short disregard texts mix cases and punctuation, so cuts often join letters.
        for (int i = int(rng.bounded(4)); i > 0; --i)
            disregard << randomWord("abcABC- <>=", 3);
        // One matcher serves 20 texts, so a find must not depend on the calls before it.
        CheatMatcher m;
        m.setIdentifiers(ids);
        for (int k = 0; k < 20; ++k) {
            // Every fifth round has long mails, which are walked in two halves.
            const QString text = randomText(round % 5 == 0 ? 400 : 40);
            QString naive, fast;
            const bool n = findCheatIdentifierNaive(text, ids, disregard, &naive);
            const bool f = m.find(text, disregard, &fast);
            // Both the result and the identifier found must agree.
            if (n != f || naive != fast)
                QFAIL(qPrintable(QStringLiteral("text \"%1\" ids [%2] disregard [%3]: plain %4 \"%5\", matcher %6 \"%7\"")
                                     .arg(text, ids.join(','), disregard.join(','))
                                     .arg(int(n)).arg(naive).arg(int(f)).arg(fast)));
            matches += n;
        }
    }
    // More than 500 matches shows that the cases are not mostly misses.
    QVERIFY(matches > 500); // the cases are not all trivial misses
}

QTEST_GUILESS_MAIN(TestMailText)
#include "tst_mailtext.moc"
