// Runs the mail reader over every active account of a database, outside any window, and prints
// each log line at once: the kill test ends this process in the middle of a run. Each line is
// padded to 2 KB, so a pipe holds only a few dozen of them: the reader can never get far ahead
// of a test that is slow to read, and is still at work when the test kills it.
//   readhelper <database> [<cheat file>]

#include "main/core/mailreader.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: readhelper <database> [<cheat file>]\n");
        return 2;
    }
    try {
        Tdm module;
        module.IBDatabase1->setDatabaseName(args[1]);
        module.IBDatabase1->open();
        mailaccount::RunSettings s;
        s.CheatFile = args.value(2);
        // A clear-text password gets sealed: with a key beside the database, not in the user's own.
        s.KeyFile = args[1] + QStringLiteral(".key");
        mailaccount::RunEvents ev;
        ev.Log = [](const QString &text, TInteger *o) {
            std::printf("%-2047s\n", qUtf8Printable(text));
            std::fflush(stdout);
            delete o;
        };
        for (const mailaccount::Account &a : mailaccount::LoadAccounts(module.MailHost)) {
            if (!a.Active)
                continue;
            TInternetMail m;
            mailreader::ReadMailbox(m, a, module, s, ev);
        }
        module.CommitAndRefresh();
        module.IBDatabase1->close();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
