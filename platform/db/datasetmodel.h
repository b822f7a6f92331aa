#pragma once

#include "dataset.h"

#include <QAbstractTableModel>
#include <QHash>

/**
 * @short Item model over a dataset for the grids: one row per dataset row, the chosen columns
 * (all visible ones by default), optional titles. Editing a cell edits and posts the row.
 */
class DatasetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DatasetModel(DbDataset *dataset, QObject *parent = nullptr);

    DbDataset *dataset() const { return m_ds; }
    /// Field names to show, in order; empty shows every visible field.
    void setColumns(const QStringList &fieldNames);
    void setTitle(const QString &fieldName, const QString &title);
    QString fieldName(int column) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

private:
    int datasetColumn(int column) const;
    DbDataset *m_ds;
    QStringList m_columns;
    QHash<QString, QString> m_titles;
};
