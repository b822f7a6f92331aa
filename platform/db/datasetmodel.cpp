/*
 * Presents a DbDataset as a Qt table model without copying its rows: cells are read through
 * valueAt, and each model column is mapped by field name to a dataset column, from either the
 * chosen list or all of the dataset's field names. The dataset's rowsReset and rowChanged signals
 * turn into a full model reset or a repaint of one row. Edits go through the dataset itself: move
 * to the row, edit, set the field, then post, with cancel on a database error.
 */
#include "datasetmodel.h"

#include "dberror.h"

DatasetModel::DatasetModel(DbDataset *dataset, QObject *parent) : QAbstractTableModel(parent), m_ds(dataset)
{
    // The model holds no row copies of its own, so any change to the set of rows is announced as a
    // complete reset.
    connect(m_ds, &DbDataset::rowsReset, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(m_ds, &DbDataset::rowChanged, this, [this](int row) {
        // Repaints every column of the one changed row, from 0 to columnCount() - 1.
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
}

void DatasetModel::setColumns(const QStringList &fieldNames)
{
    beginResetModel();
    m_columns = fieldNames;
    endResetModel();
}

void DatasetModel::setTitle(const QString &fieldName, const QString &title)
{
    // Titles are keyed in upper case, and headerData upper-cases the name before looking it up, so
    // "name" and "NAME" find the same title.
    m_titles.insert(fieldName.toUpper(), title);
}

QString DatasetModel::fieldName(int column) const
{
    if (!m_columns.isEmpty())
        return m_columns.value(column);
    return m_ds->fieldNames().value(column);
}

int DatasetModel::datasetColumn(int column) const { return m_ds->fieldIndex(fieldName(column)); }

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_ds->recordCount();
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_columns.isEmpty() ? int(m_ds->fieldNames().size()) : int(m_columns.size());
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return m_ds->valueAt(index.row(), datasetColumn(index.column()));
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    const QString name = fieldName(section);
    // Falls back to the field name itself when no title was set.
    return m_titles.value(name.toUpper(), name);
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Cells become editable only when the dataset accepts changes; for a read-only DbQuery no cell
    // is editable.
    if (index.isValid() && m_ds->canModify())
        f |= Qt::ItemIsEditable;
    return f;
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole || !m_ds->canModify())
        return false;
    try {
        // Moving the current row first makes edit() and post() act on the row the user changed.
        m_ds->setRecNo(index.row());
        m_ds->edit();
        m_ds->field(fieldName(index.column())).setValue(value);
        m_ds->post();
    } catch (const DbError &) {
        // A failed post leaves the dataset in edit state, so cancel() is called before the failure
        // is reported back to the view.
        m_ds->cancel();
        return false;
    }
    return true;
}
