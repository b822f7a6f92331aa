#pragma once

#include "main/core/settings.h"

#include <QColor>
#include <QPalette>
#include <QWidget>
#include <functional>

class ActionUpdater;
class DbDataset;
class QAction;
class QCheckBox;
class QLabel;
class QSpinBox;
class QTableView;

/**
 * @short What the settings window's pages share: their colours, the error box of a handler, the
 * actions they give the window and the grids that follow a dataset's row.
 */
class TSettingsPage : public QWidget
{
    Q_OBJECT
public:
    /// sheetName: the page's object name. The page's actions run through updater.
    TSettingsPage(const char *sheetName, ActionUpdater &updater);

    /// Takes the values the page shows from the settings file and the data module, when the
    /// window is created.
    void loadPage();
    /// The page's actions the window lists (their shortcuts reach the whole window).
    QList<QAction *> windowActions;

    static const QColor Cream, Navy, Purple, Grey, ButtonFace;
    static void setColor(QWidget *w, QPalette::ColorRole role, const QColor &c);
    /// The italic navy note beside a page's controls.
    static QLabel *noteLabel(const QString &text, QWidget *parent);

    /// A spin box with the range and first value of its setting's entry.
    static QSpinBox *spin(const char *name, QWidget *parent, const settings::IntSetting &setting);
    /// Controls kept in the settings file through their entry: each shows the file's value
    /// (brought into range) when the page loads, and a change goes into the file the window
    /// writes on closing. A setting that nothing else holds needs its entry and one of these.
    QSpinBox *fileSpin(const char *name, QWidget *parent, const settings::IntSetting &setting);
    QCheckBox *fileCheck(const char *name, const QString &caption, QWidget *parent,
                         const settings::FlagSetting &setting);

protected:
    /// The page's own values from the data module; by default none.
    virtual void load() {}
    /// Runs a handler; its error is shown in a box of the window, as the default handler does.
    bool guarded(const std::function<void()> &f);
    /// A new action of the page, listed in windowActions.
    QAction *action(const char *name, const QString &caption, const QString &hint, int image);
    /// The action runs execute through guarded(); update (may be empty) enables it.
    void bind(QAction *a, const std::function<void()> &execute, const std::function<void()> &update = {});
    /// The grid's current row is the dataset's, both ways.
    void syncGrid(QTableView *grid, DbDataset *ds);

    ActionUpdater &m_updater;

private:
    QList<std::function<void()>> m_fileLoads;
    bool m_loading = false;
};
