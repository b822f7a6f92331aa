#pragma once

#include <QDialog>
#include <functional>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QToolBar;
class QToolButton;
class ActionUpdater;
class DatasetModel;
class DbRowBinder;

/**
 * @short The PTR editor: one PTR program, the current row of the data module's PTRS, and that
 * program's sender addresses.
 *
 * The caller puts PTRS into insert or edit state first. OK posts the row while the editor is
 * open: when the database refuses it (a name or site another program has, a missing value) its
 * message is shown and the editor stays open for a fix or Cancel. After OK the row is posted;
 * after Cancel the caller cancels it. The address buttons write to the database at once.
 */
class TdlgPtr : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgPtr(QWidget *owner = nullptr);

    void FormCreate();
    void FormCloseQuery();
    void OKUpdate();
    void OKExecute();
    void DBEdit12DblClick();
    void emailAddExecute();
    void emailEditExecute();
    void emailDelExecute();

    QLineEdit *DBEdit1, *DBEdit4, *DBEdit8, *DBEdit12, *DBEdit9, *DBEdit14, *DBEdit3, *DBEdit2, *DBEdit10,
        *DBEdit11, *DBEdit13;
    QCheckBox *DBCheckBox5, *DBCheckBox1, *DBCheckBox3, *DBCheckBox4, *DBCheckBox6, *DBCheckBox7, *DBCheckBox8,
        *DBCheckBox9, *DBCheckBox2;
    QPlainTextEdit *DBMemo1;
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3;
    QTableView *DBGrid1;
    QToolBar *ToolBar1;
    QToolButton *ToolButton1, *ToolButton2, *ToolButton3;
    QPushButton *BitBtn1, *BitBtn2;
    QAction *OK;
    DbRowBinder *Binder;
    ActionUpdater *ActionList1Updater;

    static constexpr int ClientWidth = 566;
    static constexpr int ClientHeight = 453;

    void done(int r) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void reopenEmails();
    int currentPtrId() const;
    /// Runs a database step; its error is shown in a box, as the default handler does.
    bool guarded(const std::function<void()> &f);
    DatasetModel *m_emailModel;
};

/// The editor's dialog of the last editor made (cleared when it is freed).
extern TdlgPtr *dlgPtr;
