#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QList>
#include <QString>

class ActionUpdater;
class MailHtmlView;
class PageControl;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;

/// The links of the shown mail with their states, sorted by URL; duplicates are rows of their own.
class MailLinksModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    struct Row
    {
        QString url;
        QChar state; ///< the link state letter, '-' when the link is in no CLICKS row
    };
    using QAbstractTableModel::QAbstractTableModel;

    /// Replaces the rows, sorted by URL (equal URLs keep their order).
    void setRows(QList<Row> rows);
    const QList<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<Row> m_rows;
};

/// The mail view: one stored mail's body, header, links, cheat test and a reply form.
/// Modeless, freed when it closes. Made with the plain constructor it is a bare view that loads
/// no mail: its caller fills Memo1 and shows it.
class TdlgMemo : public QDialog
{
    Q_OBJECT
public:
    /// A view of the RECEIVED_MAIL row MailID; callers call show().
    /// A view opened from a modal list takes the list as its parent, so the list does not block it.
    static TdlgMemo *CreateForMail(int MailID, QWidget *parent = nullptr);
    TdlgMemo();

    /// The folder of Data/, Outbox/: the main window's program folder unless one was set.
    static QString programFolder();
    static void setProgramFolder(const QString &folder);

    /// The cheat test on Memo3's current text; true when an identifier was found.
    bool CheatTest();
    /// Lists the links of Body in URLS and runs "check again".
    void ExtractLinks(const QString &Body, const QString &LinkBase);

    // Handlers
    void DBGrid1DblClick();
    void DeleteMailExecute();
    void ClickLinkUpdate();
    void ClickLinkExecute();
    void AddAntiCheatUpdate();
    void AddAntiCheatExecute();
    void Button2Click(); ///< "check again"
    void Button3Click(); ///< "Send"

    PageControl *PageControl1;
    PageControl *PageControl2;
    QWidget *TabSheet1, *TabSheet2, *TabSheet3, *TabSheet4, *TabSheet5, *TabSheet6, *TabSheet7;
    MailHtmlView *WebBrowser1;
    QPlainTextEdit *Memo1; ///< the text body; a bare view's caller fills it
    QPlainTextEdit *Memo2; ///< the header
    QPlainTextEdit *Memo3; ///< the cheat test's working copy
    QPlainTextEdit *Memo4; ///< the reply text
    QTableView *DBGrid1;
    MailLinksModel *URLS;
    QLabel *Label1;
    QGroupBox *GroupBox1;
    QPushButton *Button1, *Button2, *Button3;
    QLineEdit *EdTo, *EdSubject;
    QAction *DeleteMail, *ClickLink, *AddAntiCheat;
    QMenu *PopupMenu1;

    /// Memo4's lines as the box shows them, a wrapped line as lines of its own.
    QStringList shownReplyLines() const;

protected:
    /// Escape does not close the view: it would take a reply being typed with it.
    void keyPressEvent(QKeyEvent *e) override;
    int MailID = 0;

private:
    void FormCreate();
    ActionUpdater *ActionList1Updater;
};
