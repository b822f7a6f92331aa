#include "main/core/mailreader.h"

#include "main/core/mailtext.h"
#include "platform/db/dberror.h"
#include "platform/errortext.h"
#include "protocol/showntext.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QTime>
#include <algorithm>
#include <optional>
#include <stdexcept>

namespace mailreader {

using namespace mailaccount;

namespace {

/// An error after which the run cannot go on (the connection's, a commit's, Cancel), unlike one
/// that concerns a single message.
struct RunEnds : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

[[noreturn]] void raise(const char *text) { throw RunEnds(text); }

/// The system's long time format without its time zone, which a bare time does not have.
QString longTime()
{
    const QLocale l = QLocale::system();
    QString format = l.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return l.toString(QTime::currentTime(), format.trimmed());
}

/// The control's error as an exception, for a failure the run cannot go on after; a cancel in a
/// wait on the server ends the run as Cancel between two messages does.
[[noreturn]] void raiseControlError(TInternetMail &m, const RunEvents &ev)
{
    if (m.LastError() == TInternetMail::Cancelled) {
        Call(ev.Beep);
        raise("User cancelled!");
    }
    throw RunEnds(m.ErrorText().toStdString());
}

/// A log line as one line: a mail's fields are the sender's to choose, and an encoded CR LF in a
/// subject would otherwise forge lines of its own. Control characters show as blanks.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator
            || ptr::isBidiControl(c.unicode()))
            c = QLatin1Char(' ');
    return text;
}

/// Errors that concern one message: the server refused the command for it, answered it oddly,
/// or the message is too large. The run passes such a message by. Any other error (the
/// connection lost, a time-out) is one of the connection and ends the run.
bool isMessageError(int code)
{
    constexpr int refusedByServer = 8; // libcurl's CURLE_WEIRD_SERVER_REPLY: the answer was "-ERR"
    return code == refusedByServer || code == TInternetMail::NoSuchMessage || code == TInternetMail::UnexpectedReply
           || code == TInternetMail::MessageTooLarge;
}

/// A UIDL as a server may give it: 1 to 70 characters 0x21 to 0x7E; anything else counts as none
/// (empty).
QString usableUid(const QString &uid)
{
    const bool ok = !uid.isEmpty() && uid.size() <= 70
                    && std::all_of(uid.begin(), uid.end(), [](QChar c) { return c.unicode() >= 0x21 && c.unicode() <= 0x7e; });
    return ok ? uid : QStringLiteral("");
}

/// The fields of a message's header that its delivery fixes: the receiving server's trace line
/// (with its own id and time), the id, the date and the subject; the sender comes beside them.
/// A digest of them, beside the UIDL, tells a message from another one that a server gives the
/// same UIDL (a mailbox made anew), and stands alone for a server without UIDL.
const QStringList DigestFields = {QStringLiteral("Received"), QStringLiteral("Message-ID"), QStringLiteral("Date"),
                                  QStringLiteral("Subject")};

/// The identity kept of a stored message: its UIDL (empty without one) and the digest.
struct Identity
{
    QString uidl;
    QString digest;
    QString key() const { return uidl + QLatin1Char(' ') + digest; }
};

