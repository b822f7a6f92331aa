/*
 * Runs the PTR editor's address statements, the chooser query, site visits and two service updates
 * against the data module's shared database and transaction. Address changes normalise the answer
 * with mailtext::senderAddress and check for a duplicate within the program through a separate
 * statement. They then write through adHoc, which leaves IBSQL1 closed. No call here commits.
 */
#include "main/core/ptrcommands.h"

#include <cmath>

namespace ptrcommands {

namespace {

/// The shared ad-hoc statement, used in the usual way: close, text, parameters, execute.
void adHoc(Tdm &d, const QString &sql, const QVariantList &params = {})
{
    // Opened on demand, so a caller need not have connected first.
    if (!d.IBDatabase1->isOpen())
        d.IBDatabase1->open();
    d.IBTransaction1->ensureActive();
    // The shared statement is closed before its text changes and again after executing, so it is
    // always left closed for the next caller.
    d.IBSQL1->close();
    d.IBSQL1->setSql(sql);
    d.IBSQL1->setParams(params);
    d.IBSQL1->execute();
    d.IBSQL1->close();
}

// Reads through a statement of its own, so IBSQL1 is not disturbed; the match is the pair, so an
// address held by another program is not seen here.
bool programHas(Tdm &d, int ptrId, const QString &address)
{
    d.IBTransaction1->ensureActive();
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    return !st.selectOne(QStringLiteral("SELECT 1 FROM EMAILS WHERE ID_PTR = ? AND EMAIL = ?"), {ptrId, address})
                .isEmpty();
}

} // namespace

AddressOutcome addAddress(Tdm &d, int ptrId, const QString &answer)
{
    const QString address = mailtext::senderAddress(answer);
    // A duplicate returns before anything is written.
    if (programHas(d, ptrId, address))
        return AddressOutcome::Duplicate;
    adHoc(d, QStringLiteral("INSERT INTO EMAILS (ID_PTR,EMAIL) values (:i1,:s1)"), {ptrId, address});
    return AddressOutcome::Stored;
}

AddressOutcome editAddress(Tdm &d, int ptrId, int emailId, const QString &current, const QString &answer)
{
    const QString address = mailtext::senderAddress(answer);
    // Checked before the duplicate test: the current address is already among the program's
    // addresses and would otherwise report Duplicate.
    if (address == mailtext::senderAddress(current))
        return AddressOutcome::Unchanged;
    if (programHas(d, ptrId, address))
        return AddressOutcome::Duplicate;
    adHoc(d, QStringLiteral("UPDATE EMAILS set EMAIL=:s1 where id=:i1"), {address, emailId});
    return AddressOutcome::Stored;
}

void deleteAddress(Tdm &d, int emailId)
{
    adHoc(d, QStringLiteral("DELETE FROM EMAILS where id=:i1"), {emailId});
}

QList<PtrChoice> ptrChoices(Tdm &d)
{
    if (!d.IBDatabase1->isOpen())
        d.IBDatabase1->open();
    d.IBTransaction1->ensureActive();
    // The order of the PTRS table.
    DbStatement st(d.IBDatabase1, d.IBTransaction1);
    st.setSql(QStringLiteral("SELECT ID, NAME FROM PTRS ORDER BY NAME"));
    st.execute();
    QList<PtrChoice> out;
    while (st.fetch())
        out.append({st.value(0).toInt(), st.value(1).toString()});
    st.close();
    return out;
}

QString sitePrefix(const QString &www, const QString &dotWww)
{
    return (dotWww.trimmed() == QLatin1String("Y") ? QStringLiteral("http://www.") : QStringLiteral("http://"))
           + www;
}

Visit visitOf(const ptrrow::PtrRow &p)
{
    // BALANCE_CASH as 0.0001 scales to 1 and counts as a member; a negative balance never does.
    const double balance = p.balanceCash.isNull() ? 0.0 : p.balanceCash.toDouble();
    // At four decimals: 0.00004 is no balance yet.
    const bool member = std::llround(balance * 10000.0) > 0;
    const QString prefix = sitePrefix(p.www, p.dotWww);
    if (member)
        return {prefix + p.memberUrlAddon, p.name};
    return {prefix + p.referalLink, p.name + QStringLiteral(" SIGN-UP")};
}

Visit visitPtr(Tdm &d, int ptrId)
{
    d.IBTransaction1->ensureActive();
    DbQuery &q = *d.idPTR;
    // Closed first so the parameter takes effect on a fresh open; the default Visit keeps an empty
    // url when no row comes back.
    q.close();
    q.setParam(0, ptrId);
    q.open();
    Visit v;
    if (!q.isEmpty())
        v = visitOf(ptrrow::read(q));
    q.close();
    return v;
}

void updateActivePtrs(Tdm &d)
{
    // The reset must come first: run after the second statement, it would leave every program
    // inactive.
    adHoc(d, QStringLiteral("UPDATE PTRS SET act='N'"));
    adHoc(d, QStringLiteral("update ptrs set act ='Y' where id in (select distinct(id_ptr) from clicks)"));
}

void deleteUnwantedMails(Tdm &d)
{
    if (!d.IBDatabase1->isOpen())
        d.IBDatabase1->open();
    d.IBTransaction1->ensureActive();
    d.DeleteFinishedMail->execute();
}

CommandState connectAddressState(bool hasLine, LogKind kind, int value)
{
    if (!hasLine)
        return {};
    if (kind == LogKind::Sender)
        return {true, ConnectCaption};
    // A mail line whose value is 0 or less stays disabled with no caption.
    if (kind == LogKind::Mail && value > 0)
        return {true, ShowMailCaption};
    return {};
}

} // namespace ptrcommands
