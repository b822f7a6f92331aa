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
    int P = 0; ///< PTR mails taken off the server: stored now, or found stored by an earlier run
    int Passed = 0; ///< messages that could not be read or stored and stay on the server
};

/// Reads one account: stores the mails of PTR senders, each committed before it is removed from
/// the server, and logs the others, which stay.
///
/// Each stored mail's identity goes into its RECEIVED_MAIL row, in the same commit: the server's
/// UIDL and a digest of the header fields its delivery fixed (the digest alone from a server
/// without UIDL); a deleted mail leaves it in STORED_UIDS. A message whose identity is known was
/// stored by a run that ended before its QUIT: it is removed again, not stored twice. After a run
/// to its end, the identities of deleted mails that the mailbox no longer holds are dropped.
///
/// A message that cannot be read or stored (above MaxMailSize, refused by the server, refused by
/// the database) stays on the server with a log line naming the account, the sender and the
/// size, and the run goes on, in a new session where the control's ended with the refusal.
/// Raises "No internet connection!" when the connection fails, "User cancelled!" on Cancel, and
/// the error of the control (connection lost, time-out) or of the database otherwise; the session
/// is closed cleanly in every case, so that removals of committed mails take effect.
ReadResult ReadMailbox(TInternetMail &m, const Account &a, Tdm &d, const RunSettings &s, const RunEvents &ev);

/// The largest message the reader takes, in octets as the server's listing counts them (CR LF
/// line ends); a larger one stays on the server with a log line and is never downloaded. A PTR
/// mail is a few kilobytes; one of this size still stores (a text blob of that many bytes), and
/// the reader's memory stays near ten times it while it does. The control's own transfer limit
/// (TInternetMail::MaxMessageSize) lies above it.
inline constexpr qint64 MaxMailSize = 16 * 1024 * 1024;

/// Panel 1 after an account was read to its end: N messages, P of them taken off the server,
/// Passed of them left on it because they could not be read or stored.
QString EndText(int N, int P, int Passed = 0);

} // namespace mailreader
