/*
 * Sets up table views as read-only row grids over a dataset model and keeps the grid's current row
 * and the dataset's record number in step through signal connections in both directions. setup()
 * is called once per grid and show() each time a model is shown. guarded() turns any exception
 * from a callback into an error box, and the delegate gives date-time values their own display
 * format.
 */
#include "main/widgets/listgrid.h"

#include "platform/db/datasetmodel.h"
#include "platform/errortext.h"
#include "platform/gui/dialogs.h"

#include <QAbstractItemView>
#include <QDateTime>
#include <QHeaderView>
#include <QTableView>

namespace listgrid {

void setup(QTableView *grid)
{
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->verticalHeader()->hide();
}

void show(QTableView *grid, DatasetModel *model)
{
    // Showing the same model again returns early, so its connections are not made twice.
    if (grid->model() == model)
        return;
    QItemSelectionModel *old = grid->selectionModel();
    grid->setModel(model);
    // setModel gives the view a new selection model; the old one is no longer used and is deleted
    // later.
    if (old)
        old->deleteLater();
    DbDataset *ds = model->dataset();
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, grid,
                     [ds](const QModelIndex &current) {
                         // The check skips setRecNo when the dataset is already on that row, so no
                         // needless post or currentChanged follows.
                         if (current.isValid() && ds->recNo() != current.row())
                             ds->setRecNo(current.row());
                     });
    // The dynamic property makes the dataset-to-grid link once per model, however often a grid
    // switches back to it; follow() acts only while this grid shows this model.
    if (!model->property("listgridFollowed").toBool()) {
        model->setProperty("listgridFollowed", true);
        auto follow = [grid, model, ds] {
            const int row = ds->recNo();
            if (grid->model() == model && row >= 0 && grid->currentIndex().row() != row)
                grid->setCurrentIndex(model->index(row, 0));
        };
        QObject::connect(ds, &DbDataset::currentChanged, grid, follow);
        QObject::connect(model, &QAbstractItemModel::modelReset, grid, follow);
    }
    // A negative record number (closed or empty dataset) leaves the grid without a current row.
    if (ds->recNo() >= 0)
        grid->setCurrentIndex(model->index(ds->recNo(), 0));
}

bool guarded(QWidget *owner, const std::function<void()> &f)
{
    try {
        f();
        return true;
    } catch (...) {
        dialogs::messageBox(QMessageBox::Critical, QString(), errorText(std::current_exception()), QMessageBox::Ok, owner);
        return false;
    }
}

} // namespace listgrid

QString DateTimeFormatDelegate::displayText(const QVariant &value, const QLocale &locale) const
{
    // Only QDateTime values use m_format; dates, strings and NULLs fall through to the base
    // formatting.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(m_format);
    return QStyledItemDelegate::displayText(value, locale);
}
