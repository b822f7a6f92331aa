/*
 * Turns Outbox reply files back into recipient, subject and body and sends them over one SMTP
 * session. ReadReplyFile undoes replyFileBytes' layout: the first line is the recipient, the
 * second the subject, and the rest are body lines. SendReplies connects once and walks the *.pmsg
 * files. A file is deleted, and outboxCount lowered by one, only after it was composed and either
 * submitted or sent without an answer.
 */
#include "main/core/replysender.h"

#include "main/mailcontrol/mailformat.h"

#include <QDir>
#include <QFile>

namespace replysender {

using namespace mailaccount;

Reply ReadReplyFile(const QString &fileName)
{
    Reply r;
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    QString text = mailformat::decodeText(f.readAll());
    // CR LF is folded before a lone CR; in the other order each CR LF would become two breaks and
    // add empty lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // "a\r\nb\r\n" becomes "a\nb\n" and splits into a, b and an empty string, which is dropped.
    if (text.endsWith(QLatin1Char('\n')))
        lines.removeLast(); // the end of the last line, not a line of its own
    // value() gives an empty string for a missing line, so a short file yields empty fields.
    r.Recipient = lines.value(0);
    r.Subject = lines.value(1);
    for (int i = 2; i < lines.size(); ++i)
        r.Body += lines[i] + QStringLiteral("\r\n");
    return r;
}

QString SendMailCaption(int outboxCount)
{
    // A count of 3 gives "Send mails {3}"; 0 or less gives the plain caption.
    return outboxCount > 0 ? QStringLiteral("Send mails {%1}").arg(outboxCount) : QStringLiteral("Send mails");
}

void SendReplies(TInternetMail &m, const Account &a, const QString &outboxFolder, int &outboxCount,
                 const RunSettings &s, const RunEvents &ev)
{
    auto line = [&ev](const QString &text) {
        LogLine(ev, text, 0, 0, false);
        Call(ev.Pump);
    };
    line(a.Name + QStringLiteral(" : sending mail ..."));
    if (ev.Details)
        ev.Details(QStringLiteral("..."));
    m.Service = TInternetMail::Smtp;
    m.SubmissionPort = s.SmtpPort;
    SessionCloser closer{m};
    ConnectAccount(m, a, s, ev);

    const QString sender = TInternetMail::SenderAddress(a.UserName, a.Host);
    // The total is taken once, so Step keeps one denominator while outboxCount falls.
    const int N = outboxCount;
    int k = 1;
    const QDir dir(outboxFolder);
    const QStringList files = dir.entryList({QStringLiteral("*.pmsg")}, QDir::Files, QDir::Name);
    for (const QString &name : files) {
        try {
            const Reply r = ReadReplyFile(dir.filePath(name));
            // The loop goes on after Cancel, so every remaining file beeps and stays.
            if (ev.Cancelled && ev.Cancelled()) {
                Call(ev.Beep);
                continue;
            }
            line(r.Recipient + QStringLiteral(": ") + r.Subject);
            const bool composed = m.ComposeMessage(sender, r.Recipient, QString(), QString(), r.Subject, r.Body) == 0;
            if (!composed)
                line(QStringLiteral(" ** Error creating message ..."));
            const bool submitted = m.SubmitMessage() == 0;
            // The server may hold a message whose answer never came: sending it again could
            // deliver it twice, so it counts as sent.
            const bool unconfirmed = !submitted && composed && m.LastError() == TInternetMail::AnswerLost;
            if (unconfirmed)
                line(QStringLiteral(" ** No answer after the whole message was sent; it is not sent again"));
            else if (!submitted)
                line(QStringLiteral(" ** Error sending message ..."));
            if (ev.Step)
                ev.Step(k, N);
            ++k;
            // If the removal fails, the count is kept, matching the file still waiting.
            if (composed && (submitted || unconfirmed) && QFile::remove(dir.filePath(name)))
                --outboxCount;
        } catch (...) {
            // This reply stays for a later run; the others go on.
        }
    }
    // The session ends here once the loop has finished, even when single files threw.
    m.CloseSession();
    line(QStringLiteral("Send mail finished!"));
}

} // namespace replysender
