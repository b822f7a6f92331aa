#include "maillists.h"

#include "data.h"
#include "mailtext.h"
#include "platform/db/dberror.h"

#include <QHash>
#include <QLocale>
#include <QThread>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace maillists {

PtrInfo readPtr(Tdm &d, int ptrId)
{
    d.IBTransaction1->ensureActive();
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    const QVector<QVariant> r = st.selectOne(
        QStringLiteral("SELECT ID, NAME, COALESCE(RUNNER_WWW, '') || COALESCE(URL_ADDON, '') FROM PTRS WHERE ID = ?"),
        {ptrId});
    PtrInfo p;
    if (r.isEmpty())
        return p;
    p.id = r[0].toInt();
    p.name = r[1].toString();
    p.linkBase = r[2].toString();
    return p;
}

QList<int> mailIds(Tdm &d, int ptrId)
{
    d.IBTransaction1->ensureActive();
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    st.setSql(QStringLiteral("SELECT ID FROM RECEIVED_MAIL WHERE ID_PTR = ? ORDER BY WHAN, ID"));
    st.setParams({ptrId});
    st.execute();
    QList<int> ids;
    while (st.fetch())
        ids << st.value(0).toInt();
    return ids;
}

int recheck(Tdm &d, const PtrInfo &ptr, const QList<int> &ids,
            const std::function<void(int position, int mailId)> &progress)
{
    // Without a link base every address would pass for a paid link.
    const bool canExtract = ptr.id > 0 && !ptr.linkBase.isEmpty();
    DbStatement body(d.IBDatabase1, d.IBTransaction1);
    body.setSql(QStringLiteral("SELECT BODY FROM RECEIVED_MAIL WHERE ID = ?"));
    int count = 0;
    for (int i = 0; i < ids.size(); ++i) {
        if (canExtract) {
            d.IBTransaction1->ensureActive();
            const int width = d.urlWidth();
            body.close();
            body.setParams({ids[i]});
            body.execute();
            const QString text = body.fetch() ? body.value(0).toString() : QString();
            body.close();
            for (const QString &url : mailtext::extractLinks(text, ptr.linkBase)) {
                if (url.toUcs4().size() > width || d.ClickExists(ptr.id, url))
                    continue;
                d.InsertClick(ptr.id, url, ids[i]);
                ++count;
            }
        }
        if (progress)
            progress(i + 1, ids[i]);
    }
    return count;
}

void deleteAllMails(Tdm &d, int ptrId)
{
    d.IBTransaction1->ensureActive();
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    st.exec(QStringLiteral("DELETE FROM RECEIVED_MAIL WHERE ID_PTR = ?"), {ptrId});
}

// ---------------------------------------------------------------------------------------------

