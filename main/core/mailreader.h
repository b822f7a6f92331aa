#pragma once

#include "main/core/mailaccount.h"

/**
 * @short Mail reading without a window: the main window's handlers feed it with its log, status
 * bar and progress window.
 */
namespace mailreader {

using mailaccount::Account;
using mailaccount::RunEvents;
using mailaccount::RunSettings;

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

} // namespace mailreader
