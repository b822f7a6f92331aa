// The main window's link review (Links mode), the click-browser grid (Clicks mode) and the
// to-go grid with its blocking commands. The rules without a window live in main/core/linkreview.

#include "main/shell/mForm.h"
#include "main/links/mFormLinks.h"

#include "main/links/clickmessages.h"
#include "main/browser/dBrowser.h"
#include "main/mail/dMemo.h"
#include "main/widgets/dbbinder.h"
#include "main/links/fClick.h"
#include "main/browser/mailhtmlview.h"
#include "main/core/linkreview.h"
#include "main/core/ptrcommands.h"
#include "platform/db/datasetmodel.h"
#include "platform/errortext.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/pagecontrol.h"
#include "platform/gui/sounds.h"

#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineScript>
#include <algorithm>
#include <climits>

namespace togogrid {

// Blocked programs get grey text and the others navy; the flag passed on marks the selected or
// focused row for the bold font.
CellStyle styleOf(bool blocked, bool selectedOrFocused)
{
    return {blocked ? mainform::Grey : mainform::Navy, selectedOrFocused};
}

} // namespace togogrid

namespace {

// Asked before the bulk approval; only Ok goes on.
const QString AutoAcceptQuestion =
    QStringLiteral("PTR-Kelvane will automatically approve all the links that it considers not possible to be "
                   "cheat!!!\r\nUse this feature at your own risk and only after you are confident with all PTRs "
                   "you are a member of!\r\nProceed on your OWN RISK!");
// A second question, asked only when no non-empty cheat identifier was loaded.
const QString AutoAcceptEmptyListQuestion =
    QStringLiteral("The list of cheat identifiers (Data/Cheat.txt) is missing, unreadable or empty.\r\n"
                   "Every new link will be approved!\r\nProceed anyway?");

/// DBGrid4's drawing: blocked programs grey, the others navy, the selected row bold on white.
class ToGoDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The cast holds because the grid's model is set to a DatasetModel when the commands are
        // created.
        const auto *model = static_cast<const DatasetModel *>(index.model());
        DbDataset *ds = model->dataset();
        const QString ptr = ds->valueAt(index.row(), ds->fieldIndex(QStringLiteral("ID_PTR"))).toString();
        // Focus counts as selection, so the current row stays bold even when the grid has no
        // selection.
        const bool selected = option->state & (QStyle::State_Selected | QStyle::State_HasFocus);
        // With no data module no row is drawn as blocked; the test reads each row's own ID_PTR,
        // not the current record.
        const togogrid::CellStyle s = togogrid::styleOf(dm && dm->BlockedPTRs.contains(ptr), selected);
        option->font.setBold(s.bold);
        for (const auto role : {QPalette::Text, QPalette::HighlightedText})
            option->palette.setColor(role, s.text);
        // Highlight and background are both white, so a selected row differs only by its bold
        // font.
        option->palette.setColor(QPalette::Highlight, Qt::white);
        option->backgroundBrush = QBrush(Qt::white);
    }
};

/// Takes the grid windows' posted messages, and the double clicks on the review panel.
class LinkEvents : public QObject
{
public:
    LinkEvents(TMainForm *form) : QObject(form), m_form(form) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Posted grid messages arrive as events whose type number equals the message number, so
        // the raw type is compared.
        const int type = int(event->type());
        if (watched == m_form && (type == WM_CLICKCLOSED || type == WM_CLICKCANCELLED)) {
            const qint64 l = static_cast<ClickMessageEvent *>(event)->lParam();
            // An error here has no caller to take it: it is shown, and the message is done.
            try {
                if (type == WM_CLICKCLOSED)
                    m_form->ClickClosed(l);
                else
                    m_form->ClickCancelled(l);
            } catch (...) {
                m_form->ReportError(errorText(std::current_exception()));
            }
            // The message is consumed either way, including when its handler threw.
            return true;
        }
        // A double click on the panel or either of its labels opens the mail, through the same
        // action as the NewLinkOpenMail button.
        if (type == QEvent::MouseButtonDblClick
            && (watched == m_form->Panel1 || watched == m_form->DBText8 || watched == m_form->DBText9)) {
            m_form->DBText8DblClick();
            return true;
        }
        return false;
    }

private:
    TMainForm *m_form;
};

