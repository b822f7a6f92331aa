#pragma once

// The whole program run in the test's process (RunProgram: start-up, message loop, end) on a
// program folder of its own, with a script that acts from inside the loop.

#include "main/core/data.h"
#include "main/browser/dBrowser.h"
#include "main/shell/mForm.h"
#include "main/shell/startup.h"
#include "platform/db/connection.h"
#include "platform/db/statement.h"
#include "platform/inifile.h"
#include "tests/support/testmodule.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace runfixture {

/// A program folder with a fresh database: count programs, each with one link of its own in
/// state (waiting by default), and the grid's size in the settings file. Returns the links' ids.
inline QList<int> prepareFolder(const QTemporaryDir &folder, int programs, int rows, int cols,
                                const QString &state = QStringLiteral("W"))
{
    const QString db = folder.filePath(QStringLiteral("PTR.FDB"));
    if (!QFile::copy(testdb::templateFile(QStringLiteral("t.fdb"), QString()), db))
        return {};
    QList<int> links;
    {
        Tdm m;
        m.IBDatabase1->setDatabaseName(db);
        m.IBDatabase1->open();
        m.IBTransaction1->ensureActive();
        for (int i = 1; i <= programs; ++i) {
            const int ptr = testdb::addPtr(m, QStringLiteral("Program %1").arg(i),
                                           {{"WWW", QStringLiteral("p%1.example").arg(i)}});
            const int mail = testdb::addMail(m, ptr, {{"ID", i}, {"BODY", "body"}, {"SUBJECT", "paid"}});
            // An address the windows do not load: they need no page.
            links << testdb::addClick(m, ptr, mail, QStringLiteral("about:blank?p%1").arg(i), state);
        }
        m.IBTransaction1->commit();
        m.IBDatabase1->close();
    }
    IniFile ini(folder.filePath(settings::FileName));
    settings::DatabaseFile.write(ini, db);
    settings::wwwX.write(ini, rows);
    settings::wwwY.write(ini, cols);
    ini.updateFile();
    return links;
}

/// The states of links as committed, read through an attachment of its own: what a program
/// killed now would find at its next start.
inline QString committedStates(const QString &db, const QList<int> &links)
{
    // A connection of its own, not a data module: the program's module is the one dm.
    DbConnection c;
    c.setDatabaseName(db);
    c.open();
    DbTransaction tr(&c);
    tr.start();
    QString out;
    {
        DbStatement st(&c, &tr);
        for (int id : links)
            out += st.selectOne(QStringLiteral("SELECT A FROM CLICKS WHERE ID = ?"), {id}).value(0).toString().trimmed();
    }
    tr.commit();
    c.close();
    return out;
}

/// The grid windows shown now.
inline QList<TDlgBrowser *> shownWindows()
{
    QList<TDlgBrowser *> out;
    for (TDlgBrowser *w : TDlgBrowser::OpenWindows())
        if (w->isVisible())
            out << w;
    return out;
}

/// True when the application's loops are ending: a loop started now returns at once.
inline bool loopsEnding()
{
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(1); });
    return probe.exec() != 1;
}

/// How a scripted run went.
struct Run
{
    int result = -1;       ///< RunProgram's return value
    bool scriptDone = false;
    bool watchdog = false; ///< the program did not end within the time and was stopped
};

/**
 * RunProgram on folder; once the loop runs, script runs inside it (it may wait with QTRY_*).
 * The program must end by itself within timeoutMs after the script; otherwise the loop is
 * stopped and watchdog set.
 */
inline Run runScripted(const QString &folder, const std::function<void()> &script, int timeoutMs = 60000)
{
    Run run;
    QTimer poll;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&run] {
        run.watchdog = true;
        QCoreApplication::exit(99);
    });
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!MainForm || QThread::currentThread()->loopLevel() < 1)
            return;
        poll.stop();
        script();
        run.scriptDone = true;
        watchdog.start(timeoutMs);
    });
    poll.start(20);
    run.result = RunProgram(folder);
    return run;
}

} // namespace runfixture
