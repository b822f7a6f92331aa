#pragma once

#include "main/core/data.h"
#include "main/core/logkind.h"
#include "main/core/ptrrow.h"

#include <QList>
#include <QString>

/**
 * @short The windowless work of the PTR editor, the PTR chooser and the main window's PTR
 * commands: sender addresses, the chooser's list, the site address of a program, and the two
 * service statements.
 */
namespace ptrcommands {

// ---- Sender addresses of one program (the editor's buttons) ----------------------------------

enum class AddressOutcome {
    Stored,    ///< inserted, changed or deleted
    Unchanged, ///< the answer is the address already there
    Duplicate, ///< the program already has that address: nothing is said
};

/// Adds answer (by mailtext::senderAddress) to the program's addresses; an address of another
/// program raises the database's error. The text is not checked for form: an empty answer is an
/// address like any other (the mail reader never looks up a mail without a sender). Commits nothing.
AddressOutcome addAddress(Tdm &d, int ptrId, const QString &answer);
/// Changes the address emailId of the program (now current) to answer, by the same rule.
AddressOutcome editAddress(Tdm &d, int ptrId, int emailId, const QString &current, const QString &answer);
void deleteAddress(Tdm &d, int emailId);

// ---- The chooser -----------------------------------------------------------------------------

struct PtrChoice
{
    int id = 0;
    QString name;
};
/// Every program in NAME order, read with a statement of its own: the shared PTRS may hold a
/// settings window's unposted edit and is neither opened nor closed.
QList<PtrChoice> ptrChoices(Tdm &d);

// ---- Visiting a program's site ---------------------------------------------------------------

/// "http://www." with DOTWWW 'Y', else "http://", followed by the site host.
QString sitePrefix(const QString &www, const QString &dotWww);

struct Visit
{
    QString url;
    QString caption;
};
/// The member page when BALANCE_CASH at four decimals is above 0 (NULL counts as 0), else the
/// sign-up page with " SIGN-UP" after the name.
Visit visitOf(const ptrrow::PtrRow &p);
/// The visit of program ptrId through the data module's idPTR; an empty url when it is gone.
Visit visitPtr(Tdm &d, int ptrId);

// ---- Service statements (no commit: they ride on the shared transaction) ----------------------

inline constexpr QLatin1String UpdateActiveQuestion(
    "Mark as active PTR programs that have at least one click recorded and vice versa?");
/// Exactly the programs with a row in CLICKS end active.
void updateActivePtrs(Tdm &d);
/// Runs DeleteFinishedMail.
void deleteUnwantedMails(Tdm &d);

// ---- The log's link command ------------------------------------------------------------------

struct CommandState
{
    bool enabled = false;
    QString caption;
};
inline constexpr QLatin1String ConnectCaption("Connect from address to PTR program");
inline constexpr QLatin1String ShowMailCaption("Show selected mail");
/// ConnectAddress by the selected line's kind (no line: hasLine false): linking only on sender
/// lines, the mail view only on mail lines with an ID.
CommandState connectAddressState(bool hasLine, LogKind kind, int value);

} // namespace ptrcommands
