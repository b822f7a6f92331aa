// Runs the mail reader over every active account of a database, outside any window, and prints
// each log line at once: the kill tests end this process in the middle of a run. Each line is
// padded to 2 KB, so a pipe holds only a few dozen of them: the reader can never get far ahead
// of a test that is slow to read, and is still at work when the test kills it.
//   readhelper <database> [<cheat file>]
// SIGTERM, SIGHUP or SIGINT cancel the run as the program's Cancel does; what it stored is
// committed, and the process ends with exit code 143.
// READHELPER_KILL_AT=<point> makes the process kill itself (SIGKILL) at a named point:
//   read:<n>     after the n-th message text arrived, before its mail is stored and committed
//   remove:<n>   before the n-th removal is sent: the mail is committed, still on the server
//   removed:<n>  after the server took the n-th removal, before QUIT makes it count
//   quit         once QUIT is on its way to the server, before its answer is read

#include "main/core/mailreader.h"
#include "platform/gui/closesignals.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <dlfcn.h>
#include <sys/socket.h>

namespace {

QString killPoint;
int killAfter = 0;
bool killAtQuit = false;
bool terminated = false;

void countAndKill(const char *point, int &count)
{
    if (killPoint == QLatin1String(point) && ++count == killAfter) {
        std::fflush(stdout);
        std::raise(SIGKILL);
    }
}

/// The real control, with the kill points of the message operations.
class KillingMail : public TInternetMail
{
public:
    int ReadMessage(int index, QString &text) override
    {
        const int rc = TInternetMail::ReadMessage(index, text);
        if (rc == 0)
            countAndKill("read", m_reads);
        return rc;
    }
    int RemoveMessage(int index) override
    {
        countAndKill("remove", m_removals);
        const int rc = TInternetMail::RemoveMessage(index);
        countAndKill("removed", m_removed);
        return rc;
    }

private:
    int m_reads = 0, m_removals = 0, m_removed = 0;
};

} // namespace

// libcurl writes the commands of a plain connection with send(); this one sees QUIT leave.
extern "C" ssize_t send(int fd, const void *buffer, size_t length, int flags)
{
    using Send = ssize_t (*)(int, const void *, size_t, int);
    static const Send realSend = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "send"));
    const ssize_t n = realSend(fd, buffer, length, flags);
    if (killAtQuit && n > 0 && length >= 6 && std::memcmp(buffer, "QUIT\r\n", 6) == 0) {
        std::fflush(stdout);
        std::raise(SIGKILL);
    }
    return n;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: readhelper <database> [<cheat file>]\n");
        return 2;
    }
    const QStringList kill = qEnvironmentVariable("READHELPER_KILL_AT").split(QLatin1Char(':'));
    killPoint = kill.value(0);
    killAfter = kill.value(1).toInt();
    killAtQuit = killPoint == QLatin1String("quit");
    closesignals::install(&app, [] { terminated = true; });
    try {
        Tdm module;
        module.IBDatabase1->setDatabaseName(args[1]);
        module.IBDatabase1->open();
        // The database engine takes the signals at its first attach; the run ends by its Cancel.
        closesignals::reclaim();
        mailaccount::RunSettings s;
        s.CheatFile = args.value(2);
        // A clear-text password gets sealed: with a key beside the database, not in the user's own.
        s.KeyFile = args[1] + QStringLiteral(".key");
        mailaccount::RunEvents ev;
        ev.Log = [](const QString &text, TInteger *o, LogKind) {
            std::printf("%-2047s\n", qUtf8Printable(text));
            std::fflush(stdout);
            delete o;
        };
        ev.Cancelled = [] {
            QCoreApplication::processEvents();
            return terminated;
        };
        for (const mailaccount::Account &a : mailaccount::LoadAccounts(module.MailHost)) {
            if (!a.Active)
                continue;
            KillingMail m;
            try {
                mailreader::ReadMailbox(m, a, module, s, ev);
            } catch (const std::exception &e) {
                if (!terminated)
                    throw;
                // Cancelled: what the run stored is committed and the database closed, as the
                // program's close does.
                std::fprintf(stderr, "%s\n", e.what());
                break;
            }
        }
        module.CommitAndRefresh();
        module.IBDatabase1->close();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return terminated ? 143 : 0;
}