/// A button that shows and runs an action.
void bindButton(QPushButton *b, QAction *a)
{
    // The action stays in charge: the button copies its text and enabled state now and after every
    // change, and a click triggers the action so its own handlers run.
    b->setText(a->text());
    b->setEnabled(a->isEnabled());
    QObject::connect(a, &QAction::changed, b, [b, a] {
        b->setText(a->text());
        b->setEnabled(a->isEnabled());
    });
    QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger);
}

QFont verdana(int pixels, bool bold = false)
{
    QFont f(QStringLiteral("Verdana"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

} // namespace

// ---------------------------------------------------------------------------------------------

void TMainForm::createLinkCommands()
{
    // The review panel of Links mode.
    auto *sheet5 = new QVBoxLayout(TabSheet5);
    sheet5->setContentsMargins(0, 0, 0, 0);
    GroupBox2 = new QGroupBox(QStringLiteral("New URLs : "), TabSheet5);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setPalette(mainform::ShellPalette(GroupBox2->palette()));
    GroupBox2->setAutoFillBackground(true);
    // Hidden until the timer tick finds links to review.
    GroupBox2->hide();
    sheet5->addWidget(GroupBox2);
    auto *box = new QVBoxLayout(GroupBox2);
    box->setContentsMargins(2, 2, 2, 2);
    box->setSpacing(2);

    Splitter1 = new QSplitter(Qt::Vertical, GroupBox2);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Neither pane can be dragged down to nothing.
    Splitter1->setChildrenCollapsible(false);
    box->addWidget(Splitter1, 1);

    auto *upper = new QWidget(Splitter1);
    auto *upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    upperLayout->setSpacing(0);
    PageControl1 = new PageControl(upper);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // The two browsers are made with the first HTML mail shown: the embedded browser starts
    // only when it is needed.
    TabSheet1 = new QWidget;
    (new QVBoxLayout(TabSheet1))->setContentsMargins(0, 0, 0, 0);
    TabSheet2 = new QWidget;
    Memo2 = new QPlainTextEdit(TabSheet2);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    (new QVBoxLayout(TabSheet2))->addWidget(Memo2);
    TabSheet2->layout()->setContentsMargins(0, 0, 0, 0);
    PageControl1->addPage(TabSheet1, QStringLiteral("HTML"));
    PageControl1->addPage(TabSheet2, QStringLiteral("Text"));
    upperLayout->addWidget(PageControl1, 1);

    Panel1 = new QWidget(upper);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(41);
    Panel1->setAutoFillBackground(true);
    Panel1->setPalette(mainform::ShellPalette(Panel1->palette()));
    auto *panel = new QHBoxLayout(Panel1);
    panel->setContentsMargins(4, 2, 4, 2);
    auto *texts = new QVBoxLayout;
    DBText8 = new QLabel(Panel1);
    DBText8->setObjectName(QStringLiteral("DBText8"));
    DBText8->setFont(verdana(11, true));
    DBText9 = new QLabel(Panel1);
    DBText9->setObjectName(QStringLiteral("DBText9"));
    DBText9->setFont(verdana(9));
    texts->addWidget(DBText8);
    texts->addWidget(DBText9);
    panel->addLayout(texts, 1);
    BitBtn1 = new QPushButton(Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setFont(verdana(11, true));
    BitBtn2 = new QPushButton(Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setFont(verdana(11, true));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogNoButton));
    Button1 = new QPushButton(Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(Panel1);
    Button2->setObjectName(QStringLiteral("Button2"));
    DBEdit1 = new QLineEdit(Panel1);
    DBEdit1->setObjectName(QStringLiteral("DBEdit1"));
    DBEdit1->setReadOnly(true);
    // Hidden, DBEdit1 carries the current link's ID, and its textChanged signal is what calls
    // DBEdit1Change whenever the shown link changes.
    DBEdit1->hide();
    for (QPushButton *b : {BitBtn1, BitBtn2, Button1, Button2})
        panel->addWidget(b);
    upperLayout->addWidget(Panel1);

    PageControl2 = new PageControl(Splitter1);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    TabSheet3 = new QWidget;
    (new QVBoxLayout(TabSheet3))->setContentsMargins(0, 0, 0, 0);
    TabSheet4 = new QWidget;
    Memo3 = new QPlainTextEdit(TabSheet4);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    Memo3->setReadOnly(true);
    (new QVBoxLayout(TabSheet4))->addWidget(Memo3);
    TabSheet4->layout()->setContentsMargins(0, 0, 0, 0);
    PageControl2->addPage(TabSheet3, QStringLiteral("HTML"));
    PageControl2->addPage(TabSheet4, QStringLiteral("Text"));
    // The review chooses the pages by code: no headers.
    for (PageControl *pc : {PageControl1, PageControl2}) {
        for (int i = 0; i < pc->count(); ++i)
            pc->setTabHeaderVisible(i, false);
    }
    Splitter1->addWidget(upper);
    Splitter1->addWidget(PageControl2);
    // The upper pane takes any extra height while the lower pane keeps its size, starting at 139
    // pixels.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({400, 139});

    Label1 = new QLabel(GroupBox2);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(verdana(9));
    box->addWidget(Label1);

    QScrollBar *memo2Bar = Memo2->verticalScrollBar();
    // Acts only while scrollToEnd is set; the member's first scroll action clears the property, so
    // later range changes no longer pull the view down.
    connect(memo2Bar, &QScrollBar::rangeChanged, this, [this, memo2Bar](int, int max) {
        if (Memo2->property("scrollToEnd").toBool())
            memo2Bar->setValue(max);
    });
    connect(memo2Bar, &QScrollBar::actionTriggered, this, [this] { Memo2->setProperty("scrollToEnd", false); });
    // One filter object serves the form, for the posted grid messages, and the panel with its
    // labels, for double clicks.
    auto *events = new LinkEvents(this);
    installEventFilter(events);
    for (QWidget *w : {static_cast<QWidget *>(Panel1), static_cast<QWidget *>(DBText8), static_cast<QWidget *>(DBText9)})
        w->installEventFilter(events);

    ActionUpdater &u = *ActionList1Updater;
    // NewLinkOK and NewLinkOKpossibleDecoy run the same approval; they differ only in which field
    // of the decisions their update handlers read.
    u.bind(NewLinkOK, [this] { guarded([this] { NewLinkOKExecute(); }); }, [this] { NewLinkOKUpdate(); });
    u.bind(NewLinkOKpossibleDecoy, [this] { guarded([this] { NewLinkOKExecute(); }); },
           [this] { NewLinkOKpossibleDecoyUpdate(); });
    u.bind(NewLinkDecoy, [this] { guarded([this] { NewLinkDecoyExecute(); }); }, [this] { NewLinkDecoyUpdate(); });
    // Opening the mail shares the decoy update, so it is enabled exactly when the decoy decision
    // is.
    u.bind(NewLinkOpenMail, [this] { guarded([this] { NewLinkOpenMailExecute(); }); },
           [this] { NewLinkDecoyUpdate(); });
    u.bind(UndoMailCheck, [this] { guarded([this] { UndoMailCheckExecute(); }); }, [this] { UndoMailCheckUpdate(); });
    u.bind(ReadOnlyPossibleCheatMails, [this] { guarded([this] { ReadOnlyPossibleCheatMailsExecute(); }); },
           [this] { ReadOnlyPossibleCheatMailsUpdate(); });
    u.bind(VisitPTR, [this] { guarded([this] { VisitPTRExecute(); }); }, [this] { VisitPTRUpdate(VisitPTR); });
    u.bind(ToggleWait, [this] { guarded([this] { ToggleWaitExecute(); }); }, [this] { VisitPTRUpdate(ToggleWait); });
    // Bound without an update handler; its run returns early when the to-go list is not open.
    u.bind(ToggleBlockingStateForAll, [this] { guarded([this] { ToggleBlockingStateForAllExecute(); }); });
    u.bind(ClearWait, [this] { guarded([this] { ClearWaitExecute(); }); }, [this] { ClearWaitUpdate(); });
    bindButton(BitBtn1, NewLinkOK);
    bindButton(BitBtn2, NewLinkDecoy);
    bindButton(Button1, NewLinkOKpossibleDecoy);
    bindButton(Button2, NewLinkOpenMail);

    // The to-go grid.
    DBGrid4->setFrameShape(QFrame::NoFrame);
    DBGrid4->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid4->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid4->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid4->setFont(verdana(9));
    // Cream with dark text whatever the desktop's theme; the rows draw their own colours.
    QPalette gp = DBGrid4->palette();
    // All three colour groups are set, so the cream base stays when the window is inactive or the
    // grid disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        gp.setColor(group, QPalette::Base, QColor(0xFF, 0xFB, 0xF0));
        gp.setColor(group, QPalette::Text, mainform::Navy);
    }
    DBGrid4->setPalette(gp);
    DBGrid4->setItemDelegate(new ToGoDelegate(DBGrid4));
    connect(DBGrid4, &QAbstractItemView::doubleClicked, this, [this] { DBGrid4DblClick(); });

    // Without the data module the panel and grid stay unbound; every binding below needs dm.
    if (!dm)
        return;
    m_newUrlsBinder = new DbRowBinder(dm->dsNewUrls, this);
    m_newUrlsBinder->bindEdit(DBEdit1, QStringLiteral("ID"));
    m_newUrlsBinder->bindLabel(DBText8, QStringLiteral("NAME"));
    m_newUrlsBinder->bindLabel(DBText9, QStringLiteral("SUBJECT"));
    connect(DBEdit1, &QLineEdit::textChanged, this, [this] { guarded([this] { DBEdit1Change(); }); });

    auto *model = new DatasetModel(dm->ToGoUrls, DBGrid4);
    model->setColumns({QStringLiteral("NAME"), QStringLiteral("COUNT")});
    model->setTitle(QStringLiteral("NAME"), QStringLiteral("PTR name"));
    model->setTitle(QStringLiteral("COUNT"), QStringLiteral("To go URLs"));
    DBGrid4->setModel(model);
    DBGrid4->horizontalHeader()->setStretchLastSection(true);
    // The grid's selection is the current to-go row, as a data-aware grid's is.
    connect(DBGrid4->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [](const QModelIndex &current) {
                // The dataset moves only when its record differs, so restoring the current index
                // after a model reset does not move it again.
                if (current.isValid() && dm->ToGoUrls->recNo() != current.row())
                    dm->ToGoUrls->setRecNo(current.row());
            });
    // A model reset clears the view's current index; it is put back on the dataset's record, and a
    // recNo of -1 leaves it unset.
    connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
        if (dm->ToGoUrls->recNo() >= 0)
            DBGrid4->setCurrentIndex(model->index(dm->ToGoUrls->recNo(), 0));
    });
}

