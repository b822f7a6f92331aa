#pragma once

#include "main/settings/settingspage.h"

#include <QStringList>

class QListWidget;
class QMenu;
class QPlainTextEdit;
class QToolBar;

/// Cheat links: the identifiers that mark a paid mail's link as a possible cheat, kept in their
/// file under the program folder.
class TCheatLinksPage : public TSettingsPage
{
    Q_OBJECT
public:
    explicit TCheatLinksPage(ActionUpdater &updater);

    /// The cheat identifiers in the list's order.
    QStringList cheatLines() const;

    void ListBox1DblClick();
    void CheatEditUpdate();
    void CheatAddExecute();
    void CheatEditExecute();
    void CheatDelExecute();

    QListWidget *ListBox1;
    QToolBar *ToolBar5;
    QMenu *PopupMenu2;
    QAction *CheatAdd, *CheatDel, *CheatEdit;

protected:
    /// The identifiers of the file.
    void load() override;

private:
    void writeCheatFile();
};

/// Anti-Cheat: the disregard texts, a navigator and the memo of the current one.
class TAntiCheatPage : public TSettingsPage
{
    Q_OBJECT
public:
    explicit TAntiCheatPage(ActionUpdater &updater);

    QToolBar *ToolBar6;
    QList<QAction *> DBNavigator1; ///< first, prior, next, last, insert, delete, edit, post, cancel, refresh
    QPlainTextEdit *DBMemo2;
};
