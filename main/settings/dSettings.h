#pragma once

#include "main/core/programpaths.h"

#include "main/settings/accountspage.h"
#include "main/settings/cheatpages.h"
#include "main/settings/generalpages.h"
#include "main/settings/linkpages.h"
#include "main/settings/programspage.h"

#include <QVariant>
#include <QWidget>
#include <functional>

class ActionUpdater;
class PageControl;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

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
    /// The pages in the order of the tree's nodes.
    enum class Page { General, Clicking, CheatLinks, AntiCheat, Programs, Accounts, Payment, Search };
    Q_ENUM(Page)

    /// The window at that page; callers call show().
    static TdlgSettings *CreateAtPage(Page page);
    ~TdlgSettings() override;

    /// When set, "ViewMail" calls it in place of opening the program's mail list modally.
    static inline std::function<void(QWidget *owner, int ptrId)> ViewMailHook;
    /// Where the account passwords' key lives (the run's one value); empty: the default file.
    static inline QString &AccountKeyFile = ProgramPaths::current().accountKeyFile;
    /// The folder of Data/ and Earnings/: the program folder of the run.
    static QString programFolder();
    static void setProgramFolder(const QString &folder);
    /// Opens an address or file with the desktop; a test may take them instead.
    static inline std::function<void(const QUrl &)> OpenUrl;
    static void openWithDesktop(const QUrl &url);
    static inline const QString CheatFileName = QStringLiteral("Data/Cheat.txt");
    /// The addresses of the payment and search pages' link labels, by label name.
    static QString linkAddress(const QString &labelName) { return TLinkPage::linkAddress(labelName); }

    static constexpr int DesignWidth = 540;
    static constexpr int TreeWidth = 177;
    static constexpr int DesignHeight = 303;

    // Handlers
    void FormCreate();
    void FormShow();
    /// True when the window may close: pending typing is posted, or dropped with the member's yes.
    bool FormCloseQuery();
    void TreeView1Change(QTreeWidgetItem *Node);
    /// Shows the page and selects its node in the tree.
    void showPage(Page page);

    // Components
    QTreeWidget *TreeView1;
    QSplitter *Splitter1;
    PageControl *PageControl1;
    TGeneralPage *General;
    TClickingPage *Clicking;
    TCheatLinksPage *CheatLinks;
    TAntiCheatPage *AntiCheat;
    TProgramsPage *Programs;
    TAccountsPage *Accounts;
    TLinkPage *Payment, *Search;
    ActionUpdater *ActionList1Updater;

    TSettingsPage *page(Page page) const;
    /// The page the window shows.
    Page currentPage() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    TdlgSettings();
    /// The page's keys: the account and program commands' shortcuts only on their own pages.
    void applyPageShortcuts(Page page);
    /// Runs a handler; its error is shown in a box, as the default handler does.
    bool guarded(const std::function<void()> &f);
    /// The tables a commit closed come back at the rows they showed.
    void reopenTables();
    void rememberRows();
    bool postPending(DbDataset *ds, const QString &what);

    QList<TSettingsPage *> m_pages; ///< by Page
    bool m_closing = false;
    bool m_reopenQueued = false;
    bool m_placed = false;
    bool m_activeWhenBlocked = false;
    QVariant m_ptrId, m_hostId;
    int m_antiCheatRow = -1;
};

/// The last settings window opened (cleared when it is freed).
extern TdlgSettings *dlgSettings;