void TMainForm::playSound(int number, bool yield)
{
    // A set OnSound handler takes over playback entirely; otherwise yield picks Yield mode and
    // false picks Replace.
    if (OnSound)
        OnSound(number, yield);
    else
        sounds::PlaySound(number, yield ? sounds::Mode::Yield : sounds::Mode::Replace);
}

// ---- The review ------------------------------------------------------------------------------

void TMainForm::reopenNewUrls()
{
    linkreview::openFirstLink(*dm);
    // The panel shows only while the query holds a link.
    GroupBox2->setVisible(!dm->NewUrls->isEmpty());
}

void TMainForm::decideLink(QChar State)
{
    // With no link shown there is nothing to decide.
    if (!dm->NewUrls->isActive() || dm->NewUrls->isEmpty())
        return;
    const int id = dm->NewUrls->value(QStringLiteral("ID")).toInt();
    const int mail = dm->NewUrls->value(QStringLiteral("ID_MAIL")).toInt();
    // The state is written first, so the decided count and the next-link query already see this
    // link as decided.
    dm->SetClickState(id, State, true);
    m_newLinks.decided(*dm);
    // The next link from this one on: what comes before it was decided already, and a mail stored
    // meanwhile has a higher id. The tick starts from the first again when the end is passed.
    linkreview::openNextLink(*dm, mail, id);
    GroupBox2->setVisible(!dm->NewUrls->isEmpty());
}

