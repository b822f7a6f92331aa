#include "main/core/mailreader.h"

#include "main/core/mailtext.h"
#include "platform/db/dberror.h"

#include <QLocale>
#include <QTime>
#include <stdexcept>

namespace mailreader {

using namespace mailaccount;

namespace {

[[noreturn]] void raise(const char *text) { throw std::runtime_error(text); }

/// The system's long time format without its time zone, which a bare time does not have.
QString longTime()
{
    const QLocale l = QLocale::system();
    QString format = l.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return l.toString(QTime::currentTime(), format.trimmed());
}

} // namespace

ReadResult ReadMailbox(TInternetMail &m, const Account &a, Tdm &d, const RunSettings &s, const RunEvents &ev)
{
    ReadResult r;
    // The control's error as an exception, for a failure the run cannot go on after; a cancel
    // in a wait on the server ends the run as Cancel between two messages does.
    const auto raiseControlError = [&ev](TInternetMail &mail) {
        if (mail.LastError() == TInternetMail::Cancelled) {
            Call(ev.Beep);
            raise("User cancelled!");
        }
        throw std::runtime_error(mail.ErrorText().toStdString());
    };
    m.Service = TInternetMail::Pop3;
    SessionCloser closer{m};
    ConnectAccount(m, a, s, ev);
    WriteSessionCodes(d, a.Id, m.SessionCipher(), m.SessionHash(), m.SessionKeyExchange());
    bool uncommitted = true; // the codes just written

    r.N = m.MessageCount();
    int k = 0;
    LogLine(ev, longTime() + QStringLiteral(" - ") + a.Name + QStringLiteral(" messages:") + QString::number(r.N), 0,
        0, false);
    while (m.MessageCount() > 0 && k <= r.N) {
        if (ev.Cancelled && ev.Cancelled()) {
            Call(ev.Beep);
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
            LogLine(ev, ptrName + QStringLiteral(" | ") + subject, mailId, links, cheat);
            // Committed first: a removal that does not reach the server only reads the mail
            // again next time.
            m.RemoveMessage(i);
            ++r.P;
        } else {
            LogLine(ev, from, -1, -1, false);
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

} // namespace mailreader
