#pragma once

#include "platform/db/dataset.h"

#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QValidator>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QWidget;

/// Turns every letter that reaches the edit, typed or pasted, into lower case.
class LowerCaseValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

/**
 * @short Binds widgets to the current row of a data source, as the forms' data-aware controls
 * do: each shows its column and, while the member changes it, writes it into the row (putting
 * the dataset into edit state when it browses). The widgets follow the dataset as it opens,
 * closes, moves, posts or cancels.
 *
 * Edits and memos write an emptied text as NULL; check boxes are checked for 'Y' and write 'Y'
 * or 'N'. A number column shows its value in full and takes the typed text as a number.
 */
class DbRowBinder : public QObject
{
    Q_OBJECT
public:
    DbRowBinder(const DbDataSource &source, QObject *parent = nullptr);

    DbDataset *dataset() const { return m_ds; }

    void bindEdit(QLineEdit *edit, const QString &field);
    /// An edit that turns every letter into lower case (typed or pasted), so the column is
    /// stored lower-cased.
    void bindLowerCaseEdit(QLineEdit *edit, const QString &field);
    void bindMemo(QPlainTextEdit *memo, const QString &field);
    void bindLabel(QLabel *label, const QString &field);
    void bindCheck(QCheckBox *check, const QString &field);

    /// Writes every check box into the row: a flag that is NULL, shown unchecked, becomes 'N'.
    /// Call before the row is posted.
    void writeFlags();
    /// Shows the row's values in every bound widget.
    void load();

    /// The text a value shows in an edit or label.
    static QString displayText(const QVariant &v);

private:
    enum Kind { Edit, Memo, Label, Check };
    struct Binding
    {
        QWidget *widget;
        QString field;
        Kind kind;
    };
    void bind(QWidget *w, const QString &field, Kind kind);
    void write(const Binding &b);
    QVariant valueOf(const Binding &b) const;
    bool editable() const;

    DbDataset *m_ds;
    QList<Binding> m_bindings;
    bool m_loading = false;
    bool m_writing = false;
};
