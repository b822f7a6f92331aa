#pragma once

#include "main/core/data.h"
#include "main/mailcontrol/internetmail.h"

#include <QList>
#include <QString>
#include <functional>

/**
 * @short Mail reading and reply sending without a window: the main window's handlers feed
 * these with its log, status bar and progress window.
 */
namespace mailreader {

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
    std::function<void(const QString &text, TInteger *o)> Log; ///< appends a line and selects it
    std::function<void(const QString &text)> Details;         ///< panel 1 of the status bar
    std::function<void()> Pump;                               ///< lets pending window messages run
    std::function<bool()> Cancelled;
    std::function<void(int position, int total)> Step;
    std::function<void()> Beep;
};

/// Where a run finds its settings.
struct RunSettings
{
    int TimeoutSec = 5;
    QString CaFile;       ///< extra trusted authorities for a private server
    int SmtpPort = 0;     ///< 0: the standard submission port of the TLS mode
    QString KeyFile;      ///< the account password key; empty: the default one
    QString CheatFile;    ///< the cheat identifier file
};

/// The account's connection values on the control; the password is decrypted only here.
void Configure(TInternetMail &m, const Account &a, const RunSettings &s);

/// Writes the negotiated codes of the last connection into the account row, and nothing else.
void WriteSessionCodes(Tdm &d, int accountId, int cipher, int hash, int keyExchange);

struct ReadResult
{
    int N = 0; ///< messages reported after connecting
    int P = 0; ///< messages stored as PTR mails
};

/// Reads one account: stores the mails of PTR senders, each committed before it is removed from
/// the server, and logs the others, which stay. Raises "No internet connection!" when the
/// connection fails, "User cancelled!" on Cancel, and the error of the control or the database
/// otherwise; the session is closed cleanly in every case, so that removals of committed mails
/// take effect.
ReadResult ReadMailbox(TInternetMail &m, const Account &a, Tdm &d, const RunSettings &s, const RunEvents &ev);

/// Panel 1 after an account was read to its end.
QString EndText(int N, int P);

/// A reply file: recipient, subject and body (each further line followed by CR LF).
struct Reply
{
    QString Recipient;
    QString Subject;
    QString Body;
};
/// Reads a reply file; one that cannot be read gives empty values.
Reply ReadReplyFile(const QString &fileName);

/// The caption of SendMail for a count of waiting replies.
QString SendMailCaption(int outboxCount);

/// Sends every reply file of the folder over one connection; a sent file is deleted and
/// outboxCount lowered. A file whose send fails, or that Cancel reaches before it begins, stays.
/// Raises "No internet connection!" when the connection fails.
void SendReplies(TInternetMail &m, const Account &a, const QString &outboxFolder, int &outboxCount,
                 const RunSettings &s, const RunEvents &ev);

} // namespace mailreader
