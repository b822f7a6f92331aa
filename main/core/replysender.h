#pragma once

#include "main/core/mailaccount.h"

/// @short Reply sending without a window: the waiting reply files of the Outbox folder.
namespace replysender {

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
/// outboxCount lowered. A file whose send fails, or that Cancel reaches before it begins, stays;
/// the reply in hand when Cancel comes is completed. One whose whole message went out but whose
/// answer never came counts as sent (it may have arrived), with a log line saying so.
/// Raises "No internet connection!" when the connection fails.
void SendReplies(TInternetMail &m, const mailaccount::Account &a, const QString &outboxFolder, int &outboxCount,
                 const mailaccount::RunSettings &s, const mailaccount::RunEvents &ev);

} // namespace replysender
