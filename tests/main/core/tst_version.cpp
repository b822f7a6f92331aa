/*
 * Checks how a version is read from a program file. VersionString and GetFileVersion look for a
 * marker followed by four dot-separated numbers and a closing bracket. They give Version 0.0
 * (Build 0.0) when the file is missing, holds no such block, or its numbers don't fit. The last
 * test reads the test program's own file, which must carry the build's version.
 */
#include "main/core/version.h"
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

// The marker is put together at run time, so this test program carries no block of its own.
static QByteArray block(const char *body)
{
    return QByteArray("PTRK-VERSION-") + QByteArray("BLOCK[") + body;
}

class TestVersion : public QObject
{
    Q_OBJECT
private slots:
    void versionOfAFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        const QString none = QStringLiteral("Version 0.0 (Build 0.0)");
        QTest::newRow("no-block") << QByteArray("\x7f" "ELF just bytes") << none;
        QTest::newRow("empty-file") << QByteArray() << none;
        QTest::newRow("block") << "xx " + block("1.2.3.4] yy") << QStringLiteral("Version 1.2 (Build 3.4)");
        // A marker followed only by a NUL does not end the search; the later complete block is the
        // one read, and 65535 still fits.
        QTest::newRow("bare-marker-then-block")
            << block("") + QByteArray(1, '\0') + " .. " + block("10.0.65535.7]")
            << QStringLiteral("Version 10.0 (Build 65535.7)");
        // 65536 does not fit a number, and a block without its closing bracket is rejected the
        // same way.
        QTest::newRow("number-too-big") << block("1.65536.0.0]") << none;
        QTest::newRow("cut-short") << block("1.2.3") << none;
    }
    void versionOfAFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("program"));
        testfiles::writeFile(file, content);
        QCOMPARE(VersionString(file), text);
    }

    void missingFileHasNoVersion()
    {
        QCOMPARE(VersionString(QStringLiteral("/nonexistent/ptrkelvane")), QStringLiteral("Version 0.0 (Build 0.0)"));
    }

    void programCarriesTheBuildVersion()
    {
        const FileVersionInfo v = GetFileVersion(QCoreApplication::applicationFilePath());
        QCOMPARE(int(v.major), PTRKELVANE_VERSION_MAJOR);
        QCOMPARE(int(v.minor), PTRKELVANE_VERSION_MINOR);
        QCOMPARE(int(v.release), PTRKELVANE_VERSION_PATCH);
        QCOMPARE(int(v.build), 0);
    }
};

QTEST_GUILESS_MAIN(TestVersion)
#include "tst_version.moc"
