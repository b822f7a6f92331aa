#include "main/core/mailreader.h"

#include "main/mailcontrol/accountsecrets.h"
#include "main/mailcontrol/mailformat.h"
#include "main/core/mailtext.h"
#include "platform/db/dberror.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTime>
#include <stdexcept>

namespace mailreader {

namespace {

bool flag(DbDataset *t, const char *name)
{
    return t->value(QString::fromLatin1(name)).toString().trimmed() == QLatin1String("Y");
}

void call(const std::function<void()> &f)
{
    if (f)
        f();
}

void log(const RunEvents &ev, const QString &text, int value, int count, bool flag)
{
    if (ev.Log)
        ev.Log(text, new TInteger(value, count, flag));
}

[[noreturn]] void raise(const char *text) { throw std::runtime_error(text); }

/// The system's long time format without its time zone, which a bare time does not have.
QString longTime()
{
    const QLocale l = QLocale::system();
    QString format = l.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return l.toString(QTime::currentTime(), format.trimmed());
}

/// Closes the session whatever ends the run: QUIT makes the removals of committed mails count.
struct SessionCloser
{
    TInternetMail &m;
    ~SessionCloser()
    {
        m.CloseSession();
        m.Password.clear();
    }
};

/// Opens the connection; a failure is logged with the control's code and ends the run.
void open(TInternetMail &m, const RunEvents &ev)
{
    if (m.OpenSession() != 0) {
        log(ev, m.ErrorText(), m.LastError(), 0, false);
        raise("No internet connection!");
    }
}

/// The control's error as an exception, for a failure the run cannot go on after.
[[noreturn]] void raiseControlError(TInternetMail &m)
{
    throw std::runtime_error(m.ErrorText().toStdString());
}

} // namespace

QList<Account> LoadAccounts(DbDataset *t)
{
    QList<Account> out;
    t->open();
    for (t->first(); !t->eof(); t->next()) {
        Account a;
        a.Id = t->value(QStringLiteral("ID")).toInt();
        a.Name = t->value(QStringLiteral("NAME")).toString();
        a.Host = t->value(QStringLiteral("HOST")).toString();
        a.Port = t->value(QStringLiteral("PORT")).toInt();
        a.UserName = t->value(QStringLiteral("USERNAME")).toString();
        a.Psw = t->value(QStringLiteral("PSW")).toString();
        a.Active = flag(t, "A");
        a.Secure = flag(t, "SECURE");
        a.NoExt = flag(t, "NOEXT");
        a.NoStartTls = flag(t, "NOSTARTTLS");
        a.Apop = flag(t, "APOP");
        out << a;
    }
    t->close();
    return out;
}

int OptionsOf(const Account &a) { return (a.NoExt ? 1 : 0) + (a.NoStartTls ? 1 : 0) + (a.Apop ? 2 : 0); }

void Configure(TInternetMail &m, const Account &a, const RunSettings &s)
{
    m.ServerName = a.Host;
    m.ServerPort = a.Port;
    m.UserName = a.UserName;
    const AccountSecrets secrets(s.KeyFile.isEmpty() ? AccountSecrets::DefaultKeyFile() : s.KeyFile);
    m.Password = secrets.Decrypt(a.Psw);
    m.Timeout = s.TimeoutSec;
    m.Secure = a.Secure;
    m.Options = 0;
    // The flags the option sum cannot tell apart, as the control's own settings; like the sum,
    // they belong to a secure connection only.
    m.ImplicitTls = a.Secure && a.NoStartTls;
    m.Apop = a.Secure && a.Apop;
    m.CaFile = s.CaFile;
}

void WriteSessionCodes(Tdm &d, int accountId, int cipher, int hash, int keyExchange)
{
    // Only these columns: a whole-row write would put back a password or flags read earlier.
    d.IBTransaction1->ensureActive();
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    st.exec(QStringLiteral("UPDATE MAILHOSTS SET CIPHER = ?, SECUREHASH = ?, KEYEXCHANGE = ? WHERE ID = ?"),
            {cipher, hash, keyExchange, accountId});
}

namespace {
/// Sets the control up for the account and opens its session (the caller's closer ends it).
void connectAccount(TInternetMail &m, const Account &a, const RunSettings &s, const RunEvents &ev)
{
    Configure(m, a, s);
    if (ev.Details)
        ev.Details(QStringLiteral("..."));
    call(ev.Pump);
    if (m.Secure)
        m.Options = OptionsOf(a);
    open(m, ev);
}
} // namespace

ReadResult ReadMailbox(TInternetMail &m, const Account &a, Tdm &d, const RunSettings &s, const RunEvents &ev)
{
    ReadResult r;
    m.Service = TInternetMail::Pop3;
    SessionCloser closer{m};
    connectAccount(m, a, s, ev);
    WriteSessionCodes(d, a.Id, m.SessionCipher(), m.SessionHash(), m.SessionKeyExchange());
    bool uncommitted = true; // the codes just written

    r.N = m.MessageCount();
    int k = 0;
    log(ev, longTime() + QStringLiteral(" - ") + a.Name + QStringLiteral(" messages:") + QString::number(r.N), 0,
        0, false);
    while (m.MessageCount() > 0 && k <= r.N) {
        if (ev.Cancelled && ev.Cancelled()) {
            call(ev.Beep);
            raise("User cancelled!");
        }
        const int i = k;
        ++k;
        if (ev.Step)
            ev.Step(k, r.N + 1);
        m.MessageIndex = i;
        QString from;
        if (m.ReadHeaderField(QStringLiteral("From"), from) != 0)
            raiseControlError(m);
        if (from.isEmpty())
            continue;

        d.IBTransaction1->ensureActive();
        d.emailPTR->close();
        d.emailPTR->setParams({mailtext::lowerAZ(from)});
        d.emailPTR->open();
        d.emailPTR->last();
        if (d.emailPTR->recordCount() == 1) {
            const int ptrId = d.emailPTR->value(QStringLiteral("ID")).toInt();
            const QString ptrName = d.emailPTR->value(QStringLiteral("NAME")).toString();
            const QString linkBase = d.emailPTR->value(QStringLiteral("RUNNER_WWW")).toString()
                                     + d.emailPTR->value(QStringLiteral("URL_ADDON")).toString();
            const bool uniqueOnly = d.emailPTR->value(QStringLiteral("UNIQUE")).toString().trimmed()
                                    == QLatin1String("Y");
            QString subject;
            if (m.ReadHeaderField(QStringLiteral("Subject"), subject) != 0)
                raiseControlError(m);
            QString message;
            if (m.ReadMessage(i, message) != 0)
                raiseControlError(m);
            const QString body = mailtext::composeAccountMail(message);

            // The mail, its links and the commit are one unit: until the commit succeeds the
            // message stays on the server and nothing of it stays in the database.
            int mailId = 0;
            int links = 0;
            bool cheat = false;
            DbTransaction *tr = d.IBTransaction1;
            tr->savepoint(QStringLiteral("READ_MAIL"));
            try {
                links = d.StoreMail(ptrId, body, subject, linkBase, mailId, uniqueOnly);
                d.LoadCheatIdentifiers(s.CheatFile);
                QString found;
                cheat = d.FindCheatIdentifier(body + subject, found);
                d.CommitAndRefresh();
            } catch (...) {
                if (tr->isActive()) {
                    try {
                        tr->rollbackToSavepoint(QStringLiteral("READ_MAIL"));
                    } catch (const DbError &) {
                        // a commit that went through and a failed restart: the mail is kept
                    }
                }
                throw;
            }
            log(ev, ptrName + QStringLiteral(" | ") + subject, mailId, links, cheat);
            // Committed first: a removal that does not reach the server only reads the mail
            // again next time.
            m.RemoveMessage(i);
            ++r.P;
        } else {
            log(ev, from, -1, -1, false);
            // Another sender's message changes nothing; a commit would only cost a disk flush.
            if (uncommitted)
                d.CommitAndRefresh();
        }
        uncommitted = false;
    }
    if (ev.Details)
        ev.Details(EndText(r.N, r.P));
    return r;
}

QString EndText(int N, int P)
{
    if (N == 0)
        return QStringLiteral("no new messages");
    if (N != P)
        return QStringLiteral("messages: %1 - non PTR: %2").arg(N).arg(N - P);
    return QStringLiteral("messages: %1").arg(N);
}

Reply ReadReplyFile(const QString &fileName)
{
    Reply r;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    QString text = mailformat::decodeText(f.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast(); // the end of the last line, not a line of its own
    r.Recipient = lines.value(0);
    r.Subject = lines.value(1);
    for (int i = 2; i < lines.size(); ++i)
        r.Body += lines[i] + QStringLiteral("\r\n");
    return r;
}

QString SendMailCaption(int outboxCount)
{
    return outboxCount > 0 ? QStringLiteral("Send mails {%1}").arg(outboxCount) : QStringLiteral("Send mails");
}

void SendReplies(TInternetMail &m, const Account &a, const QString &outboxFolder, int &outboxCount,
                 const RunSettings &s, const RunEvents &ev)
{
    auto line = [&ev](const QString &text) {
        log(ev, text, 0, 0, false);
        call(ev.Pump);
    };
    line(a.Name + QStringLiteral(" : sending mail ..."));
    if (ev.Details)
        ev.Details(QStringLiteral("..."));
    m.Service = TInternetMail::Smtp;
    m.SubmissionPort = s.SmtpPort;
    SessionCloser closer{m};
    connectAccount(m, a, s, ev);

    const QString sender = TInternetMail::SenderAddress(a.UserName, a.Host);
    const int N = outboxCount;
    int k = 1;
    const QDir dir(outboxFolder);
    const QStringList files = dir.entryList({QStringLiteral("*.pmsg")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        try {
            const Reply r = ReadReplyFile(dir.filePath(name));
            if (ev.Cancelled && ev.Cancelled()) {
                call(ev.Beep);
                continue;
            }
            line(r.Recipient + QStringLiteral(": ") + r.Subject);
            const bool composed = m.ComposeMessage(sender, r.Recipient, QString(), QString(), r.Subject, r.Body) == 0;
            if (!composed)
                line(QStringLiteral(" ** Error creating message ..."));
            const bool submitted = m.SubmitMessage() == 0;
            if (!submitted)
                line(QStringLiteral(" ** Error sending message ..."));
            if (ev.Step)
                ev.Step(k, N);
            ++k;
            if (composed && submitted && QFile::remove(dir.filePath(name)))
                --outboxCount;
        } catch (...) {
            // This reply stays for a later run; the others go on.
        }
    }
    m.CloseSession();
    line(QStringLiteral("Send mail finished!"));
}

} // namespace mailreader
