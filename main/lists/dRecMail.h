#pragma once

#include "main/core/maillists.h"

#include <QDialog>

class ActionUpdater;
class DatasetModel;
class DbQuery;
class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTableView;
class QToolBar;

/**
 * @short The stored mails of one PTR program, oldest first, with deletion and a recheck of their
 * links. Modal; its caller frees it.
 *
 * The program's ID, NAME and link base are read once at creation: an import the main window's
 * tick starts meanwhile reopens the shared program query on other programs and commits, and the
 * window's commands must still act on its own program.
 */
class TdlgReceivedMailPTR : public QDialog
{
    Q_OBJECT
public:
    static TdlgReceivedMailPTR *CreateForPTR(int PtrId);
    ~TdlgReceivedMailPTR() override;

    // Handlers
    void DBGrid2DblClick();
    void DelUpdate();
    void DelExecute();
    void DelAllExecute();
    void RecheckExecute();
    void PTRMailsAfterScroll();
    void MessageExecute();

    const maillists::PtrInfo &Ptr() const { return m_ptr; }

    // Components
    DbQuery *PTRMails;
    DatasetModel *dsReceivedMail;
    QTableView *DBGrid2;
    QToolBar *ToolBar2;
    QStatusBar *StatusBar1;
    QLabel *Panels[2];
    QMenu *PopupMenu1;
    QAction *Recheck, *Del, *DelAll, *Message;
    ActionUpdater *ActionList1Updater;

    static constexpr int ClientWidth = 514;
    static constexpr int ClientHeight = 452;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TdlgReceivedMailPTR();
    void openMails();
    maillists::PtrInfo m_ptr;
};