void TMainForm::TimerURLTimer()
{
    if (!dm)
        return;
    DbQuery *q = dm->NewUrls;
    // Opened on the first tick, or after an empty count closed it.
    if (!q->isActive())
        linkreview::openFirstLink(*dm);
    // The list holds the shown link only: the links to review are counted here, at the tick,
    // never by a decision.
    const int count = m_newLinks.count(*dm);
    // Links came after the last one shown (an import, an undo elsewhere): from the first again.
    if (count >= 1 && q->isEmpty())
        linkreview::openFirstLink(*dm);
    // Visibility follows the count, not the query, so the panel hides as soon as nothing is left
    // to review.
    GroupBox2->setVisible(count >= 1);
    SetPanelText(1, QStringLiteral("%1 to review").arg(count));
    // Closing the query here makes the next tick reopen it from the first link.
    if (count == 0) {
        q->close();
        return;
    }
    // The sound repeats on every tick while a possible decoy is shown.
    if (PossibleDecoy)
        playSound(1, false);
    // The panel colour is read back as 24-bit RGB and panelColourAfterTick computes the next one
    // from it and PossibleDecoy, so it can change from tick to tick.
    const unsigned now = Panel1->palette().color(QPalette::Window).rgb() & 0xFFFFFFu;
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(linkreview::panelColourAfterTick(now, PossibleDecoy)));
    Panel1->setPalette(pal);
}