qint64 firstIdFrom(Tdm &d, const QDateTime &from)
{
    d.IBTransaction1->ensureActive();
    DbStatement probe(d.IBDatabase1, d.IBTransaction1);
    // Mails out of order are listed apart and left out here, so WHAN rises with the ID. The
    // comparison runs in the database, on the stored local time as it stands.
    probe.setSql(QStringLiteral("SELECT FIRST 1 IIF(M.WHAN >= ?, 1, 0) FROM RECEIVED_MAIL M WHERE M.ID >= ? "
                                "AND NOT EXISTS (SELECT 1 FROM MAIL_DISORDER D WHERE D.ID = M.ID) ORDER BY M.ID"));
    const QDateTime bound(from.date(), from.time(), Qt::UTC); // its fields as they stand
    // The smallest x whose first mail at or after it is received at or after `from` (or is none):
    // each probe reads one entry of the primary key.
    qint64 lo = 0, hi = qint64(std::numeric_limits<qint32>::max()) + 1;
    while (lo < hi) {
        const qint64 mid = lo + (hi - lo) / 2;
        probe.close();
        probe.setParams({bound, mid});
        probe.execute();
        const bool reached = !probe.fetch() || probe.value(0).toInt() == 1;
        probe.close();
        if (reached)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

IdRange dayRange(Tdm &d, QDate day)
{
    return {firstIdFrom(d, QDateTime(day, QTime(0, 0), Qt::UTC)),
            firstIdFrom(d, QDateTime(day.addDays(1), QTime(0, 0), Qt::UTC))};
}

const QString DaysSql = QStringLiteral("SELECT m.ID, m.WHAN, m.SUBJECT,P.NAME\n"
                                       "FROM RECEIVED_MAIL M, PTRS P\n"
                                       "WHERE P.ID=M.ID_PTR and M.ID >= ? and M.ID < ? and CAST(WHAN as Date)=?\n"
                                       "UNION\n"
                                       "SELECT m.ID, m.WHAN, m.SUBJECT,P.NAME\n"
                                       "FROM MAIL_DISORDER D, RECEIVED_MAIL M, PTRS P\n"
                                       "WHERE M.ID=D.ID and P.ID=M.ID_PTR and CAST(M.WHAN as Date)=?\n"
                                       "ORDER BY 2 ");

QVariantList daysParams(Tdm &d, QDate day)
{
    const IdRange range = dayRange(d, day);
    return {range.first, range.end, day, day};
}

const QString ContainsSql = QStringLiteral("SELECT m.ID, m.WHAN, m.SUBJECT,P.NAME\n"
                                           "FROM RECEIVED_MAIL M, PTRS P\n"
                                           "WHERE P.ID=M.ID_PTR and (m.subject containing (?) or \n"
                                           "                                                 m.body containing (?))\n"
                                           "ORDER BY M.WHAN ");

QString containsQuery(Tdm &d, const QString &word, QVariantList *params)
{
    d.IBTransaction1->ensureActive();
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    st.setSql(QStringLiteral("SELECT ID, SUBJECT, BODY FROM RECEIVED_MAIL"));
    // The texts are decoded and compared on other threads while this one fetches the next ones.
    st.setTextBlobsAsBytes(true);
    st.execute();
    struct Mail
    {
        qint64 id;
        QString subject;
        QByteArray body; ///< UTF-8
    };
    using Batch = std::vector<Mail>;
    const auto match = [word](const Batch &batch) {
        QList<qint64> hits;
        for (const Mail &m : batch)
            if (m.subject.contains(word, Qt::CaseInsensitive) || QString::fromUtf8(m.body).contains(word, Qt::CaseInsensitive))
                hits << m.id;
        return hits;
    };
    const size_t maxInFlight = size_t(std::max(1, QThread::idealThreadCount()));
    std::deque<std::future<QList<qint64>>> inFlight; // waits for every task when left by an error
    QStringList ids;
    const auto collect = [&] {
        for (qint64 id : inFlight.front().get())
            ids << QString::number(id); // our own integers, not the member's text
        inFlight.pop_front();
    };
    Batch batch;
    bool more = true;
    while (more && ids.size() <= MaxSearchIds) {
        more = st.fetch();
        if (more)
            batch.push_back({st.value(0).toLongLong(), st.value(1).toString(), st.value(2).toByteArray()});
        if (batch.size() == size_t(SearchBatch) || (!more && !batch.empty())) {
            while (!inFlight.empty()
                   && (inFlight.size() >= maxInFlight
                       || inFlight.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready))
                collect();
            inFlight.push_back(std::async(std::launch::async, match, std::move(batch)));
            batch = Batch();
        }
    }
    while (!inFlight.empty())
        collect();
    if (ids.size() > MaxSearchIds) {
        *params = {word, word};
        return ContainsSql;
    }
    params->clear();
    if (ids.isEmpty())
        ids << QStringLiteral("NULL");
    // The engine takes at most 1,500 values in one IN list.
    QStringList lists;
    for (int i = 0; i < ids.size(); i += 1000)
        lists << QStringLiteral("M.ID IN (") + ids.mid(i, 1000).join(QLatin1Char(',')) + QStringLiteral(")");
    return QStringLiteral("SELECT m.ID, m.WHAN, m.SUBJECT,P.NAME\n"
                          "FROM RECEIVED_MAIL M, PTRS P\n"
                          "WHERE P.ID=M.ID_PTR and (")
           + lists.join(QStringLiteral(" OR ")) + QStringLiteral(")\nORDER BY M.WHAN ");
}

void deleteBefore(Tdm &d, QDate day)
{
    const qint64 end = firstIdFrom(d, QDateTime(day, QTime(0, 0), Qt::UTC));
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    st.exec(QStringLiteral("DELETE FROM RECEIVED_MAIL WHERE ID < ? AND CAST(WHAN as Date)<?"), {end, day});
    // The mails out of order, by their IDs; a statement over both would read every mail.
    st.setSql(QStringLiteral("SELECT M.ID FROM MAIL_DISORDER D, RECEIVED_MAIL M WHERE M.ID = D.ID "
                             "AND CAST(M.WHAN as Date)<?"));
    st.setParams({day});
    st.execute();
    QList<qint64> ids;
    while (st.fetch())
        ids << st.value(0).toLongLong();
    st.close();
    for (const qint64 id : std::as_const(ids))
        st.exec(QStringLiteral("DELETE FROM RECEIVED_MAIL WHERE ID = ?"), {id});
}

// ---------------------------------------------------------------------------------------------

const QString MailsSql = QStringLiteral("select id_ptr,count(*) ,max(whan),min(whan)\n"
                                        "from received_mail\n"
                                        "group by id_ptr\n"
                                        "order by 1 ");
const QString ClicksSql = QStringLiteral("select id_ptr,count(*) ,max(whan),min(whan)\n"
                                         "from clicks \n"
                                         "where  a<>'D'\n"
                                         "group by id_ptr\n"
                                         "order by 1 ");

namespace {

struct Group
{
    qint64 count = 0;
    QDateTime max, min;
};
using Groups = QHash<int, Group>;

Groups readGroups(DbStatement &st)
{
    st.execute();
    Groups out;
    while (st.fetch())
        out.insert(st.value(0).toInt(), {st.value(1).toLongLong(), st.value(2).toDateTime(), st.value(3).toDateTime()});
    return out;
}

Groups groups(Tdm &d, const QString &sql)
{
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    st.setSql(sql);
    return readGroups(st);
}

// A group whose times are all NULL has no max and min.
QDateTime later(const QDateTime &a, const QDateTime &b) { return !a.isValid() || (b.isValid() && b > a) ? b : a; }
QDateTime earlier(const QDateTime &a, const QDateTime &b) { return !a.isValid() || (b.isValid() && b < a) ? b : a; }

void merge(Groups &into, const Groups &part)
{
    for (auto i = part.constBegin(); i != part.constEnd(); ++i) {
        Group &g = into[i.key()];
        g.count += i->count;
        g.max = later(g.max, i->max);
        g.min = earlier(g.min, i->min);
    }
}

/// True only when the monitoring tables show the shared transaction without a write of its own:
/// other attachments see committed rows only. Read in a transaction of its own, as the tables'
/// snapshot stays as it was at the first look for the rest of a transaction.
bool sharedTransactionClean(Tdm &d)
{
    DbStatement cur(d.IBDatabase1, d.IBTransaction1);
    const QVariant id = cur.selectOne(QStringLiteral("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE")).value(0);
    DbTransaction look(d.IBDatabase1);
    look.start();
    DbStatement st(d.IBDatabase1, &look);
    const QVector<QVariant> r = st.selectOne(
        QStringLiteral("SELECT COUNT(*), SUM(R.MON$RECORD_INSERTS + R.MON$RECORD_UPDATES + R.MON$RECORD_DELETES) "
                       "FROM MON$TRANSACTIONS T JOIN MON$RECORD_STATS R ON R.MON$STAT_ID = T.MON$STAT_ID "
                       "WHERE T.MON$TRANSACTION_ID = ?"),
        {id});
    st.close();
    look.commit();
    return r.value(0).toInt() == 1 && !r.value(1).isNull() && r.value(1).toLongLong() == 0;
}

/// One part of the ID range, counted on its own attachment on its own thread.
struct ClicksPart
{
    QVariant from, to; ///< null: open on that side
    Groups groups;
    bool ok = false;
};

void countPart(DbConnection *db, ClicksPart *part) noexcept
{
    try {
        db->open();
        DbTransaction tr(db);
        tr.start();
        {
            QString sql = QStringLiteral("select id_ptr,count(*) ,max(whan),min(whan)\n"
                                         "from clicks \n"
                                         "where  a<>'D'");
            QVariantList params;
            if (!part->from.isNull()) {
                sql += QStringLiteral(" and id >= ?");
                params << part->from;
            }
            if (!part->to.isNull()) {
                sql += QStringLiteral(" and id < ?");
                params << part->to;
            }
            DbStatement st(db, &tr);
            st.setSql(sql + QStringLiteral("\ngroup by id_ptr"));
            st.setParams(params);
            part->groups = readGroups(st);
        }
        tr.commit();
        db->close();
        part->ok = true;
    } catch (...) {
        part->ok = false;
        try {
            db->close(); // rolls the transaction back
        } catch (...) {
        }
    }
}

/// Counts the links in parts on other threads while `meanwhile` runs on this one; false (and
/// nothing counted) when that way is not open or a part failed.
bool parallelClicks(Tdm &d, qint64 span, Groups *clicks, const std::function<void()> &meanwhile)
{
    const int threads = std::min(QThread::idealThreadCount(), 4);
    if (threads < 2)
        return false;
    qint64 lo = 0, hi = 0;
    try {
        DbStatement st(d.IBDatabase1, d.IBTransaction1);
        const QVariant min = st.selectOne(QStringLiteral("SELECT MIN(ID) FROM CLICKS")).value(0);
        if (min.isNull())
            return false;
        lo = min.toLongLong();
        hi = d.identityTop(QStringLiteral("CLICKS"));
        if (hi - lo + 1 < span || !sharedTransactionClean(d))
            return false;
    } catch (const DbError &) {
        return false;
    }
    // The generator's value is an estimate of the top: the last part is open upwards.
    std::vector<ClicksPart> parts(threads);
    for (int i = 1; i < threads; ++i) {
        const qint64 bound = lo + std::max<qint64>(hi - lo + 1, threads) * i / threads;
        parts[i - 1].to = bound;
        parts[i].from = bound;
    }
    std::vector<std::unique_ptr<DbConnection>> dbs;
    for (int i = 0; i < threads; ++i) {
        dbs.push_back(std::make_unique<DbConnection>());
        d.IBDatabase1->copySettingsTo(*dbs.back());
    }
    {
        std::vector<std::jthread> workers;
        try {
            for (int i = 0; i < threads; ++i)
                workers.emplace_back(countPart, dbs[i].get(), &parts[i]);
        } catch (const std::system_error &) {
            // the parts without a thread stay uncounted
        }
        meanwhile(); // its errors pass on once every worker is joined
    }
    Groups all;
    for (const ClicksPart &p : parts) {
        if (!p.ok)
            return false;
        merge(all, p.groups);
    }
    *clicks = std::move(all);
    return true;
}

double days(const QDateTime &from, const QDateTime &to) { return double(from.msecsTo(to)) / 86400000.0; }

double halfEven(double v)
{
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(mode);
    return r;
}

} // namespace

QList<StatsRow> statistics(Tdm &d, StatsSummary *summary, qint64 parallelSpan, bool *parallel)
{
    d.IBTransaction1->ensureActive();
    QHash<int, Group> mails;
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    bool sharedDone = false;
    const auto sharedWork = [&] {
        mails = groups(d, MailsSql);
        sharedDone = true;
        if (!summary)
            return;
        summary->count = st.selectOne(QStringLiteral("SELECT count(*) from PTRS")).value(0).toInt();
        const QVector<QVariant> sums = st.selectOne(
            QStringLiteral("SELECT sum(direct_earning),sum(downline_earning),sum(cash_credits),sum(cash_debits) "
                           "from PTRS where cash='Y'"));
        summary->direct = sums.value(0);
        summary->referral = sums.value(1);
        summary->credits = sums.value(2);
        summary->debits = sums.value(3);
        summary->active = st.selectOne(QStringLiteral("SELECT count(*) from PTRS where act='Y'")).value(0).toInt();
    };
    QHash<int, Group> clicks;
    const bool inParts = parallelClicks(d, parallelSpan, &clicks, sharedWork);
    if (!inParts) {
        if (!sharedDone)
            sharedWork();
        clicks = groups(d, ClicksSql);
    }
    if (parallel)
        *parallel = inParts;
    st.close();
    st.setSql(QStringLiteral("SELECT ID, NAME, BALANCE_CASH, BALANCE_POINTS, REDEMPTION, CASH FROM PTRS ORDER BY NAME"));
    st.setParams({});
    st.execute();
    QList<StatsRow> rows;
    while (st.fetch()) {
        StatsRow r;
        r.idPtr = st.value(0).toInt();
        r.name = st.value(1).toString();
        r.balanceCash = toCurrency(st.value(2).toDouble());
        r.balancePoints = toCurrency(st.value(3).toDouble());
        r.payout = toCurrency(st.value(4).toDouble());
        r.cash = st.value(5).toString().trimmed() == QLatin1String("Y");
        if (auto m = mails.constFind(r.idPtr); m != mails.constEnd()) {
            r.lasttime = m->max;
            if (m->max > m->min)
                r.mails = double(m->count) / days(m->min, m->max);
            r.bonus = toCurrency(days(m->min, m->max));
        }
        if (auto c = clicks.constFind(r.idPtr); c != clicks.constEnd()) {
            r.clicks = double(c->count);
            if (c->max > c->min)
                r.clicks = double(c->count) / days(c->min, c->max);
        }
        rows << r;
    }
    return rows;
}

double toCurrency(double v) { return halfEven(v * 10000.0) / 10000.0; }

QString positiveOnly(const QVariant &v, int decimals, int optional, const QString &prefix)
{
    if (v.isNull() || !v.isValid())
        return QString();
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(v.toDouble() * scale) / scale;
    if (!(rounded > 0))
        return QString(); // negative and zero sections are blank
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    QString s = l.toString(rounded, 'f', decimals);
    for (int i = 0; i < optional && s.endsWith(QLatin1Char('0')); ++i)
        s.chop(1);
    if (s.endsWith(l.decimalPoint()))
        s.chop(l.decimalPoint().size());
    return prefix + s;
}

QString money(const QVariant &v)
{
    QLocale l;
    l.setNumberOptions(l.numberOptions() & ~QLocale::OmitGroupSeparator); // thousands always shown
    return QStringLiteral("$") + l.toString(v.isNull() ? 0.0 : v.toDouble(), 'f', 2);
}

QString lastTimeText(const QVariant &v)
{
    return v.isNull() ? QString() : v.toDateTime().toString(QStringLiteral("dd.MM.yy hh:mm"));
}

bool isStale(const QVariant &lasttime, const QDateTime &now)
{
    return lasttime.isNull() || lasttime.toDateTime().msecsTo(now) > qint64(7) * 86400000;
}

bool isAbovePayout(double balanceCash, double payout)
{
    return std::llround(balanceCash * 10000.0) > std::llround(payout * 10000.0);
}

CellLook cellLook(const StatsRow &r, const QDateTime &now)
{
    return {!r.cash, isStale(r.lasttime, now), isAbovePayout(r.balanceCash, r.payout)};
}

int payoutPosition(double balanceCash, double payout)
{
    if (!(payout > 0))
        return 100;
    const double p = halfEven(balanceCash * 100.0 / payout);
    return int(std::clamp(p, 0.0, 100.0));
}

} // namespace maillists
