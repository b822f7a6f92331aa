// The settings window's windowless rules: slot strings and grid cells on a resize, the preview,
// the cheat identifiers and their file, the programs grid's styles and key jump, the visit and
// the list by payout.

#include "main/core/settingsrules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>

using namespace settingsrules;

class TestSettingsRules : public QObject
{
    Q_OBJECT

    static ProgramRow program(const QString &name, const QVariant &redemption, const QString &cash = "Y",
                              const QString &dotWww = "Y")
    {
        ProgramRow p;
        p.name = name;
        p.www = name.toLower() + ".example";
        p.dotWww = dotWww;
        p.referalLink = "/?ref=7";
        p.memberUrlAddon = "/member";
        p.cash = cash;
        p.redemption = redemption;
        return p;
    }
    static QString entry(const ProgramRow &p, const QString &prefix = "www.")
    {
        return "<a href=\"http://" + prefix + p.www + "/?ref=7\" class=\"blue\">" + p.name + "</a>; ";
    }

private slots:
    void slotStrings_data()
    {
        QTest::addColumn<QString>("slotString");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::newRow("5-to-7") << "01010" << 7 << "0101000";
        QTest::newRow("to-3-keeps-first") << "11010" << 3 << "110";
        QTest::newRow("agree-unchanged") << "10100" << 5 << "10100";
        QTest::newRow("from-empty") << "" << 2 << "00";
    }
    void slotStrings()
    {
        QFETCH(QString, slotString);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QCOMPARE(resizeSlots(slotString, count), expected);
    }

    void gridCellsKeepStates()
    {
        const QByteArray busy("\x01\x00\x01\x01", 4);
        QCOMPARE(resizeCells(busy, 6), QByteArray("\x01\x00\x01\x01\x00\x00", 6));
        QCOMPARE(resizeCells(busy, 2), QByteArray("\x01\x00", 2));
    }

    void preview()
    {
        const QList<PreviewCell> cells = previewCells(181, 113, 8, 5);
        QCOMPARE(cells.size(), 40);
        QCOMPARE(cells[0].cell, QRect(0, 0, 36, 14));
        // The small box spans from (26, 8) to (35, 13), right and bottom excluded.
        QCOMPARE(cells[0].box.topLeft(), QPoint(26, 8));
        QCOMPARE(QPoint(cells[0].box.x() + cells[0].box.width(), cells[0].box.y() + cells[0].box.height()),
                 QPoint(35, 13));
        QCOMPARE(cells[6].cell, QRect(36, 14, 36, 14)); // second row, second column
        QCOMPARE(cells[39].cell, QRect(144, 98, 36, 14));
        QVERIFY(previewCells(181, 113, 0, 5).isEmpty());
    }

