#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>

class DbDataset;

/**
 * @short One row of PTRS as the program's rules read it, and the one routine that reads it:
 * the job lines, the visits, the programs grid and the payout list all take this struct.
 */
namespace ptrrow {

struct PtrRow
{
    QString id; ///< as text: the job lines carry it so
    QString name, www, dotWww, referalLink, memberUrlAddon, runnerWww, inboxUrl, inboxPattern, ptcUrl, ptcPattern;
    QString act, cash, inbox, points, ptcs; ///< 'Y' / 'N' flags
    QVariant redemption, balanceCash, balancePoints; ///< as the database gives them, NULL kept
};

/// The columns read, for a statement's select list.
const QStringList &columns();

/// The row by a column's value: text columns as text, flags without padding.
PtrRow read(const std::function<QVariant(const QString &column)> &value);
/// The dataset's current row, also while it is being edited.
PtrRow read(const DbDataset &ds);
/// Row r of the dataset.
PtrRow read(const DbDataset &ds, int row);

} // namespace ptrrow