void TMainForm::DBEdit1Change()
{
    if (!dm)
        return;
    DbQuery *q = dm->NewUrls;
    // recNo must be 0 or more: an open query without a current record counts as having no row.
    const bool hasRow = q->isActive() && !q->isEmpty() && q->recNo() >= 0;
    const int mailId = hasRow ? q->value(QStringLiteral("ID_MAIL")).toInt() : 0;
    // Only the mail under review is read: the list of new links holds no mail texts.
    if (!hasRow) {
        // With no row the cache is emptied, so the next link always reads its mail afresh.
        m_shownMailId = 0;
        m_shownMail.clear();
    } else if (mailId != m_shownMailId) {
        // The text is cached by mail id, so stepping between links of the same mail reads it once.
        m_shownMail = linkreview::mailText(*dm, mailId);
        m_shownMailId = mailId;
    }
    const QString url = hasRow ? linkreview::linkUrl(*dm, q->value(QStringLiteral("ID")).toInt()) : QString();
    const linkreview::LinkSplit s = linkreview::splitAtLink(m_shownMail, url);
    // The HTML pages are used when splitAtLink marks the split as HTML; otherwise the two plain
    // text pages show it.
    if (s.html) {
        if (!Before) {
            Before = new MailHtmlView(TabSheet1);
            Before->setObjectName(QStringLiteral("Before"));
            TabSheet1->layout()->addWidget(Before);
            // Both views are made together on the first HTML mail and kept, so testing Before
            // alone covers After; once Before finishes loading, BeforeDocumentComplete scrolls it
            // down by a screen's height.
            connect(Before, &QWebEngineView::loadFinished, this, [this](bool) { BeforeDocumentComplete(); });
            After = new MailHtmlView(TabSheet3);
            After->setObjectName(QStringLiteral("After"));
            TabSheet3->layout()->addWidget(After);
        }
        // From memory in the mail view's safe view: nothing of the mail goes to a file.
        After->showMail(s.after);
        Before->showMail(s.before);
        PageControl1->setCurrentPage(TabSheet1);
        PageControl2->setCurrentPage(TabSheet3);
        // The text pages are cleared so a previous plain mail does not stay behind the HTML pages.
        Memo2->clear();
        Memo3->clear();
    } else {
        Memo2->setPlainText(s.before);
        Memo3->setPlainText(s.after);
        PageControl1->setCurrentPage(TabSheet2);
        PageControl2->setCurrentPage(TabSheet4);
        // Memo2 ends on the text right before the link: scrolled down by its line count less
        // one, as far as the view goes (it stops with the last line at the bottom). A page just
        // switched to is laid out later: the scroll follows its range until the member scrolls.
        Memo2->setProperty("scrollToEnd", true);
        // Scrolled by the block count less one; the rangeChanged handler keeps pulling to the end
        // while scrollToEnd is set.
        Memo2->verticalScrollBar()->setValue(qMax(0, Memo2->blockCount() - 1));
        Memo3->verticalScrollBar()->setValue(0);
    }
    if (!hasRow) {
        PossibleDecoy = false;
        Label1->clear();
        return;
    }
    // The cheat test runs on every change of the shown link, and updateAll then re-enables the
    // decision actions for the new PossibleDecoy.
    PossibleDecoy = CheckCurrentLink();
    ActionList1Updater->updateAll();
}

bool TMainForm::CheckCurrentLink()
{
    // The identifier file is loaded from the program folder at each check, so edits to Cheat.txt
    // take effect at the next link.
    dm->LoadCheatIdentifiers(QDir(m_programFolder).filePath(QStringLiteral("Data/Cheat.txt")));
    QString found;
    const QString subject = dm->NewUrls->value(QStringLiteral("SUBJECT")).toString();
    // The subject is appended to the mail text, so an identifier in either one is found; found
    // receives the identifier shown in the label.
    if (dm->FindCheatIdentifier(m_shownMail + subject, found)) {
        Label1->setText(QStringLiteral("First bad word found:") + found);
        return true;
    }
    Label1->setText(QStringLiteral("Cheat test OK"));
    return false;
}

void TMainForm::ScrollBrowser(QWebEngineView *Browser)
{
    // A view that has loaded nothing has an empty URL and is left alone.
    if (!Browser || Browser->url().isEmpty())
        return;
    // Our own world runs while the page's scripts are off.
    Browser->page()->runJavaScript(QStringLiteral("window.scrollTo(0, window.screen.height);"),
                                   QWebEngineScript::ApplicationWorld);
}

