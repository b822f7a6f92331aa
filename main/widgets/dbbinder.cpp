/*
 * Ties editor widgets to the fields of a dataset's current row in both directions. Each bind call
 * records a widget, a field and a kind, then loads at once; load runs again on each dataset signal
 * for open, close, reset, current row, row change and state, and copies the values into all
 * widgets under m_loading, so the widgets' own change signals write nothing back. A member's edit
 * calls write, which puts the row into edit when it is not yet in edit or insert state. This
 * happens under m_writing, so the loads set off by that edit leave the text just typed alone;
 * write then converts the text and stores it. Check boxes stand for 'Y' and 'N' text.
 */
#include "main/widgets/dbbinder.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScopeGuard>

QValidator::State LowerCaseValidator::validate(QString &input, int &) const
{
    // Every input is lowered in place and always accepted, so typing is never refused.
    input = input.toLower();
    return Acceptable;
}

DbRowBinder::DbRowBinder(const DbDataSource &source, QObject *parent) : QObject(parent), m_ds(source.dataset)
{
    Q_ASSERT(m_ds);
    for (auto sig : {&DbDataset::opened, &DbDataset::closed, &DbDataset::rowsReset})
        connect(m_ds, sig, this, &DbRowBinder::load);
    connect(m_ds, &DbDataset::currentChanged, this, &DbRowBinder::load);
    connect(m_ds, &DbDataset::rowChanged, this, &DbRowBinder::load);
    connect(m_ds, &DbDataset::stateChanged, this, &DbRowBinder::load);
}

void DbRowBinder::bindEdit(QLineEdit *edit, const QString &field)
{
    bind(edit, field, Edit);
    // textEdited fires only on the member's own typing and not on setText, so a load writes
    // nothing; a widget bound twice writes once for each of its bindings.
    connect(edit, &QLineEdit::textEdited, this, [this, edit] {
        for (const Binding &b : std::as_const(m_bindings))
            if (b.widget == edit)
                write(b);
    });
}

void DbRowBinder::bindLowerCaseEdit(QLineEdit *edit, const QString &field)
{
    edit->setValidator(new LowerCaseValidator(edit));
    bindEdit(edit, field);
}

void DbRowBinder::bindMemo(QPlainTextEdit *memo, const QString &field)
{
    bind(memo, field, Memo);
    // textChanged also fires on setPlainText during a load, hence the m_loading check that
    // textEdited does not need.
    connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] {
        if (m_loading)
            return;
        for (const Binding &b : std::as_const(m_bindings))
            if (b.widget == memo)
                write(b);
    });
}

void DbRowBinder::bindLabel(QLabel *label, const QString &field) { bind(label, field, Label); }

void DbRowBinder::bindCheck(QCheckBox *check, const QString &field)
{
    bind(check, field, Check);
    // A click only: the load's setChecked writes nothing.
    connect(check, &QCheckBox::clicked, this, [this, check] {
        for (const Binding &b : std::as_const(m_bindings))
            if (b.widget == check)
                write(b);
    });
}

void DbRowBinder::bind(QWidget *w, const QString &field, Kind kind)
{
    m_bindings.append({w, field, kind});
    load();
}

bool DbRowBinder::editable() const
{
    return m_ds->state() == DbDataset::Edit || m_ds->state() == DbDataset::Insert;
}

QVariant DbRowBinder::valueOf(const Binding &b) const
{
    // An inactive dataset or an unknown field gives a null value, shown as empty text or an
    // unchecked box.
    if (!m_ds->isActive() || m_ds->fieldIndex(b.field) < 0)
        return QVariant();
    // In browse state with no current record the value is also null; in edit or insert state the
    // row's value is read even then.
    if (!editable() && m_ds->recNo() < 0)
        return QVariant();
    return m_ds->value(b.field);
}

QString DbRowBinder::displayText(const QVariant &v)
{
    if (v.isNull())
        return QString();
    // Doubles show up to 15 significant digits, so 0.1 shows as "0.1" and 1e20 as "1e+20".
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

void DbRowBinder::load()
{
    // While write starts an edit, the stored values must not replace what the member is typing.
    if (m_writing)
        return;
    m_loading = true;
    for (const Binding &b : std::as_const(m_bindings)) {
        const QVariant v = valueOf(b);
        switch (b.kind) {
        case Edit: {
            auto *e = static_cast<QLineEdit *>(b.widget);
            const QString t = displayText(v);
            if (e->text() != t)
                e->setText(t);
            break;
        }
        case Memo: {
            auto *m = static_cast<QPlainTextEdit *>(b.widget);
            const QString t = displayText(v);
            if (m->toPlainText() != t)
                m->setPlainText(t);
            break;
        }
        case Label:
            static_cast<QLabel *>(b.widget)->setText(displayText(v));
            break;
        case Check:
            // Only "Y", after trimming, checks the box; null, "N" or any other text leaves it
            // unchecked.
            static_cast<QCheckBox *>(b.widget)->setChecked(v.toString().trimmed() == QLatin1String("Y"));
            break;
        }
    }
    m_loading = false;
}

void DbRowBinder::write(const Binding &b)
{
    if (m_loading || !m_ds->isActive())
        return;
    if (!editable()) {
        // With no current record there is no row to edit, and nothing is written.
        if (m_ds->recNo() < 0)
            return;
        // The edit starts with the stored values: shown now, they would undo the key just typed.
        m_writing = true;
        const auto resume = qScopeGuard([this] { m_writing = false; });
        m_ds->edit();
    }
    const int column = m_ds->fieldIndex(b.field);
    if (column < 0)
        return;
    QVariant v;
    switch (b.kind) {
    case Edit:
    case Memo: {
        const QString t = b.kind == Edit ? static_cast<QLineEdit *>(b.widget)->text()
                                         : static_cast<QPlainTextEdit *>(b.widget)->toPlainText();
        // Empty text leaves v null, so the field is set to NULL rather than to an empty string.
        if (t.isEmpty())
            break; // NULL
        const int type = m_ds->columns().value(column).sqlType;
        bool ok = false;
        // SQL_DOUBLE, SQL_FLOAT, SQL_LONG, SQL_SHORT, SQL_INT64: a number column takes a number;
        // a text that is none goes as typed, and the database says what is wrong with it.
        const bool numeric = type == 480 || type == 482 || type == 496 || type == 500 || type == 580;
        // In a number column " 12.5 " is stored as the double 12.5, while "12,5" fails the
        // C-locale parse and goes as text.
        const double n = numeric ? t.trimmed().toDouble(&ok) : 0.0;
        v = numeric && ok ? QVariant(n) : QVariant(t);
        break;
    }
    case Check:
        v = static_cast<QCheckBox *>(b.widget)->isChecked() ? QStringLiteral("Y") : QStringLiteral("N");
        break;
    case Label:
        // Labels only show a value and never write one.
        return;
    }
    m_ds->setValue(b.field, v);
}

// Writes every check box's current state, so a box never clicked, such as one on a new row whose
// field is null, still stores 'N'; this does nothing unless the row is in edit or insert state.
void DbRowBinder::writeFlags()
{
    if (!editable())
        return;
    for (const Binding &b : std::as_const(m_bindings))
        if (b.kind == Check)
            write(b);
}
