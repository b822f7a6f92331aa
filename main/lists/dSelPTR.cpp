/*
 * A small tool dialog that lists PTR programs by name in a pick-only combo box, so the caller can
 * read the chosen program's ID. FormCreate fills the combo and m_objects in the same order, so a
 * combo index is also an index into m_objects. OK is enabled only while an entry is selected;
 * BitBtn1 triggers OK and copies its enabled state. dlgSelectPTR points at the newest chooser and
 * is cleared only when that same chooser is destroyed.
 */
#include "main/lists/dSelPTR.h"

#include "main/core/ptrcommands.h"
#include "platform/gui/actionupdate.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>

TdlgSelectPTR *dlgSelectPTR = nullptr;

TdlgSelectPTR::TdlgSelectPTR(QWidget *owner) : QDialog(owner)
{
    dlgSelectPTR = this;
    // The check keeps a newer chooser's pointer in place when an older chooser is destroyed later.
    connect(this, &QObject::destroyed, [this] {
        if (dlgSelectPTR == this)
            dlgSelectPTR = nullptr;
    });
    setObjectName(QStringLiteral("dlgSelectPTR"));
    setWindowTitle(QStringLiteral("Select PTR program"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false); // pick only
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 4, 6, 4);
    row->addWidget(ComboBox1, 1);
    row->addWidget(BitBtn1);
    row->addWidget(BitBtn2);
    // The window is fixed in size, never smaller than the layout's size hint.
    setFixedSize(qMax(ClientWidth, sizeHint().width()), qMax(ClientHeight, sizeHint().height()));

    OK = new QAction(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    connect(BitBtn1, &QPushButton::clicked, OK, &QAction::trigger);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // QAction::changed fires on enable changes too, so the button always matches OK.
    connect(OK, &QAction::changed, BitBtn1, [this] { BitBtn1->setEnabled(OK->isEnabled()); });
    // Picking an entry re-runs the enable rule at once, without waiting for the updater.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TdlgSelectPTR::OKUpdate);
    ActionList1Updater = new ActionUpdater(this);
    ActionList1Updater->bind(OK, [this] { OKExecute(); }, [this] { OKUpdate(); });

    FormCreate();
    OKUpdate();
}

void TdlgSelectPTR::FormCreate()
{
    for (const ptrcommands::PtrChoice &c : ptrcommands::ptrChoices(*dm)) {
        // One TInteger per combo entry, pushed in the same order, which keeps the two lists
        // aligned.
        m_objects.push_back(std::make_unique<TInteger>(c.id, 0, false));
        ComboBox1->addItem(c.name);
    }
    // Index -1 leaves OK disabled until the user picks an entry.
    ComboBox1->setCurrentIndex(-1); // nothing chosen yet
}

void TdlgSelectPTR::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (QScreen *s = screen())
        move(s->geometry().center() - rect().center());
}

void TdlgSelectPTR::OKUpdate() { OK->setEnabled(ComboBox1->currentIndex() >= 0); }

void TdlgSelectPTR::OKExecute() { accept(); }

TInteger *TdlgSelectPTR::Objects(int index) const
{
    // Any index outside the list gives nullptr; this includes -1 when nothing is selected.
    return index >= 0 && index < int(m_objects.size()) ? m_objects[size_t(index)].get() : nullptr;
}

TInteger *TdlgSelectPTR::Selected() const { return Objects(ComboBox1->currentIndex()); }
