/*
 * Gives the settings pages their shared parts: colours and a palette helper, spin boxes and check
 * boxes kept in the settings file, actions bound through ActionUpdater with error boxes, and grids
 * that follow a dataset's current row. fileSpin and fileCheck each queue a loader in m_fileLoads
 * and connect a change signal that writes the value back. loadPage then runs the loaders with
 * m_loading set, so the values they load are not written back as changes, and calls the page's own
 * load() afterwards. loadPage is therefore only useful after the controls exist.
 */
#include "main/settings/settingspage.h"

#include "main/core/data.h"
#include "main/widgets/imagelist.h"
#include "main/widgets/listgrid.h"
#include "platform/db/dataset.h"
#include "platform/gui/actionupdate.h"

#include <QAction>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

const QColor TSettingsPage::Cream{255, 251, 240};
const QColor TSettingsPage::Navy{0, 0, 128};
const QColor TSettingsPage::Purple{128, 0, 128};
const QColor TSettingsPage::Grey{128, 128, 128};
const QColor TSettingsPage::ButtonFace{240, 240, 240};

TSettingsPage::TSettingsPage(const char *sheetName, ActionUpdater &updater) : m_updater(updater)
{
    setObjectName(QString::fromLatin1(sheetName));
}

// Qt paints a widget's Window or Base role only when autoFillBackground is set, so setting either
// role also turns it on.
void TSettingsPage::setColor(QWidget *w, QPalette::ColorRole role, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(role, c);
    w->setPalette(p);
    if (role == QPalette::Window || role == QPalette::Base)
        w->setAutoFillBackground(true);
}

QLabel *TSettingsPage::noteLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    setColor(l, QPalette::WindowText, Navy);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    return l;
}

// load() runs after m_loading is cleared, so changes it makes to file-backed controls are written
// to the file.
void TSettingsPage::loadPage()
{
    m_loading = true;
    for (const std::function<void()> &f : std::as_const(m_fileLoads))
        f();
    m_loading = false;
    load();
}

QSpinBox *TSettingsPage::spin(const char *name, QWidget *parent, const settings::IntSetting &setting)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(setting.Min, setting.Max);
    // QSpinBox keeps the value inside the range just set.
    s->setValue(setting.Default);
    return s;
}

QSpinBox *TSettingsPage::fileSpin(const char *name, QWidget *parent, const settings::IntSetting &setting)
{
    QSpinBox *s = spin(name, parent, setting);
    // The loader and the writer hold the setting by reference, so the entry must outlive the
    // control; both do nothing while dm->SettingsFile is null.
    m_fileLoads << [s, &setting] {
        if (dm->SettingsFile)
            s->setValue(setting.read(*dm->SettingsFile));
    };
    // Loading is no change: a value brought into range stays in the file as it stands.
    connect(s, &QSpinBox::valueChanged, this, [this, &setting](int v) {
        if (!m_loading && dm->SettingsFile)
            setting.write(*dm->SettingsFile, v);
    });
    return s;
}

QCheckBox *TSettingsPage::fileCheck(const char *name, const QString &caption, QWidget *parent,
                                    const settings::FlagSetting &setting)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setChecked(setting.Default);
    // Same pattern as fileSpin: load on loadPage, write on toggle except while loading.
    m_fileLoads << [c, &setting] {
        if (dm->SettingsFile)
            c->setChecked(setting.read(*dm->SettingsFile));
    };
    connect(c, &QCheckBox::toggled, this, [this, &setting](bool v) {
        if (!m_loading && dm->SettingsFile)
            setting.write(*dm->SettingsFile, v);
    });
    return c;
}

// Returns whether the handler ran without error; syncGrid uses that to decide whether the row move
// took effect.
bool TSettingsPage::guarded(const std::function<void()> &f) { return listgrid::guarded(window(), f); }

QAction *TSettingsPage::action(const char *name, const QString &caption, const QString &hint, int image)
{
    auto *a = new QAction(caption, this);
    a->setObjectName(QString::fromLatin1(name));
    if (!hint.isEmpty())
        a->setToolTip(hint);
    // A negative image index leaves the action without an icon.
    if (image >= 0)
        a->setIcon(ImageList1::icon(image));
    windowActions << a;
    return a;
}

void TSettingsPage::bind(QAction *a, const std::function<void()> &execute, const std::function<void()> &update)
{
    // execute is copied into the lambda, so the caller's function object need not outlive the
    // action.
    m_updater.bind(a, [this, execute] { guarded(execute); }, update);
}

void TSettingsPage::syncGrid(QTableView *grid, DbDataset *ds)
{
    // Moves the grid to the dataset's row only when that row exists in the model and differs, so
    // the update does not loop back.
    auto follow = [grid, ds] {
        if (ds->recNo() >= 0 && ds->recNo() < grid->model()->rowCount() &&
            grid->currentIndex().row() != ds->recNo())
            grid->setCurrentIndex(grid->model()->index(ds->recNo(), 0));
    };
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this, ds, follow](const QModelIndex &current) {
                // A move the dataset has already made, such as the one follow itself causes, is
                // ignored.
                if (!current.isValid() || ds->recNo() == current.row())
                    return;
                // Moving to another row posts what was typed in this one, as a data-aware grid does.
                const bool moved = guarded([ds, current] {
                    if (ds->state() == DbDataset::Edit)
                        ds->post();
                    if (ds->state() == DbDataset::Browse)
                        ds->setRecNo(current.row());
                });
                // If the post failed or left the dataset on its old row, the grid is put back on
                // the dataset's row after the current selection change has finished.
                if (!moved || ds->recNo() != current.row())
                    QTimer::singleShot(0, this, follow);
            });
    // A reset model or a dataset moving on its own also brings the grid to the dataset's row.
    connect(grid->model(), &QAbstractItemModel::modelReset, this, follow);
    connect(ds, &DbDataset::currentChanged, this, follow);
}
