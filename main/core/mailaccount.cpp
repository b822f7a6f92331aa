#include "main/core/mailaccount.h"

#include "main/mailcontrol/accountsecrets.h"

#include <stdexcept>

namespace mailaccount {

namespace {
bool flag(DbDataset *t, const char *name)
{
    return t->value(QString::fromLatin1(name)).toString().trimmed() == QLatin1String("Y");
}
} // namespace

void LogLine(const RunEvents &ev, const QString &text, int value, int count, bool flag, LogKind kind)
{
    if (ev.Log)
        ev.Log(text, new TInteger(value, count, flag), kind);
}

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

namespace {
AccountSecrets secretsOf(const RunSettings &s)
{
    return AccountSecrets(s.KeyFile.isEmpty() ? AccountSecrets::DefaultKeyFile() : s.KeyFile);
}
} // namespace

void Configure(TInternetMail &m, const Account &a, const RunSettings &s)
{
    m.ServerName = a.Host;
    m.ServerPort = a.Port;
    m.UserName = a.UserName;
    m.Password = secretsOf(s).Decrypt(a.Psw);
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

void SealClearPassword(Tdm &d, Account &a, const RunSettings &s, const RunEvents &ev)
{
    if (a.Psw.isEmpty() || AccountSecrets::IsEncrypted(a.Psw))
        return;
    try {
        const QString sealed = secretsOf(s).Encrypt(a.Psw);
        // Only this column, and only while it still holds what was read.
        d.IBTransaction1->ensureActive();
        DbStatement st(d.IBDatabase1, d.IBTransaction1);
        st.exec(QStringLiteral("UPDATE MAILHOSTS SET PSW = ? WHERE ID = ? AND PSW = ?"), {sealed, a.Id, a.Psw});
        a.Psw = sealed;
    } catch (const std::exception &e) {
        // The mail still comes; the password stays as it was until a later run manages.
        LogLine(ev, QString::fromUtf8(e.what()), 0, 0, true);
    }
}

void ConnectAccount(TInternetMail &m, const Account &a, const RunSettings &s, const RunEvents &ev)
{
    if (dm) {
        Account sealed = a;
        SealClearPassword(*dm, sealed, s, ev);
    }
    Configure(m, a, s);
    if (ev.Details)
        ev.Details(QStringLiteral("..."));
    Call(ev.Pump);
    if (m.Secure)
        m.Options = OptionsOf(a);
    m.cancelRequested = ev.Cancelled;
    if (m.OpenSession() != 0) {
        if (m.LastError() == TInternetMail::Cancelled) {
            Call(ev.Beep);
            throw std::runtime_error("User cancelled!");
        }
        LogLine(ev, m.ErrorText(), m.LastError(), 0, false, LogKind::Error);
        throw std::runtime_error("No internet connection!");
    }
}

} // namespace mailaccount