/// The identities of the mails stored from one account: those in the mails' own rows, and those
/// that deleted mails left in STORED_UIDS.
class StoredIdentities
{
public:
    StoredIdentities(Tdm &d, int accountId) : m_d(d), m_account(accountId)
    {
        d.IBTransaction1->ensureActive();
        DbStatement st(d.IBDatabase1, d.IBTransaction1);
        st.setSql(QStringLiteral("SELECT UIDL, DIGEST, 1 FROM STORED_UIDS WHERE ID_HOST = ? UNION ALL "
                                 "SELECT UIDL, DIGEST, 0 FROM RECEIVED_MAIL WHERE ID_HOST = ? AND UIDL IS NOT NULL "
                                 "AND DIGEST IS NOT NULL"));
        st.setParams({accountId, accountId});
        st.execute();
        while (st.fetch()) {
            const Identity id{st.value(0).toString(), st.value(1).toString()};
            m_known.insert(id.key());
            if (st.value(2).toInt() == 1)
                m_kept.insert(id.key(), id);
        }
    }
    bool contains(const Identity &id) const { return m_known.contains(id.key()); }
    /// What the mail's row keeps of it.
    MessageIdentity of(const Identity &id) const { return {m_account, id.uidl, id.digest}; }
    /// After the commit.
    void committed(const Identity &id) { m_known.insert(id.key()); }
    /// Drops the kept identities of deleted mails that no message of the mailbox has any more,
    /// and commits. A mail's own identity goes with the mail.
    void keepOnly(const QSet<QString> &present)
    {
        QList<Identity> gone;
        for (auto it = m_kept.cbegin(); it != m_kept.cend(); ++it)
            if (!present.contains(it.key()))
                gone << it.value();
        if (gone.isEmpty())
            return;
        m_d.IBTransaction1->ensureActive();
        DbStatement st(m_d.IBDatabase1, m_d.IBTransaction1);
        st.setSql(QStringLiteral("DELETE FROM STORED_UIDS WHERE ID_HOST = ? AND UIDL = ? AND DIGEST = ?"));
        for (const Identity &id : std::as_const(gone)) {
            st.setParams({m_account, id.uidl, id.digest});
            st.execute();
            m_kept.remove(id.key());
        }
        m_d.CommitAndRefresh();
    }

private:
    Tdm &m_d;
    int m_account;
    QSet<QString> m_known;
    QHash<QString, Identity> m_kept; ///< from STORED_UIDS, by key()
};

/// One run over one account. libcurl ends a session whose command the server refuses, so after
/// a message the server would not give, the run goes on in a new session: the messages it has
/// already dealt with are passed by there, and those it stored are removed again.
class AccountRun
{
public:
    AccountRun(TInternetMail &m, const Account &a, Tdm &d, const RunSettings &s, const RunEvents &ev)
        : m(m), a(a), d(d), s(s), ev(ev)
    {
    }
    ReadResult run();

private:
    enum Outcome { Next, NewSession };
    void open();
    Outcome handle(int i);
    /// What follows the sender: everything that depends on the message's contents.
    Outcome handleFrom(int i, const QString &uid, const QString &from, qint64 size, QString &key);
    /// A commit whose failure ends the run.
    void commit();
    /// A message that stays on the server, with its log line; key (its UIDL or identity) lets
    /// a later session of the run pass it by.
    void passOver(const QString &sender, qint64 size, const QString &reason, const QString &key);
    /// After the control refused a message; raises when the connection itself failed.
    Outcome refused(int rc, const QString &sender, qint64 size, const QString &key);
    void commitCodes();

    TInternetMail &m;
    const Account &a;
    Tdm &d;
    const RunSettings &s;
    const RunEvents &ev;
    ReadResult r;
    std::optional<StoredIdentities> stored;
    QStringList uids;    ///< of the current session, by index
    QList<qint64> sizes; ///< of the current session, by index
    QSet<QString> present;       ///< identities of the messages in the mailbox
    bool presentComplete = true; ///< false once a message's header could not be read
    QSet<QString> leftThisRun;   ///< messages left on the server in this run, by UIDL or identity
    QSet<QString> storedInSession;       ///< identities stored in the current session
    QSet<QString> storedInEarlierSession; ///< identities stored in an earlier session of this run
    bool uncommitted = false;
    QHash<QString, Tdm::SenderProgram> senders; ///< read once a run
};

void AccountRun::open()
{
    storedInEarlierSession.unite(storedInSession);
    storedInSession.clear();
    ConnectAccount(m, a, s, ev);
    // Both listings come before anything is removed: a refusal ends the session, and the next
    // one is then the same mailbox.
    uids.clear();
    sizes.clear();
    if (stored) {
        if (const int rc = m.ReadUniqueIds(uids); rc != 0) {
            if (rc != TInternetMail::NoUniqueIds && !isMessageError(rc))
                raiseControlError(m, ev);
            uids.clear();
            ConnectAccount(m, a, s, ev);
        }
    }
    if (const int rc = m.ReadMessageSizes(sizes); rc != 0) {
        if (!isMessageError(rc))
            raiseControlError(m, ev);
        sizes.clear();
        ConnectAccount(m, a, s, ev);
    }
}

void AccountRun::commit()
{
    try {
        d.CommitAndRefresh();
    } catch (const RunEnds &) {
        throw;
    } catch (const std::exception &e) {
        throw RunEnds(errorText(e).toStdString());
    }
}

