#pragma once

#include <QStyledItemDelegate>
#include <QTableView>
#include <QVariant>
#include <QWidget>
#include <functional>

class ActionUpdater;
class DatasetModel;
class DbDataset;
class DbRowBinder;
class PageControl;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QSpinBox;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

/// The programs grid: the window draws it, and a typed character jumps by the window's rule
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

/// The preview of the click-browser grid.
class TPreviewBox : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::function<void()> onPaint;
    QPainter *painter = nullptr;

protected:
    void paintEvent(QPaintEvent *) override;
};

/**
 * @short The settings window: general settings, the click-browser grid, the cheat identifiers,
 * the disregard texts, the PTR programs, the mail accounts and the payment and search links, one
 * page each, chosen in the tree. Modeless; frees itself when closed.
 *
 * General and Clicking values go into the data module at once; the settings file is written on
 * closing. After a commit of the shared transaction elsewhere the window reopens its tables at
 * the rows it showed.
 */
class TdlgSettings : public QWidget
{
    Q_OBJECT
public:
    /// The window on page Page (the tree node of that absolute index); callers call show().
    static TdlgSettings *CreateAtPage(int Page);
    ~TdlgSettings() override;

    /// When set, "ViewMail" calls it in place of opening the program's mail list modally.
    static inline std::function<void(QWidget *owner, int ptrId)> ViewMailHook;
    /// Where the account passwords' key lives; empty: the default file.
    static inline QString AccountKeyFile;
    /// The folder of Data/ and Earnings/; the mail view's program folder unless one was set.
    static QString programFolder();
    static void setProgramFolder(const QString &folder);
    /// Opens an address or file with the desktop; a test may take them instead.
    static inline std::function<void(const QUrl &)> OpenUrl;
    static inline const QString CheatFileName = QStringLiteral("Data/Cheat.txt");
    /// The addresses of the payment and search pages' link labels, by label name.
    static QString linkAddress(const QString &labelName);

    static constexpr int DesignWidth = 540;
    static constexpr int TreeWidth = 177;
    static constexpr int DesignHeight = 303;

    // Handlers
    void FormCreate();
    void FormShow();
    /// True when the window may close: pending typing is posted, or dropped with the member's yes.
    bool FormCloseQuery();
    void TreeView1Change(QTreeWidgetItem *Node);
    void MaxInboxesChange();
    void MaxEarningsChange();
    void SpinEdit2Change();
    void wwwYChange(QObject *Sender);
    void PaintBox1Paint();
    void ListBox1DblClick();
    void CheatEditUpdate();
    void CheatAddExecute();
    void CheatEditExecute();
    void CheatDelExecute();
    void HostAddUpdate();
    void HostAddExecute();
    void HostEditUpdate();
    void HostEditExecute();
    void HostDelExecute();
    void DBGrid3DblClick();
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
    void LinkClick(const QString &labelName);

    // Components
    QTreeWidget *TreeView1;
    QSplitter *Splitter1;
    PageControl *PageControl1;
    QWidget *TabSheet1, *TabSheet6, *TabSheet7, *TabSheet8, *TabSheet2, *TabSheet3, *TabSheet4, *TabSheet5;
    QSpinBox *MaxInboxes, *MaxEarnings, *SpinEdit2, *wwwX, *wwwY;
    QCheckBox *DelOnExit;
    QLabel *Label9, *Label10;
    TPreviewBox *PaintBox1;
    QListWidget *ListBox1;
    QToolBar *ToolBar5, *ToolBar6, *ToolBar3, *ToolBar1;
    QMenu *PopupMenu1, *PopupMenu2;
    QList<QAction *> DBNavigator1; ///< first, prior, next, last, insert, delete, edit, post, cancel, refresh
    QPlainTextEdit *DBMemo2, *DBMemo1;
    QTableView *DBGrid3;
    TPtrGrid *DBGrid1;
    QSplitter *Splitter2;
    QGroupBox *GroupBox1;
    QToolButton *ToolButton6;
    QList<QLabel *> LinkLabels;
    QAction *HostAdd, *HostDel, *HostEdit, *CheatAdd, *CheatDel, *CheatEdit, *EditPtr, *DelPtr, *NewPtr, *ViewMail,
        *VisitPTR, *PTRmoney, *PTREarnTableDef;
    ActionUpdater *ActionList1Updater;
    DbRowBinder *Binder;

    /// The cheat identifiers in the list's order.
    QStringList cheatLines() const;
    /// The page the tree shows.
    int currentPage() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TdlgSettings();
    void createGeneralPages();
    void createCheatPages();
    void createAccountsPage();
    void createPtrPage();
    void createLinkPages();
    void createActions();
    /// The page's keys: the account and program commands' shortcuts only on their own pages.
    void applyPageShortcuts(int page);
    void writeCheatFile();
    /// Runs a handler; its error is shown in a box, as the default handler does.
    bool guarded(const std::function<void()> &f);
    void syncGrid(QTableView *grid, DbDataset *ds);
    /// The tables a commit closed come back at the rows they showed.
    void reopenTables();
    void rememberRows();
    bool postPending(DbDataset *ds, const QString &what);

    DatasetModel *m_ptrModel = nullptr;
    DatasetModel *m_hostModel = nullptr;
    bool m_closing = false;
    bool m_reopenQueued = false;
    bool m_placed = false;
    bool m_activeWhenBlocked = false;
    /// wwwY's limit by the work area; a stored value above it shows until the field is changed.
    int m_columnLimit = 20;
    bool m_columnLimitPending = false;
    QVariant m_ptrId, m_hostId;
    int m_antiCheatRow = -1;
};

/// The last settings window opened (cleared when it is freed).
extern TdlgSettings *dlgSettings;
