#pragma once

#include "main/settings/settingspage.h"

class DatasetModel;
class QTableView;
class QToolBar;

/// E-mail accounts: the accounts checked for paid mails, each edited in the account form.
class TAccountsPage : public TSettingsPage
{
    Q_OBJECT
public:
    explicit TAccountsPage(ActionUpdater &updater);

    void HostAddUpdate();
    void HostAddExecute();
    void HostEditUpdate();
    void HostEditExecute();
    void HostDelExecute();
    void DBGrid3DblClick();

    QToolBar *ToolBar3;
    QTableView *DBGrid3;
    QAction *HostAdd, *HostDel, *HostEdit;

private:
    DatasetModel *m_hostModel = nullptr;
};
