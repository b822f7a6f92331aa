/*
 * Reads one PTRS row into PtrRow through a column-to-value function, so a dataset's current row
 * and a numbered row share one mapping. columns() lists the same 19 names that read() asks for, so
 * a select built from it supplies every field.
 */
#include "main/core/ptrrow.h"

#include "platform/db/dataset.h"

namespace ptrrow {

const QStringList &columns()
{
    static const QStringList c = {
        QStringLiteral("ID"),           QStringLiteral("NAME"),          QStringLiteral("WWW"),
        QStringLiteral("DOTWWW"),       QStringLiteral("REFERAL_LINK"),  QStringLiteral("MEMBER_URL_ADDON"),
        QStringLiteral("RUNNER_WWW"),   QStringLiteral("INBOX_URL"),     QStringLiteral("INBOX_PATTERN"),
        QStringLiteral("PTC_URL"),      QStringLiteral("PTC_PATTERN"),   QStringLiteral("ACT"),
        QStringLiteral("CASH"),         QStringLiteral("INBOX"),         QStringLiteral("POINTS"),
        QStringLiteral("PTCS"),         QStringLiteral("REDEMPTION"),    QStringLiteral("BALANCE_CASH"),
        QStringLiteral("BALANCE_POINTS")};
    return c;
}

PtrRow read(const std::function<QVariant(const QString &column)> &value)
{
    // A NULL text column becomes an empty string here.
    auto text = [&value](const char *column) { return value(QLatin1String(column)).toString(); };
    // Flags come padded from the connection.
    auto flag = [&text](const char *column) { return text(column).trimmed(); };
    PtrRow p;
    p.id = text("ID");
    p.name = text("NAME");
    p.www = text("WWW");
    p.dotWww = flag("DOTWWW");
    p.referalLink = text("REFERAL_LINK");
    p.memberUrlAddon = text("MEMBER_URL_ADDON");
    p.runnerWww = text("RUNNER_WWW");
    p.inboxUrl = text("INBOX_URL");
    p.inboxPattern = text("INBOX_PATTERN");
    p.ptcUrl = text("PTC_URL");
    p.ptcPattern = text("PTC_PATTERN");
    p.act = flag("ACT");
    p.cash = flag("CASH");
    p.inbox = flag("INBOX");
    p.points = flag("POINTS");
    p.ptcs = flag("PTCS");
    // Numeric columns stay QVariant so NULL remains distinguishable from zero; visitOf then treats
    // NULL as 0.
    p.redemption = value(QStringLiteral("REDEMPTION"));
    p.balanceCash = value(QStringLiteral("BALANCE_CASH"));
    p.balancePoints = value(QStringLiteral("BALANCE_POINTS"));
    return p;
}

PtrRow read(const DbDataset &ds)
{
    // value() takes the current row, including an edit not yet posted.
    return read([&ds](const QString &column) { return ds.value(column); });
}

PtrRow read(const DbDataset &ds, int row)
{
    // The column's index is looked up again for every field read.
    return read([&ds, row](const QString &column) { return ds.valueAt(row, ds.fieldIndex(column)); });
}

} // namespace ptrrow
