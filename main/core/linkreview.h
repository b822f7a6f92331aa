#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <climits>

class Tdm;

/**
 * @short The link review's and the click grid's rules without a window: where a mail is split
 * at its link, which decisions are open, and the grid's cells.
 */
namespace linkreview {

/// A stored mail's body split at a link.
struct LinkSplit
{
    QString before; ///< the body up to, not including, the link's first exact occurrence
    QString after;  ///< from that occurrence on (beginning with the link)
    bool html = false;
};

/// The body after the marker line (the line break after the marker stays); a text without the
/// marker is all body. Both parts are empty when the link does not occur verbatim.
LinkSplit splitAtLink(const QString &stored, const QString &url);

/// True when body holds, in exactly this case, one of the twelve HTML marks of the review
/// ("<html>", "&nbsp;", "<body>", "</p>", "</font>", "<br>", each all lower or all upper).
bool isHtml(const QString &body);

/// Which of the four decisions of the review panel are open.
struct Decisions
{
    bool ok = false;         ///< "OK"
    bool falseAlarm = false; ///< "OK, false alarm"
    bool decoy = false;      ///< "No-no"
    bool openMail = false;   ///< "Open mail"
    bool operator==(const Decisions &) const = default;
};
Decisions decisions(bool newUrlsOpen, bool hasRows, bool possibleDecoy);

/// The colour the button panel takes at a tick: flashing between cream and red while the link
/// is flagged, cream otherwise.
inline constexpr unsigned Cream = 0xFFFBF0;
inline constexpr unsigned Red = 0xFF0000;
unsigned panelColourAfterTick(unsigned current, bool possibleDecoy);

/// 1-based slot of the first free cell, 0 when every cell is busy.
int firstFreeSlot(const QByteArray &cells);
/// The largest grid: 20 x 20.
inline constexpr int MaxSlots = 400;
/// A grid window's cell is released: the cell is marked free when it is in the grid, and the
/// count of open windows drops for every slot from 1 to MaxSlots. False for a slot out of range.
bool releaseSlot(QByteArray &cells, int &openBrowsers, qint64 slot);

/// Opens in the data module's NewUrls the first New link, in the review's order (mail id, then
/// link id), that comes after the link afterId of the mail afterMail; NewUrls is open and empty
/// when none does. The link is found from that place on, in index order: a decision costs the
/// same however many new links wait.
void openNextLink(Tdm &data, int afterMail, int afterId);
/// The same from the first new link on.
inline void openFirstLink(Tdm &data) { openNextLink(data, INT_MIN, INT_MIN); }
/// The number of links to review: those in state 'N' with their mail and program.
int countNewLinks(Tdm &data);

/**
 * @short The number of links to review, counted again only when something else changed them.
 *
 * The database counts the changes that may touch them per connection (NEW_LINKS_CHANGES, kept by
 * triggers of the links and mails); a decision that was the only change since the last count
 * takes its link off without counting, so neither the tick nor a decision reads every new link.
 */
class NewLinkCount
{
public:
    /// The number now (counted when anything else changed since).
    int count(Tdm &data);
    /// After a decision on a New link of the list: the count drops by one when that decision was
    /// the only change; otherwise the next count() counts again.
    void decided(Tdm &data);

private:
    /// Where the changes stand: the connection's attachment, the transaction's rollbacks (a
    /// rolled-back decision is undone without a change of its own) and the changes so far.
    struct Mark
    {
        quint64 attachment = 0;
        quint64 rollbacks = 0;
        qint64 changes = -1;
        bool operator==(const Mark &) const = default;
    };
    static Mark mark(Tdm &data);
    Mark m_at;
    int m_count = 0;
    bool m_valid = false;
};

/// Every link to review, in the review's order, for automatic acceptance.
struct NewLink
{
    int id = 0;
    int mail = 0;
    QString subject;
};
QList<NewLink> allNewLinks(Tdm &data);

/// A stored mail's text (body with its header), empty when the mail no longer exists.
QString mailText(Tdm &data, int mailId);
/// A link's URL, empty when the link no longer exists.
QString linkUrl(Tdm &data, int clickId);

} // namespace linkreview
