#pragma once

#include <QStyledItemDelegate>

#include <functional>

class DatasetModel;
class DbDataset;
class QTableView;

namespace listgrid {

/// A read-only grid with whole-row selection; call show() for the model it shows.
void setup(QTableView *grid);
/// Shows model in the grid; the grid's current row is then the dataset's current row, both ways,
/// as a data-aware grid's is. A grid may switch between models.
void show(QTableView *grid, DatasetModel *model);

/// Runs f; a failure is shown in an error box with the database's message and the window stays.
/// False after a failure.
bool guarded(QWidget *owner, const std::function<void()> &f);

} // namespace listgrid

/// Shows a date and time column with a display format of its own; other values as they are.
class DateTimeFormatDelegate : public QStyledItemDelegate
{
public:
    DateTimeFormatDelegate(const QString &format, QObject *parent) : QStyledItemDelegate(parent), m_format(format) {}
    QString displayText(const QVariant &value, const QLocale &locale) const override;

private:
    QString m_format;
};
