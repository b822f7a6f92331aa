#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class Tdm;

/**
 * @short The queries and rules behind the mail lists and the statistics window: the mails of one
 * program and their recheck, the mails of one day, and the per-program statistics rows.
 */
namespace maillists {

// ---- The mails of one program ----------------------------------------------------------------

/// A program's values as its mail list reads them once, at its creation.
struct PtrInfo
{
    int id = 0;
    QString name;
    QString linkBase; ///< RUNNER_WWW followed by URL_ADDON
};
/// The program's row; id 0 when there is none.
PtrInfo readPtr(Tdm &d, int ptrId);

inline const QStringList PtrMailsSql{QStringLiteral("select ID, SUBJECT, WHAN from received_mail where id_ptr=:p"),
                                     QStringLiteral("order by whan ")};

/// The IDs of the program's mails, oldest first.
QList<int> mailIds(Tdm &d, int ptrId);

/// Extracts the links of each mail again and inserts those the program lacks in CLICKS, whatever
/// its UNIQUE flag; progress(position, mailId) runs after each mail (position 1-based). Walks the
/// given IDs, so a commit meanwhile neither ends nor shortens the walk. Returns the count inserted.
int recheck(Tdm &d, const PtrInfo &ptr, const QList<int> &ids,
            const std::function<void(int position, int mailId)> &progress = {});

/// Deletes every mail of the program.
void deleteAllMails(Tdm &d, int ptrId);

// ---- The mails of one day --------------------------------------------------------------------

/// IDs of RECEIVED_MAIL in [first, end): IDs and WHAN rise together, so the mails of a day are a
/// range of the primary key, found by probes along it instead of a scan of every mail. The mails
/// that break that order (MAIL_DISORDER) are left out of the probes and looked at by themselves.
struct IdRange
{
    qint64 first = 0;
    qint64 end = 0;
};
/// The lowest ID whose mail was received at or after `from` (past the last ID when none was).
qint64 firstIdFrom(Tdm &d, const QDateTime &from);
IdRange dayRange(Tdm &d, QDate day);

/// The day list's statement: parameters lo, end, d, d (the day twice); see daysParams.
extern const QString DaysSql;
/// DaysSql's parameters for a day, read now.
QVariantList daysParams(Tdm &d, QDate day);
/// The search's statement: the word twice.
extern const QString ContainsSql;
/// At most this many results are read by their IDs; a search that finds more is left to the
/// database's own CONTAINING (ContainsSql), as its statement would grow too long.
inline constexpr int MaxSearchIds = 4000;
/// The search compares the texts of this many mails in one task.
inline constexpr int SearchBatch = 128;
/**
 * The search's statement and parameters for the word: the mails whose SUBJECT or BODY holds it,
 * letter case ignored, oldest first. The texts are read once and compared here: the database's
 * CONTAINING on a UTF8 text blob takes several times as long as reading the texts.
 */
QString containsQuery(Tdm &d, const QString &word, QVariantList *params);
/// Deletes every mail received on a day before `day`; mails of that day stay.
void deleteBefore(Tdm &d, QDate day);

/// 30 days, not a calendar month.
inline constexpr int MonthDays = 30;
/// A step forward of `days` from `current` is allowed while it does not pass today.
inline bool canStepForward(QDate current, int days, QDate today) { return current.addDays(days) <= today; }

// ---- Statistics ------------------------------------------------------------------------------

struct StatsRow
{
    int idPtr = 0;
    QString name;
    double balanceCash = 0;   ///< currency: four decimals
    double balancePoints = 0; ///< currency: four decimals
    QVariant bonus;           ///< days between oldest and newest mail (currency), null without
    double payout = 0;        ///< currency
    QVariant lasttime;        ///< QDateTime of the newest mail, null without
    QVariant clicks;          ///< links per day (double), null without links
    double mails = 0;         ///< mails per day
    bool cash = false;
};

struct StatsSummary
{
    int count = 0;
    int active = 0;
    QVariant direct, referral, credits, debits; ///< sums over cash-paying programs, null without
};

/// Grouped counts and times per program of mails (all) and links (all but decoys).
extern const QString MailsSql;
extern const QString ClicksSql;

/// From this span of CLICKS IDs on, the links are counted in parallel parts.
inline constexpr qint64 ParallelClicksSpan = 200000;
/**
 * Every program's row, ordered by name, computed from the two grouped queries. When CLICKS
 * spans at least parallelSpan IDs, the data module's transaction has no writes of its own
 * pending and two threads are at hand, the links are counted in parts of the ID range at once,
 * each on an attachment of its own; otherwise, or when that fails, in the shared transaction.
 * parallel, when given, tells which way it went.
 */
QList<StatsRow> statistics(Tdm &d, StatsSummary *summary, qint64 parallelSpan = ParallelClicksSpan,
                           bool *parallel = nullptr);

/// A value copied into a currency field: four decimals, halves to the even neighbour.
double toCurrency(double v);
/// Text of a display format with sections positive;negative;zero, where negative and zero are
/// blank: `decimals` fixed decimals (`optional` of them dropped when zero), no group separators.
QString positiveOnly(const QVariant &v, int decimals, int optional = 0, const QString &prefix = QString());
/// "$" and the value with thousands separators and two decimals; "$0.00" without a value.
QString money(const QVariant &v);
QString lastTimeText(const QVariant &v);

/// The row's drawing rules.
bool isStale(const QVariant &lasttime, const QDateTime &now);
bool isAbovePayout(double balanceCash, double payout);
/// How a row's cells are drawn: navy, italic without cash, bold when stale, red above the payout.
struct CellLook
{
    bool italic = false;
    bool bold = false;
    bool red = false;
};
CellLook cellLook(const StatsRow &r, const QDateTime &now);
/// The payout bar's position: 0 to 100.
int payoutPosition(double balanceCash, double payout);

} // namespace maillists
