#pragma once

#include "main/core/data.h"
#include "main/core/logkind.h"
#include "main/mailcontrol/internetmail.h"

#include <QList>
#include <QString>
#include <functional>

/**
 * @short What mail reading and reply sending share: the accounts, the settings of a run, the
 * events a run reports to its window, and the connection of an account on the mail control.
 */
namespace mailaccount {

/// One row of MAILHOSTS, copied: a commit during a run closes the table under a walk.
struct Account
{
    int Id = 0;
    QString Name;
    QString Host;
    int Port = 0;
    QString UserName;
    QString Psw; ///< as stored (encrypted, or clear text of an earlier version)
    bool Active = false;
    bool Secure = false;
    bool NoExt = false;
    bool NoStartTls = false;
    bool Apop = false;
};

/// Every account row in the table's order; the table is opened and closed again.
QList<Account> LoadAccounts(DbDataset *mailHost);

/// The option sum passed with a secure connection: NOEXT 1, NOSTARTTLS 1, APOP 2.
int OptionsOf(const Account &a);

/// What a run tells its window and asks of it; every member may be empty.
struct RunEvents
{
    /// Appends a line and selects it; the line takes o.
    std::function<void(const QString &text, TInteger *o, LogKind kind)> Log;
    std::function<void(const QString &text)> Details;         ///< panel 1 of the status bar
    std::function<void()> Pump;                               ///< lets pending window messages run
    std::function<bool()> Cancelled;                          ///< also while the control waits
    std::function<void(int position, int total)> Step;
    std::function<void()> Beep;
};

/// Where a run finds its settings.
struct RunSettings
{
    int TimeoutSec = settings::TimeoutSec.Default;
    QString CaFile;       ///< extra trusted authorities for a private server
    int SmtpPort = settings::SmtpPort.Default; ///< 0: the standard submission port of the TLS mode
    QString KeyFile;      ///< the account password key; empty: the default one
    QString CheatFile;    ///< the cheat identifier file
    bool DuplicateGuard = true; ///< off only to measure what the reader's guard costs
};

/// The account's connection values on the control; the password is decrypted only here.
void Configure(TInternetMail &m, const Account &a, const RunSettings &s);

/// Writes the negotiated codes of the last connection into the account row, and nothing else.
void WriteSessionCodes(Tdm &d, int accountId, int cipher, int hash, int keyExchange);

/// A clear-text password an earlier version stored is encrypted in the account row (that column
/// only, in the data module's transaction, committed with the run) and in a. An encrypted or
/// empty password is left alone. A failure is logged and leaves the row as it was.
void SealClearPassword(Tdm &d, Account &a, const RunSettings &s, const RunEvents &ev);

/// Sets the control up for the account, with the run's Cancelled as its cancel hook, and opens
/// its session; a failure is logged with the control's code and raises "No internet connection!",
/// a cancel raises "User cancelled!". A clear-text password of the account is sealed first,
/// through the program's data module.
void ConnectAccount(TInternetMail &m, const Account &a, const RunSettings &s, const RunEvents &ev);

/// Closes the session whatever ends the run (QUIT makes the removals of committed mails count)
/// and drops the password and the cancel hook.
struct SessionCloser
{
    TInternetMail &m;
    ~SessionCloser()
    {
        m.CloseSession();
        m.Password.clear();
        m.cancelRequested = nullptr;
    }
};

/// A line of the activity log through the run's events.
void LogLine(const RunEvents &ev, const QString &text, int value, int count, bool flag,
             LogKind kind = LogKind::Note);

/// Calls f when it is set.
inline void Call(const std::function<void()> &f)
{
    if (f)
        f();
}

} // namespace mailaccount
