/*
 * Builds the PTR program dialog over the current PTRS row, through dsPTR, next to a grid of the
 * program's e-mail addresses from the Emails dataset. One DbRowBinder binds the text fields and
 * flags. OK is an action whose enable state follows four required texts; its execute writes the
 * flags and posts, and the dialog closes only if that succeeded. Adding, editing and deleting
 * addresses go through ptrcommands rather than the grid, and afterwards Emails is closed and
 * reopened so the grid shows the result. Emails is opened when the dialog is built, and done posts
 * or cancels it and closes it, whichever button ends the dialog.
 */
#include "main/settings/dPtr.h"

#include "main/widgets/dbbinder.h"
#include "main/widgets/imagelist.h"
#include "main/core/data.h"
#include "main/core/ptrcommands.h"
#include "main/widgets/listgrid.h"
#include "platform/db/datasetmodel.h"
#include "platform/errortext.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

// Each new dialog sets this pointer, and the destroyed handler clears it only if it still points
// at that dialog.
TdlgPtr *dlgPtr = nullptr;

namespace {
const QString kNewAddress = QStringLiteral("New address");
const QString kEmailPrompt = QStringLiteral("e-mail:");
} // namespace

TdlgPtr::TdlgPtr(QWidget *owner) : QDialog(owner)
{
    dlgPtr = this;
    connect(this, &QObject::destroyed, [this] {
        // The check keeps a newer dialog's pointer intact when an older dialog is destroyed after
        // it.
        if (dlgPtr == this)
            dlgPtr = nullptr;
    });
    setObjectName(QStringLiteral("dlgPtr"));
    setWindowTitle(QStringLiteral("PTR program"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(ClientWidth, ClientHeight);

    auto edit = [this](QLineEdit *&e, const char *name, bool bold = false, bool tabStop = true) {
        e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        if (bold) {
            QFont f = e->font();
            f.setBold(true);
            e->setFont(f);
        }
        // The optional page paths and the patterns after the base are passed over by Tab.
        if (!tabStop)
            e->setFocusPolicy(Qt::ClickFocus);
    };
    auto check = [this](QCheckBox *&c, const char *name, const QString &caption) {
        c = new QCheckBox(caption, this);
        c->setObjectName(QString::fromLatin1(name));
    };
    edit(DBEdit1, "DBEdit1", true);
    edit(DBEdit4, "DBEdit4");
    edit(DBEdit8, "DBEdit8", true);
    edit(DBEdit12, "DBEdit12", false, false);
    edit(DBEdit9, "DBEdit9", false, false);
    edit(DBEdit14, "DBEdit14", false, false);
    edit(DBEdit3, "DBEdit3", false, false);
    edit(DBEdit2, "DBEdit2", true);
    edit(DBEdit10, "DBEdit10", false, false);
    edit(DBEdit11, "DBEdit11", false, false);
    edit(DBEdit13, "DBEdit13", false, false);
    check(DBCheckBox5, "DBCheckBox5", QStringLiteral("dot"));
    check(DBCheckBox1, "DBCheckBox1", QStringLiteral("Cash redemption"));
    check(DBCheckBox3, "DBCheckBox3", QStringLiteral("Read from inbox"));
    check(DBCheckBox4, "DBCheckBox4", QStringLiteral("Regular PTC"));
    check(DBCheckBox6, "DBCheckBox6", QStringLiteral("Points"));
    check(DBCheckBox7, "DBCheckBox7", QStringLiteral("Keep mails "));
    check(DBCheckBox8, "DBCheckBox8", QStringLiteral("No timers"));
    check(DBCheckBox9, "DBCheckBox9", QStringLiteral("Unique links"));
    check(DBCheckBox2, "DBCheckBox2", QStringLiteral("Active"));
    DBMemo1 = new QPlainTextEdit(this);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));

    // The sign-up path: shown by a double click on "Earnings:", without a frame, in blue.
    DBEdit3->setFrame(false);
    QPalette blue = DBEdit3->palette();
    blue.setColor(QPalette::Text, Qt::blue);
    DBEdit3->setPalette(blue);
    // Stays hidden until a double click on the Earnings edit toggles it; the event filter
    // installed on DBEdit12 catches that double click.
    DBEdit3->hide();
    DBEdit12->installEventFilter(this);

    auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };

    GroupBox3 = new QGroupBox(QStringLiteral("e-mail addresses"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    DBGrid1 = new QTableView(GroupBox3);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->horizontalHeader()->hide();
    DBGrid1->verticalHeader()->hide();
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ToolBar1 = new QToolBar(GroupBox3);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    // Each button is added as a widget rather than as an action, so its handler is connected
    // directly to clicked.
    auto tool = [this](QToolButton *&b, const char *name, int image, void (TdlgPtr::*handler)()) {
        b = new QToolButton(ToolBar1);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(ImageList1::icon(image));
        b->setAutoRaise(true);
        ToolBar1->addWidget(b);
        connect(b, &QToolButton::clicked, this, handler);
    };
    tool(ToolButton1, "ToolButton1", 0, &TdlgPtr::emailAddExecute);
    tool(ToolButton2, "ToolButton2", 1, &TdlgPtr::emailEditExecute);
    tool(ToolButton3, "ToolButton3", 2, &TdlgPtr::emailDelExecute);
    ToolButton1->setToolTip(QStringLiteral("Add"));
    ToolButton2->setToolTip(QStringLiteral("Edit"));
    ToolButton3->setToolTip(QStringLiteral("Delete"));
    auto *g3 = new QVBoxLayout(GroupBox3);
    g3->addWidget(ToolBar1);
    g3->addWidget(DBGrid1);

    GroupBox2 = new QGroupBox(QStringLiteral("Home page"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto *g2 = new QGridLayout(GroupBox2);
    g2->addWidget(DBEdit8, 0, 0, 1, 2);
    g2->addWidget(DBCheckBox5, 0, 2);
    g2->addWidget(label(QStringLiteral("Earnings:"), DBEdit12), 1, 0);
    g2->addWidget(DBEdit12, 1, 1, 1, 2);
    g2->addWidget(label(QStringLiteral("Inbox:"), DBEdit9), 2, 0);
    g2->addWidget(DBEdit9, 2, 1, 1, 2);
    g2->addWidget(label(QStringLiteral("PTC:"), DBEdit14), 3, 0);
    g2->addWidget(DBEdit14, 3, 1, 1, 2);
    g2->addWidget(DBEdit3, 4, 1, 1, 2);

    GroupBox1 = new QGroupBox(QStringLiteral("Paid link pattern"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *g1 = new QGridLayout(GroupBox1);
    g1->addWidget(label(QStringLiteral("base:"), DBEdit2), 0, 0);
    g1->addWidget(DBEdit2, 0, 1);
    g1->addWidget(label(QStringLiteral("Paid mail:"), DBEdit10), 1, 0);
    g1->addWidget(DBEdit10, 1, 1);
    g1->addWidget(label(QStringLiteral("Inbox:"), DBEdit11), 2, 0);
    g1->addWidget(DBEdit11, 2, 1);
    g1->addWidget(label(QStringLiteral("PTC:"), DBEdit13), 3, 0);
    g1->addWidget(DBEdit13, 3, 1);

    OK = new QAction(QStringLiteral("OK"), this);
    OK->setObjectName(QStringLiteral("OK"));
    BitBtn1 = new QPushButton(QStringLiteral("OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    // The OK button only triggers the OK action, so the action's enable rule and OKExecute decide
    // everything; the next connection copies the action's enabled state onto the button.
    connect(BitBtn1, &QPushButton::clicked, OK, &QAction::trigger);
    connect(OK, &QAction::changed, BitBtn1, [this] { BitBtn1->setEnabled(OK->isEnabled()); });
    ActionList1Updater = new ActionUpdater(this);
    ActionList1Updater->bind(OK, [this] { OKExecute(); }, [this] { OKUpdate(); });

    auto *left = new QGridLayout;
    left->addWidget(label(QStringLiteral("Name:"), DBEdit1), 0, 0);
    left->addWidget(DBEdit1, 0, 1);
    left->addWidget(label(QStringLiteral("Payout at:"), DBEdit4), 1, 0);
    left->addWidget(DBEdit4, 1, 1);
    left->addWidget(GroupBox2, 2, 0, 1, 2);
    left->addWidget(GroupBox1, 3, 0, 1, 2);

    auto *checks = new QVBoxLayout;
    for (QCheckBox *c : {DBCheckBox1, DBCheckBox3, DBCheckBox4, DBCheckBox6, DBCheckBox7, DBCheckBox8, DBCheckBox9,
                         DBCheckBox2})
        checks->addWidget(c);
    checks->addStretch();
    auto *right = new QGridLayout;
    right->addWidget(GroupBox3, 0, 0, 1, 2);
    right->addWidget(DBMemo1, 1, 0);
    right->addLayout(checks, 1, 1);
    right->setRowStretch(0, 1);
    right->setRowStretch(1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto *top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(right, 1);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);

    Binder = new DbRowBinder(dm->dsPTR, this);
    Binder->bindEdit(DBEdit1, QStringLiteral("NAME"));
    Binder->bindEdit(DBEdit4, QStringLiteral("REDEMPTION"));
    Binder->bindEdit(DBEdit8, QStringLiteral("WWW"));
    Binder->bindCheck(DBCheckBox5, QStringLiteral("DOTWWW"));
    Binder->bindEdit(DBEdit12, QStringLiteral("MEMBER_URL_ADDON"));
    Binder->bindEdit(DBEdit9, QStringLiteral("INBOX_URL"));
    Binder->bindEdit(DBEdit14, QStringLiteral("PTC_URL"));
    Binder->bindEdit(DBEdit3, QStringLiteral("REFERAL_LINK"));
    // The link pattern fields use the lower-case binding, unlike the page path fields above.
    Binder->bindLowerCaseEdit(DBEdit2, QStringLiteral("RUNNER_WWW"));
    Binder->bindLowerCaseEdit(DBEdit10, QStringLiteral("URL_ADDON"));
    Binder->bindLowerCaseEdit(DBEdit11, QStringLiteral("INBOX_PATTERN"));
    Binder->bindLowerCaseEdit(DBEdit13, QStringLiteral("PTC_PATTERN"));
    Binder->bindMemo(DBMemo1, QStringLiteral("DESCRIPTION"));
    Binder->bindCheck(DBCheckBox1, QStringLiteral("CASH"));
    Binder->bindCheck(DBCheckBox3, QStringLiteral("INBOX"));
    Binder->bindCheck(DBCheckBox4, QStringLiteral("PTCS"));
    Binder->bindCheck(DBCheckBox6, QStringLiteral("POINTS"));
    Binder->bindCheck(DBCheckBox7, QStringLiteral("KEEPMAILS"));
    Binder->bindCheck(DBCheckBox8, QStringLiteral("MULTI"));
    Binder->bindCheck(DBCheckBox9, QStringLiteral("UNIQUE"));
    Binder->bindCheck(DBCheckBox2, QStringLiteral("ACT"));

    m_emailModel = new DatasetModel(dm->Emails, this);
    m_emailModel->setColumns({QStringLiteral("EMAIL")});
    DBGrid1->setModel(m_emailModel);
    // The grid's selection is the current address row, as a data-aware grid's is.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [](const QModelIndex &current) {
                // The recNo check skips moving when the dataset is already on that row.
                if (current.isValid() && dm->Emails->recNo() != current.row())
                    dm->Emails->setRecNo(current.row());
            });
    connect(m_emailModel, &QAbstractItemModel::modelReset, this, [this] {
        // A model reset loses the view's current index, so the index is restored from the
        // dataset's record number; a recNo below 0 means there is no row and leaves the grid
        // without a current index.
        if (dm->Emails->recNo() >= 0)
            DBGrid1->setCurrentIndex(m_emailModel->index(dm->Emails->recNo(), 0));
    });

    // OK follows the four required texts at once, not only at the next idle update.
    for (QLineEdit *e : {DBEdit1, DBEdit4, DBEdit8, DBEdit2})
        connect(e, &QLineEdit::textChanged, this, &TdlgPtr::OKUpdate);

    // FormCreate runs only after the model is set, so the grid can follow the dataset once it
    // opens; OKUpdate then sets the first enable state.
    FormCreate();
    OKUpdate();
}

void TdlgPtr::FormCreate()
{
    // This open pairs with the close in FormCloseQuery, so each dialog reads Emails again.
    dm->Emails->open();
    if (dm->Emails->recNo() >= 0)
        DBGrid1->setCurrentIndex(m_emailModel->index(dm->Emails->recNo(), 0));
}

void TdlgPtr::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centres the dialog on the screen it is shown on; when screen() returns null, the position is
    // left unchanged.
    if (QScreen *s = screen())
        move(s->geometry().center() - rect().center());
}

void TdlgPtr::done(int r)
{
    // Runs for OK, Cancel and the close button alike, since all three end in done.
    FormCloseQuery();
    QDialog::done(r);
}

void TdlgPtr::FormCloseQuery()
{
    try {
        // A pending address edit is posted; if the post throws, the edit is cancelled instead, and
        // the dataset is closed in both cases.
        if (dm->Emails->state() == DbDataset::Edit || dm->Emails->state() == DbDataset::Insert)
            dm->Emails->post();
    } catch (...) {
        dm->Emails->cancel();
    }
    dm->Emails->close();
}

void TdlgPtr::OKUpdate()
{
    // Only emptiness counts: a name of blanks is a name.
    OK->setEnabled(!DBEdit1->text().isEmpty() && !DBEdit4->text().isEmpty() && !DBEdit8->text().isEmpty()
                   && !DBEdit2->text().isEmpty());
}

void TdlgPtr::OKExecute()
{
    DbDataset *ptrs = dm->PTRS;
    // The result of guarded decides whether the dialog closes; the flags are written first so that
    // the post includes the checkboxes.
    const bool posted = guarded([ptrs, this] {
        Binder->writeFlags();
        ptrs->post();
    });
    // Refused: the row keeps its state and the member can fix the value or cancel.
    if (posted)
        accept();
}

bool TdlgPtr::guarded(const std::function<void()> &f) { return listgrid::guarded(this, f); }

// Each double click switches the sign-up path between shown and hidden.
void TdlgPtr::DBEdit12DblClick() { DBEdit3->setVisible(DBEdit3->isHidden()); }

bool TdlgPtr::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == DBEdit12 && event->type() == QEvent::MouseButtonDblClick)
        DBEdit12DblClick();
    // The double click is not swallowed: the base filter's answer is returned, so the edit still
    // receives the event.
    return QDialog::eventFilter(watched, event);
}

// The ID of the PTRS row the dialog edits; a null ID converts to 0.
int TdlgPtr::currentPtrId() const { return dm->PTRS->value(QStringLiteral("ID")).toInt(); }

void TdlgPtr::reopenEmails()
{
    // Closing and then opening reads the addresses again, so the grid shows the changes made
    // through ptrcommands.
    dm->Emails->close();
    dm->Emails->open();
}

void TdlgPtr::emailAddExecute()
{
    // The prompt starts with the clipboard text, so a copied address needs only OK.
    QString answer = QApplication::clipboard()->text();
    if (!dialogs::inputQuery(kNewAddress, kEmailPrompt, answer, this))
        return;
    guarded([this, &answer] { ptrcommands::addAddress(*dm, currentPtrId(), answer); });
    // Reopened even when the command threw, so the grid shows what the dataset holds after the
    // attempt.
    reopenEmails();
}

void TdlgPtr::emailEditExecute()
{
    DbDataset *emails = dm->Emails;
    // With no open dataset or no current row, id stays 0 and the current text stays empty.
    const bool has = emails->isActive() && emails->recNo() >= 0;
    const int id = has ? emails->value(QStringLiteral("ID")).toInt() : 0;
    // The prompt shows the stored EMAIL text as returned by mailtext::senderAddress, and the same
    // text goes to editAddress as the old value.
    const QString current = has ? mailtext::senderAddress(emails->value(QStringLiteral("EMAIL")).toString()) : QString();
    QString answer = current;
    if (!dialogs::inputQuery(kNewAddress, kEmailPrompt, answer, this))
        return;
    if (!has)
        return; // no row to change
    guarded([this, id, &current, &answer] { ptrcommands::editAddress(*dm, currentPtrId(), id, current, answer); });
    reopenEmails();
}

void TdlgPtr::emailDelExecute()
{
    DbDataset *emails = dm->Emails;
    const bool has = emails->isActive() && emails->recNo() >= 0;
    const int id = has ? emails->value(QStringLiteral("ID")).toInt() : 0;
    const QString address = has ? emails->value(QStringLiteral("EMAIL")).toString() : QString();
    const auto answer = dialogs::questionBox(QString(), QStringLiteral("Delete address ") + address,
                                             QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, this);
    // Only Ok with a current row deletes, by that row's ID; the reopen below runs in every case.
    if (answer == QMessageBox::Ok && has)
        guarded([id] { ptrcommands::deleteAddress(*dm, id); });
    reopenEmails();
}
