#pragma once

#include <exception>

#include "main/core/maillists.h"

#include <QAbstractTableModel>
#include <QWidget>

class ActionUpdater;
class QAction;
class QLabel;
class QProgressBar;
class QTableView;
class THKProgressBar;

/// The statistics rows in memory, one per PTR program, ordered by one of their fields.
class StatsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    /// The grid's columns, by field name.
    static const QStringList Fields;
    explicit StatsModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}

    void setRows(QList<maillists::StatsRow> rows);
    const maillists::StatsRow &row(int r) const { return m_rows[r]; }
    /// Orders the rows by the field, ascending (rows without a value first); equal rows keep
    /// their order.
    void sortByField(const QString &field);
    QString sortField() const { return m_sortField; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// The value a field sorts by.
    static QVariant sortValue(const maillists::StatsRow &r, const QString &field);
    static QString displayText(const maillists::StatsRow &r, const QString &field);

private:
    QList<maillists::StatsRow> m_rows;
    QString m_sortField = QStringLiteral("name");
};

/**
 * @short An overview of all PTR programs, computed once at creation. Modeless; frees itself when
 * closed.
 *
 * It reads the programs with a query of its own and leaves the shared PTRS table alone, so the
 * settings and editor commands stay available while it is open, and its close closes no table
 * another window works on.
 */
class TdlgStats : public QWidget
{
    Q_OBJECT
public:
    explicit TdlgStats(QWidget *owner = nullptr);
    ~TdlgStats() override;

    /// Raises the error that stopped the run at the window's creation, once: the caller shows
    /// the window with what was filled first.
    void RaiseRunError();

    // Handlers
    void FormCreate();
    void DBGrid1TitleClick(int column);
    void VisitPTRExecute();
    void DBGrid1DblClick();
    void VisitPTRUpdate();
    void DBEdit1Change();
    void HKProgressBar1ProcessItem();

    /// The program of the current row; 0 when there is none.
    int currentPtrId() const;

    // Components
    QLabel *Label1, *Label2, *Label3, *Label4;
    QProgressBar *ProgressBar1;
    QTableView *DBGrid1;
    StatsModel *Stats;
    QLabel *direct, *referral, *bonus, *debits;
    QAction *VisitPTR;
    ActionUpdater *ActionList1Updater;
    THKProgressBar *HKProgressBar1;

    static constexpr int ClientWidth = 629;
    static constexpr int ClientHeight = 421;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::exception_ptr m_runError;
};

/// The statistics window made last; empty once it is closed.
extern TdlgStats *dlgStats;
