#pragma once

#include "main/settings/settingspage.h"

#include <QStyledItemDelegate>
#include <QTableView>

class DatasetModel;
class DbRowBinder;
class QGroupBox;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QToolBar;
class QToolButton;

/// The programs grid: the page draws it, and a typed character jumps by the page's rule
/// instead of Qt's type-ahead.
class TPtrGrid : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;
    void keyboardSearch(const QString &) override {}
};

/// Draws a cell of the programs grid by settingsrules::cellStyle of its row.
class TPtrGridDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

/// PTR programs: the grid of the programs with their balances, the description of the current
/// one, and the commands on a program.
class TProgramsPage : public TSettingsPage
{
    Q_OBJECT
public:
    explicit TProgramsPage(ActionUpdater &updater);

    void NewPtrUpdate();
    void NewPtrExecute();
    void EditPtrUpdate();
    void EditPtrExecute();
    void DelPtrExecute();
    void ViewMailExecute();
    void VisitPTRExecute();
    void PTRmoneyExecute();
    void PTREarnTableDefUpdate();
    void PTREarnTableDefExecute();
    void ToolButton6Click();
    void DBGrid1KeyPress(QChar Key);
    void DBGrid1DblClick();

    QToolBar *ToolBar1;
    QToolButton *ToolButton6;
    TPtrGrid *DBGrid1;
    QMenu *PopupMenu1;
    QSplitter *Splitter2;
    QGroupBox *GroupBox1;
    QPlainTextEdit *DBMemo1;
    DbRowBinder *Binder;
    QAction *EditPtr, *DelPtr, *NewPtr, *ViewMail, *VisitPTR, *PTRmoney, *PTREarnTableDef;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    DatasetModel *m_ptrModel = nullptr;
};