void TMainForm::BeforeDocumentComplete() { ScrollBrowser(Before); }

void TMainForm::DBText8DblClick() { ActionList1Updater->run(NewLinkOpenMail); }

void TMainForm::NewLinkOKUpdate()
{
    NewLinkOK->setEnabled(dm && linkreview::decisions(dm->NewUrls->isActive(), !dm->NewUrls->isEmpty(), PossibleDecoy).ok);
}

void TMainForm::NewLinkOKpossibleDecoyUpdate()
{
    NewLinkOKpossibleDecoy->setEnabled(
        dm && linkreview::decisions(dm->NewUrls->isActive(), !dm->NewUrls->isEmpty(), PossibleDecoy).falseAlarm);
}

void TMainForm::NewLinkDecoyUpdate()
{
    const bool on = dm && linkreview::decisions(dm->NewUrls->isActive(), !dm->NewUrls->isEmpty(), PossibleDecoy).decoy;
    NewLinkDecoy->setEnabled(on);
    NewLinkOpenMail->setEnabled(on);
}

void TMainForm::NewLinkOKExecute() { decideLink(QLatin1Char('W')); }

void TMainForm::NewLinkDecoyExecute() { decideLink(QLatin1Char('D')); }

void TMainForm::NewLinkOpenMailExecute()
{
    if (!dm->NewUrls->isActive() || dm->NewUrls->isEmpty())
        return;
    if (TdlgMemo *view = TdlgMemo::CreateForMail(dm->NewUrls->value(QStringLiteral("ID_MAIL")).toInt()))
        view->show();
}

// Undo is offered only in status 1 and only when at least one mail was decided.
void TMainForm::UndoMailCheckUpdate() { UndoMailCheck->setEnabled(dm && m_status == 1 && dm->CheckedMails.count() > 0); }

void TMainForm::UndoMailCheckExecute()
{
    if (dm->CheckedMails.count() == 0)
        return;
    // The list is sorted by the zero-padded id: its last entry is the highest mail decided.
    const int last = dm->CheckedMails.count() - 1;
    // The last mail's clicks are reset and its entry removed; the review then reopens from the
    // first link, so its links show again.
    dm->ResetMailClicks(dm->CheckedMails.at(last).toInt());
    dm->CheckedMails.removeAt(last);
    reopenNewUrls();
    dialogs::beep(1000, 100);
}

void TMainForm::ReadOnlyPossibleCheatMailsUpdate()
{
    // Offered only in status 0 outside long work; Execute repeats the same test before asking
    // anything.
    ReadOnlyPossibleCheatMails->setEnabled(dm && m_status == 0 && !InLongWork());
}

void TMainForm::ReadOnlyPossibleCheatMailsExecute()
{
    if (m_status != 0 || InLongWork())
        return;
    if (dialogs::questionBox(QString(), AutoAcceptQuestion, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel,
                             this)
        != QMessageBox::Ok)
        return;
    dm->LoadCheatIdentifiers(QDir(m_programFolder).filePath(QStringLiteral("Data/Cheat.txt")));
    // Without identifiers nothing is held back: the member says so knowingly.
    const bool noIdentifiers = std::all_of(dm->CheatIdentifiers.cbegin(), dm->CheatIdentifiers.cend(),
                                           [](const QString &id) { return id.isEmpty(); });
    // all_of is true for an empty list too, so a missing file, an empty file and a file of blank
    // lines all count as having no identifiers.
    if (noIdentifiers
        && dialogs::questionBox(QString(), AutoAcceptEmptyListQuestion, QMessageBox::Ok | QMessageBox::Cancel,
                                QMessageBox::Cancel, this)
               != QMessageBox::Ok)
        return;
    playSound(3, true);

    // Long work: imports and the close wait for it; its rows are copied first, so a commit
    // of a grid window's message meanwhile cannot cut the walk short.
    const LongWork work(this);
    // The second timer stops during the walk; the scope guard restarts it on every exit, an
    // exception included, but only if it was running before.
    const bool timerWasActive = TimerSec->isActive();
    TimerSec->stop();
    const auto restart = qScopeGuard([this, timerWasActive] {
        if (timerWasActive)
            TimerSec->start();
    });
    SetPanelText(0, QStringLiteral("accepting links ..."));
    // Pending changes are committed before the rows are copied, so the copy sees them.
    dm->CommitAndRefresh();
    const QList<linkreview::NewLink> rows = linkreview::allNewLinks(*dm);
    int verdictMail = 0;
    bool clean = false;
    // i == 0 forces a test on the first row even when its mail id equals the initial 0.
    for (int i = 0; i < rows.size(); ++i) {
        SetPanelText(1, QStringLiteral("%1 of %2").arg(i + 1).arg(rows.size()));
        // processEvents keeps the window responsive and lets the panel's progress text repaint
        // during the walk.
        QCoreApplication::processEvents();
        // The links of one mail are neighbours: its text is read and tested once.
        if (rows[i].mail != verdictMail || i == 0) {
            verdictMail = rows[i].mail;
            QString found;
            clean = !dm->FindCheatIdentifier(linkreview::mailText(*dm, verdictMail) + rows[i].subject, found);
        }
        // Every link of a mail that passed the test is approved; links of a mail with an
        // identifier stay for the member to review.
        if (clean)
            dm->SetClickState(rows[i].id, QLatin1Char('W'), false);
    }
    dm->CommitAndRefresh();
    reopenNewUrls();
    SetPanelText(0, mainform::ModeText(0));
    // If links remain the form switches to status 1 to review them; otherwise the empty query is
    // closed.
    if (dm->NewUrls->isEmpty())
        dm->NewUrls->close();
    else
        changeStatus(1);
    playSound(2, true);
}