void AccountRun::commitCodes()
{
    // Another sender's message changes nothing; a commit would only cost a disk flush.
    if (uncommitted)
        commit();
    uncommitted = false;
}

void AccountRun::passOver(const QString &sender, qint64 size, const QString &reason, const QString &key)
{
    const QString sizeText = size >= 0 ? QStringLiteral("%1 bytes").arg(size) : QStringLiteral("size unknown");
    LogLine(ev,
            oneLine(QStringLiteral("%1: mail from %2, %3, left on the server: %4")
                        .arg(a.Name, sender.isEmpty() ? QStringLiteral("(unknown sender)") : sender, sizeText, reason)),
            0, 0, false);
    ++r.Passed;
    if (!key.isEmpty())
        leftThisRun.insert(key);
    commitCodes();
}

AccountRun::Outcome AccountRun::refused(int rc, const QString &sender, qint64 size, const QString &key)
{
    if (!isMessageError(rc))
        raiseControlError(m, ev);
    passOver(sender, size, m.ErrorText(), key);
    // Without a key the message could not be passed by in a new session; the session goes on
    // as long as it lasts.
    return stored && !key.isEmpty() ? NewSession : Next;
}

AccountRun::Outcome AccountRun::handle(int i)
{
    m.MessageIndex = i;
    const QString uid = usableUid(uids.value(i));
    const QString uidKey = uid.isEmpty() ? QString() : QStringLiteral("u ") + uid;
    if (!uidKey.isEmpty() && leftThisRun.contains(uidKey))
        return Next;
    const qint64 size = sizes.value(i, -1);
    QString from;
    if (const int rc = m.ReadHeaderField(QStringLiteral("From"), from); rc != 0) {
        presentComplete = false;
        return refused(rc, QString(), size, uidKey);
    }
    QString key = uidKey; // how a later session of this run knows it
    // Whatever the sender put into the message may fail to be handled: then it stays on the
    // server with its line, and the run goes on.
    try {
        return handleFrom(i, uid, from, size, key);
    } catch (const RunEnds &) {
        throw;
    } catch (const std::exception &e) {
        passOver(from, size, errorText(e), key);
        return Next;
    }
}

