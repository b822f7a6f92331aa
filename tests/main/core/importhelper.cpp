// Runs the inbox import over a folder and a database, outside any window, printing each log
// line: the kill tests end this process in the middle of an import.
//   importhelper <database> <inbox folder> <cheat file>
// IMPORTHELPER_KILL_AT=<point> makes the process kill itself (SIGKILL) when the first file
// reaches that point: stored (not committed), committed (not deleted) or deleted.

#include "main/core/imports.h"

#include <QCoreApplication>
#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: importhelper <database> <inbox folder> <cheat file>\n");
        return 2;
    }
    const QByteArray killAt = qgetenv("IMPORTHELPER_KILL_AT");
    try {
        Tdm module;
        module.IBDatabase1->setDatabaseName(args[1]);
        module.IBDatabase1->open();
        imports::Events ev;
        ev.Log = [](const QString &text, TInteger *o, LogKind) {
            std::printf("%s\n", qUtf8Printable(text));
            std::fflush(stdout);
            delete o;
        };
        ev.Reached = [&killAt](const char *point) {
            if (killAt == point) {
                std::fflush(stdout);
                std::raise(SIGKILL);
            }
        };
        imports::importInbox(module, args[2], args[3], ev);
        module.IBDatabase1->close();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