// ---- The click grid ------------------------------------------------------------------------

void TMainForm::ShowClickingWindow()
{
    if (!fClicking)
        return;
    // placeOnce centres the badge over the main window the first time only; later calls just show
    // and raise it.
    fClicking->placeOnce(frameGeometry());
    fClicking->show();
    fClicking->raise();
}

void TMainForm::TimerWWWTimer()
{
    if (!dm)
        return;
    // The grid holds wwwX times wwwY windows: 3 by 2 allows 6 open at once.
    const int cells = dm->wwwX * dm->wwwY;
    const bool timerWasActive = TimerSec->isActive();
    TimerSec->stop();
    const auto restart = qScopeGuard([this, timerWasActive] {
        if (timerWasActive)
            TimerSec->start();
    });
    struct Row
    {
        int ptr;
        int id;
        QString url;
        QString name;
        bool multi;
    };
    // Copied first: opening a window lets messages run, and a 1027 commits.
    QList<Row> rows;
    // Closed and reopened inside an active transaction so the waiting links are read fresh.
    dm->IBTransaction1->ensureActive();
    DbQuery *q = dm->WaitingURLs;
    q->close();
    q->open();
    for (q->first(); !q->eof(); q->next())
        rows.append({q->value(QStringLiteral("ID_PTR")).toInt(), q->value(QStringLiteral("ID")).toInt(),
                     q->value(QStringLiteral("URL")).toString(), q->value(QStringLiteral("NAME")).toString(),
                     q->value(QStringLiteral("MULTI")).toString() == QLatin1String("Y")});
    q->close();
    int walked = 0;
    for (const Row &r : std::as_const(rows)) {
        // The walk stops once every cell is taken; rows that OpenClickWindow skips without opening
        // still count in walked.
        if (dm->OpenBrowsers >= cells)
            break;
        OpenClickWindow(r.ptr, r.id, r.url, r.name, r.multi);
        ++walked;
    }
    if (fClicking) {
        fClicking->Label1->setText(QString::number(walked));
        fClicking->Label2->setText(QString::number(dm->BlockedPTRs.count()));
    }
}

void TMainForm::OpenClickWindow(int PtrId, int ClickId, const QString &URL, const QString &PtrName, bool Multi)
{
    const QString ptr = QString::number(PtrId);
    // A blocked program opens nothing; its link stays waiting for a later tick.
    if (dm->BlockedPTRs.contains(ptr))
        return;
    // A link stays waiting while its window is open: it is not opened a second time, whatever
    // its program's blocking.
    for (auto it = m_gridClicks.cbegin(); it != m_gridClicks.cend(); ++it) {
        if (it.value() == ClickId)
            return;
    }
    // Slots are 1-based, and 0 means every slot is taken.
    const int slot = linkreview::firstFreeSlot(dm->BrowserSlots);
    if (slot == 0)
        return;
    TDlgBrowser *w = TDlgBrowser::CreateInGrid(URL, PtrName, ClickId, slot, this, dm->wwwX, dm->wwwY);
    // A program whose links may not run side by side is blocked until ClickClosed unblocks it.
    if (!Multi)
        dm->BlockedPTRs.add(ptr);
    // The counter, the slot array and m_gridClicks are updated together, and ClickCancelled
    // releases them by the same slot number.
    ++dm->OpenBrowsers;
    dm->BrowserSlots[slot - 1] = 1;
    m_gridClicks.insert(slot, ClickId);
    w->show();
}