AccountRun::Outcome AccountRun::handleFrom(int i, const QString &uid, const QString &from, qint64 size, QString &key)
{
    const QString uidKey = key;
    // Without an address there is no sender to look up, also when a program lists an empty one.
    if (mailtext::senderAddress(from).isEmpty())
        return Next;

    Identity id;
    QString subject;
    if (stored) {
        QStringList fields;
        for (const QString &name : DigestFields) {
            QString v;
            if (const int rc = m.ReadHeaderField(name, v); rc != 0) {
                presentComplete = false;
                return refused(rc, from, size, uidKey);
            }
            fields << v;
        }
        subject = fields.last();
        fields << from;
        id.uidl = uid;
        id.digest = QString::fromLatin1(
            QCryptographicHash::hash(fields.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256).toHex().left(32));
        present.insert(id.key());
        if (key.isEmpty()) {
            key = QStringLiteral("i ") + id.key();
            if (leftThisRun.contains(key))
                return Next;
        }
    }

    const auto found = senders.constFind(mailtext::senderAddress(from));
    const bool ptr = found != senders.cend();
    const Tdm::SenderProgram program = ptr ? *found : Tdm::SenderProgram{};
    const QString ptrName = program.name;

    if (stored && stored->contains(id)) {
        // Stored by a run (or a session of this one) that ended before its QUIT took effect:
        // only the removal is missing.
        if (!storedInEarlierSession.contains(id.key())) {
            LogLine(ev, oneLine((ptr ? ptrName : from) + QStringLiteral(" | ") + subject
                                + QStringLiteral(" - stored before, removed from the server")),
                    0, 0, false);
            ++r.P;
        }
        m.RemoveMessage(i);
        commitCodes();
        return Next;
    }
    if (!ptr) {
        LogLine(ev, oneLine(from), -1, -1, false, LogKind::Sender);
        if (!key.isEmpty())
            leftThisRun.insert(key);
        commitCodes();
        return Next;
    }

    const int ptrId = program.id;
    const QString &linkBase = program.linkBase;
    const bool uniqueOnly = program.uniqueOnly;
    if (!stored) {
        if (const int rc = m.ReadHeaderField(QStringLiteral("Subject"), subject); rc != 0)
            return refused(rc, from, size, key);
    }
    if (size > MaxMailSize) {
        passOver(from, size, QStringLiteral("The message is too large"), key);
        return Next;
    }
    QString message;
    if (const int rc = m.ReadMessage(i, message); rc != 0)
        return refused(rc, from, size, key);
    if (size < 0 && message.size() > MaxMailSize) { // a listing without its size
        passOver(from, message.size(), QStringLiteral("The message is too large"), key);
        return Next;
    }
    const QString body = mailtext::composeAccountMail(message);
    message.clear();

    // The mail, its links, its identity and the commit are one unit: until the commit succeeds
    // the message stays on the server and nothing of it stays in the database.
    int mailId = 0;
    int links = 0;
    bool cheat = false;
    DbTransaction *tr = d.IBTransaction1;
    tr->savepoint(QStringLiteral("READ_MAIL"));
    try {
        const MessageIdentity identity = stored ? stored->of(id) : MessageIdentity{};
        links = d.StoreMail(ptrId, body, subject, linkBase, mailId, uniqueOnly, stored ? &identity : nullptr);
        d.LoadCheatIdentifiers(s.CheatFile);
        QString found;
        cheat = d.FindCheatIdentifier(body + subject, found);
    } catch (const std::exception &e) {
        // This mail cannot be stored; the next one may. A failed undo ends the run.
        tr->rollbackToSavepoint(QStringLiteral("READ_MAIL"));
        passOver(from, size >= 0 ? size : body.toUtf8().size(), errorText(e), key);
        return Next;
    }
    try {
        commit();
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
    uncommitted = false;
    if (stored) {
        stored->committed(id);
        storedInSession.insert(id.key());
    }
    LogLine(ev, oneLine(ptrName + QStringLiteral(" | ") + subject), mailId, links, cheat, LogKind::Mail);
    // Committed first: a removal that does not reach the server meets the identity next time.
    m.RemoveMessage(i);
    ++r.P;
    return Next;
}

ReadResult AccountRun::run()
{
    m.Service = TInternetMail::Pop3;
    SessionCloser closer{m};
    if (s.DuplicateGuard)
        stored.emplace(d, a.Id);
    senders = d.SenderPrograms();
    open();
    WriteSessionCodes(d, a.Id, m.SessionCipher(), m.SessionHash(), m.SessionKeyExchange());
    uncommitted = true; // the codes just written

    r.N = m.MessageCount();
    LogLine(ev, longTime() + QStringLiteral(" - ") + a.Name + QStringLiteral(" messages:") + QString::number(r.N), 0,
            0, false);
    for (;;) {
        const int n = m.MessageCount();
        int k = 0;
        Outcome outcome = Next;
        while (outcome == Next && m.MessageCount() > 0 && k <= n) {
            if (ev.Cancelled && ev.Cancelled()) {
                Call(ev.Beep);
                raise("User cancelled!");
            }
            const int i = k;
            ++k;
            if (ev.Step)
                ev.Step(k, n + 1);
            outcome = handle(i);
        }
        if (outcome == Next)
            break;
        open();
    }
    if (stored && presentComplete)
        stored->keepOnly(present);
    if (ev.Details)
        ev.Details(EndText(r.N, r.P, r.Passed));
    return r;
}

} // namespace

ReadResult ReadMailbox(TInternetMail &m, const Account &a, Tdm &d, const RunSettings &s, const RunEvents &ev)
{
    return AccountRun(m, a, d, s, ev).run();
}

QString EndText(int N, int P, int Passed)
{
    if (N == 0)
        return QStringLiteral("no new messages");
    if (N == P)
        return QStringLiteral("messages: %1").arg(N);
    // A passed-over message may be a PTR mail: it counts as what it is, not as another sender's.
    const int others = qMax(0, N - P - Passed);
    QString text = QStringLiteral("messages: %1").arg(N);
    if (others > 0 || Passed == 0)
        text += QStringLiteral(" - non PTR: %1").arg(others);
    if (Passed > 0)
        text += QStringLiteral(" - passed over: %1").arg(Passed);
    return text;
}

} // namespace mailreader