    void columnLimit_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("limit");
        QTest::newRow("1024") << 1024 << 9;
        QTest::newRow("1280") << 1280 << 11;
    }
    void columnLimit()
    {
        QFETCH(int, width);
        QFETCH(int, limit);
        QCOMPARE(maxColumns(width), limit);
    }

    void letters_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<int>("check");
        const QStringList list = {"CHEATLINK", "FREE"};
        QTest::newRow("cheat-link 2") << QStringList() << "cheat-link 2" << "CHEATLINK" << int(CheatCheck::Ok);
        QTest::newRow("digits-only") << list << "2024 !" << "" << int(CheatCheck::Empty);
        QTest::newRow("letters-outside-A-Z") << list << u"ßé"_qs << "" << int(CheatCheck::Empty);
        QTest::newRow("duplicate") << list << "Cheat link" << "CHEATLINK" << int(CheatCheck::Duplicate);
        QTest::newRow("duplicate-other-case") << QStringList{"Free"} << "free" << "FREE"
                                              << int(CheatCheck::Duplicate);
        QTest::newRow("unchanged-edit") << list << "FREE" << "FREE" << int(CheatCheck::Duplicate);
    }
    void letters()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, typed);
        QFETCH(QString, identifier);
        QFETCH(int, check);
        QCOMPARE(letterRule(typed), identifier);
        QCOMPARE(int(checkIdentifier(lines, letterRule(typed))), check);
    }

    void cheatFileBytes()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("Cheat.txt");
        writeCheatFile(name, {"BETA", "ALPHA"});
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("BETA\r\nALPHA\r\n"));
        f.close();
        QCOMPARE(readCheatFile(name), (QStringList{"BETA", "ALPHA"}));
        writeCheatFile(name, {});
        QCOMPARE(QFileInfo(name).size(), 0);
        QCOMPARE(readCheatFile(dir.filePath("missing.txt")), QStringList());
    }

    void failedCheatWriteKeepsOldFile()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath("Cheat.txt");
        QStringList old;
        for (int i = 0; i < 100; ++i)
            old << QString(20, QChar('A' + i % 26));
        writeCheatFile(name, old);
        // A file size limit makes the write stop part-way, as a full disk would.
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = limit;
        small.rlim_cur = 1000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool thrown = false;
        try {
            writeCheatFile(name, old.mid(1) << "NEW");
        } catch (const std::runtime_error &e) {
            thrown = QString::fromUtf8(e.what()).contains(name);
        }
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(thrown);
        QCOMPARE(readCheatFile(name), old);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Cheat.txt"});
    }

    void cash_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << QVariant() << "";
        QTest::newRow("zero") << QVariant(0.0) << " ";
        QTest::newRow("tiny-rounds-to-zero") << QVariant(0.00004) << " ";
        QTest::newRow("thousands") << QVariant(12345.5) << "$12,345.5";
        QTest::newRow("four-decimals") << QVariant(0.12345) << "$0.1235";
        QTest::newRow("negative") << QVariant(-3.0) << "negative";
    }
    void cash()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(cashText(value), text);
    }

    void styles_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<QString>("cash");
        QTest::addColumn<double>("balance");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("strikeOut");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<bool>("red");
        QTest::addColumn<bool>("lime");
        QTest::newRow("inactive-cash") << "N" << "Y" << 0.0 << false << true << false << false << false;
        QTest::newRow("inactive-no-cash-italic-only") << "N" << "N" << 0.0 << false << false << true << false << false;
        QTest::newRow("active-no-cash") << "Y" << "N" << 0.0 << false << false << true << false << false;
        QTest::newRow("10.0001-red") << "Y" << "Y" << 10.0001 << false << false << false << true << false;
        QTest::newRow("10.00004-navy") << "Y" << "Y" << 10.00004 << false << false << false << false << false;
        QTest::newRow("selected-navy-on-lime") << "Y" << "Y" << 99.0 << true << false << false << false << true;
    }
    void styles()
    {
        QFETCH(QString, act);
        QFETCH(QString, cash);
        QFETCH(double, balance);
        QFETCH(bool, selected);
        const CellStyle s = cellStyle(act, cash, balance, 10.0, selected);
        QTEST(s.strikeOut, "strikeOut");
        QTEST(s.italic, "italic");
        QTEST(s.red, "red");
        QTEST(s.limeBackground, "lime");
    }

    void keyJump_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("row");
        QTest::newRow("b-beta") << "b" << 1;
        QTest::newRow("B-Bravo") << "B" << 2;
        QTest::newRow("A-Alpha") << "A" << 0;
        QTest::newRow("z-none") << "z" << -1;
    }
    void keyJump()
    {
        QFETCH(QString, key);
        QTEST(settingsrules::keyJump({"Alpha", "beta", "Bravo"}, key.at(0)), "row");
    }

    void visit_data()
    {
        QTest::addColumn<QVariant>("cash");
        QTest::addColumn<QVariant>("points");
        QTest::addColumn<QString>("url");
        QTest::newRow("points-only-member") << QVariant(0.0) << QVariant(12.0) << "http://www.alpha.example/member";
        QTest::newRow("cash-member") << QVariant(0.0001) << QVariant(0.0) << "http://www.alpha.example/member";
        QTest::newRow("both-zero-sign-up") << QVariant(0.0) << QVariant(0.0) << "http://www.alpha.example/?ref=7";
        QTest::newRow("negative-sign-up") << QVariant(-5.0) << QVariant() << "http://www.alpha.example/?ref=7";
        QTest::newRow("rounds-to-zero") << QVariant(0.00004) << QVariant() << "http://www.alpha.example/?ref=7";
    }
    void visit()
    {
        QFETCH(QVariant, cash);
        QFETCH(QVariant, points);
        ProgramRow p = program("Alpha", 1.0);
        p.balanceCash = cash;
        p.balancePoints = points;
        QTEST(visitAddress(p), "url");
    }

    void payoutBuckets()
    {
        const ProgramRow a = program("A", 2.99), b = program("B", 3.0), c = program("C", 10.0),
                         d = program("D", 25.0), e = program("E", 50.0), neg = program("Neg", -1.0),
                         ads = program("Ads", 70.0, "N"), none = program("None", QVariant(), "Y", "N");
        const QStringList lines = payoutList({a, b, c, d, e, neg, ads, none});
        const QStringList expected = {
            "<br>minimal <small>(up to $3)<br>", entry(a), entry(none, ""), "</small>",
            "<br>modest <small>($3 to $10)<br>", entry(b), "</small>",
            "<br>normal <small>($10 to $25)<br>", entry(c), "</small>",
            "<br>big <small>($25 to $50)<br>", entry(d), "</small>",
            "<br>huge <small>($50 and more)<br>", entry(e), "</small>",
            "<br>Ads only <small>(no cash)<br>", entry(ads), "</small>",
        };
        QCOMPARE(lines, expected);
    }

    void payoutOfNoPrograms()
    {
        QCOMPARE(payoutList({}),
                 (QStringList{"<br>minimal <small>(up to $3)<br>", "</small>", "<br>modest <small>($3 to $10)<br>",
                              "</small>", "<br>normal <small>($10 to $25)<br>", "</small>",
                              "<br>big <small>($25 to $50)<br>", "</small>", "<br>huge <small>($50 and more)<br>",
                              "</small>", "<br>Ads only <small>(no cash)<br>", "</small>"}));
    }
};

QTEST_GUILESS_MAIN(TestSettingsRules)
#include "tst_settingsrules.moc"