void TMainForm::ClickClosed(qint64 ClickId)
{
    // lParam is 64-bit: ids outside 1 to INT_MAX are ignored before the narrowing to int.
    if (!dm || ClickId <= 0 || ClickId > INT_MAX)
        return;
    const int ptr = dm->GetClickPtrId(int(ClickId));
    const QString key = QString::number(ptr);
    // Unblocking the program lets its next waiting link open at a later tick.
    if (dm->BlockedPTRs.contains(key))
        dm->BlockedPTRs.remove(key);
    // The link is marked 'A', so the next read of waiting links no longer lists it.
    dm->SetClickState(int(ClickId), QLatin1Char('A'), true);
    // The visit is durable before its cell opens another link: a site never sees it twice.
    dm->CommitAndRefresh();
}

void TMainForm::ClickCancelled(qint64 Slot)
{
    if (!dm)
        return;
    // The map entry goes only when releaseSlot returns true, so a slot it refuses leaves the map
    // unchanged.
    if (linkreview::releaseSlot(dm->BrowserSlots, dm->OpenBrowsers, Slot))
        m_gridClicks.remove(int(Slot));
}

// ---- The to-go grid ------------------------------------------------------------------------

void TMainForm::DBGrid4DblClick() { ActionList1Updater->run(VisitPTR); }

void TMainForm::VisitPTRUpdate(QAction *Sender)
{
    // Shared by VisitPTR and ToggleWait, enabling whichever action is passed in.
    Sender->setEnabled(dm && dm->ToGoUrls->isActive() && !dm->ToGoUrls->isEmpty());
}

void TMainForm::VisitPTRExecute()
{
    if (!dm->ToGoUrls->isActive() || dm->ToGoUrls->isEmpty())
        return;
    const int ptrId = dm->ToGoUrls->value(QStringLiteral("ID_PTR")).toInt();
    // The program's address fields are read fresh by the row's ID_PTR; an empty result means it
    // was removed meanwhile.
    dm->IBTransaction1->ensureActive();
    DbQuery &q = *dm->idPTR;
    q.close();
    q.setParam(0, ptrId);
    q.open();
    if (q.isEmpty()) {
        q.close();
        return; // removed meanwhile
    }
    const auto text = [&q](const char *f) { return q.value(QString::fromLatin1(f)).toString(); };
    // The address always ends in the member page addon, whatever the balances, unlike
    // visitAddress.
    const QString address = ptrcommands::sitePrefix(text("WWW"), text("DOTWWW")) + text("MEMBER_URL_ADDON");
    const QString name = text("NAME");
    q.close();
    TDlgBrowser::CreateWithAds(address, name)->show();
}

void TMainForm::ToggleWaitExecute()
{
    if (!dm->ToGoUrls->isActive() || dm->ToGoUrls->isEmpty())
        return;
    const QString ptr = dm->ToGoUrls->value(QStringLiteral("ID_PTR")).toString();
    if (dm->BlockedPTRs.contains(ptr))
        dm->BlockedPTRs.remove(ptr);
    else
        dm->BlockedPTRs.add(ptr);
    // Blocking changes only how rows are drawn, so a viewport repaint is enough and the model is
    // not reset.
    DBGrid4->viewport()->update();
}

void TMainForm::ToggleBlockingStateForAllExecute()
{
    if (!dm->ToGoUrls->isActive())
        return;
    // Moving recNo row by row and toggling each flips every program: blocked ones unblock and the
    // others block, leaving the dataset on its last record.
    for (int i = 0; i < dm->ToGoUrls->recordCount(); ++i) {
        dm->ToGoUrls->setRecNo(i);
        ToggleWaitExecute();
    }
}

void TMainForm::ClearWaitUpdate() { ClearWait->setEnabled(dm && dm->BlockedPTRs.count() > 0); }

void TMainForm::ClearWaitExecute()
{
    if (dm->BlockedPTRs.count() == 0)
        return;
    // Emptying the set unblocks every program; the repaint turns their rows from grey back to
    // navy.
    dm->BlockedPTRs.clear();
    DBGrid4->viewport()->update();
}
