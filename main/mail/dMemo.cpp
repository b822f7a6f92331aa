/*
 * Builds and runs the mail view window. CreateForMail loads a stored mail, splits it into header
 * and body, and spreads it over five pages: the body as HTML or plain text, the header, the links,
 * the cheat status and a reply form. MailLinksModel holds the extracted links with their states,
 * and LinkDelegate paints its selected row. ExtractLinks fills the model and ends with the cheat
 * test, which reads the whole mail from Memo3, marks what it found and colours the group box.
 * guarded wraps the handlers so a thrown error becomes a message box, and ActionList1Updater sets
 * the actions' enabled state from their update handlers. The disregard list lives in the ANTICHEAT
 * table and is read and extended with statements on the shared transaction.
 */
#include "main/mail/dMemo.h"

#include "main/browser/dBrowser.h"
#include "main/shell/mForm.h"
#include "main/browser/mailhtmlview.h"

#include "main/core/data.h"
#include "main/core/mailtext.h"
#include "main/core/mailview.h"
#include "platform/errortext.h"
#include "platform/gui/actionupdate.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/pagecontrol.h"
#include "platform/gui/sounds.h"
#include "protocol/contract.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

// ---------------------------------------------------------------------------------------------

void MailLinksModel::setRows(QList<Row> rows)
{
    // The rows are sorted before the reset, so a view never sees them unsorted. stable_sort keeps
    // equal URLs in the order the extractor gave them, so duplicates stay separate rows.
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.url < b.url; });
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// A flat table: only the invisible root has rows or columns.
int MailLinksModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MailLinksModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant MailLinksModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row &r = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        // Column 0 shows the URL and column 1 the single state letter.
        return index.column() == 0 ? r.url : QString(r.state);
    case Qt::ForegroundRole:
        // Each known state letter picks its own text colour. Any other letter, such as '-' for a
        // link in no CLICKS row, falls back to the view's default colour.
        switch (r.state.unicode()) {
        case 'A': return QColor(0x00, 0x00, 0x00);
        case 'D': return QColor(0x00, 0x00, 0x80);
        case 'N': return QColor(0x00, 0x00, 0xFF);
        case 'W': return QColor(0xFF, 0x00, 0x00);
        default: return {};
        }
    case Qt::FontRole:
        // Links in state 'D' are also struck through, in the grid's small Verdana.
        if (r.state == QLatin1Char('D')) {
            QFont f(QStringLiteral("Verdana"), 7);
            f.setStrikeOut(true);
            return f;
        }
        return {};
    case Qt::BackgroundRole:
        // Only the URL column is painted white; the state column shows the SkyBlue base that the
        // constructor sets on the grid's palette.
        return index.column() == 0 ? QVariant(QColor(Qt::white)) : QVariant();
    default:
        return {};
    }
}

namespace {

// Fixed colours for the links grid's base, the cheat memo's base and the selected link row.
const QColor SkyBlue(0xA6, 0xCA, 0xF0);
const QColor Cream(0xFF, 0xFB, 0xF0);
const QColor Lime(0x00, 0xFF, 0x00);

// A selected or current row: lime, in its state's colour (the style would use its highlight).
class LinkDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Clearing the selected and focus states keeps the style from painting its highlight, so
        // the row keeps its state colour from data() on the lime background.
        if (option->state & (QStyle::State_Selected | QStyle::State_HasFocus)) {
            option->state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            option->backgroundBrush = Lime;
        }
    }
};

// QPlainTextEdit keeps line breaks as block breaks, so each CR LF pair becomes one LF before a
// text enters a memo; memoPosition maps positions across this change.
QString forMemo(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

// The memo shows LF where the text has CR LF: a position in the text as the memo counts it.
qsizetype memoPosition(const QString &text, qsizetype pos)
{
    // Counts the CR LF pairs that start before pos. Example: in "a\r\nb\r\nc" the c is at 6, and
    // the pairs at 1 and 4 lie before it, so it is at 6 - 2 = 4 in the memo's "a\nb\nc".
    qsizetype crlf = 0;
    for (qsizetype i = text.indexOf(QLatin1String("\r\n")); i >= 0 && i < pos;
         i = text.indexOf(QLatin1String("\r\n"), i + 2))
        ++crlf;
    return pos - crlf;
}

QString selectedText(const QPlainTextEdit *memo)
{
    QString s = memo->textCursor().selectedText();
    // QTextCursor::selectedText marks block breaks with U+2029. They become CR LF here, so the
    // text has the same form as the text the cheat test searches in.
    s.replace(QChar::ParagraphSeparator, QLatin1String("\r\n"));
    return s;
}

// The shared transaction, started when none runs: the view's statements ride on it.
void ensureTransaction()
{
    // Opens the connection first when it is closed; the transaction is started only when none is
    // active, so work already on it is kept.
    if (!dm->IBDatabase1->isOpen())
        dm->IBDatabase1->open();
    dm->IBTransaction1->ensureActive();
}

// The disregard texts in table order, read with a statement of our own: opening or closing the
// shared ANTICHEAT dataset would drop a settings window's unposted edit of it.
QStringList disregardTexts()
{
    ensureTransaction();
    DbStatement st(dm->IBDatabase1, dm->IBTransaction1);
    st.setSql(QStringLiteral("SELECT TXT FROM ANTICHEAT"));
    st.execute();
    QStringList out;
    // Each row's TXT comes back as a string, in the order the query delivers them; an empty table
    // gives an empty list.
    while (st.fetch())
        out << st.value(0).toString();
    return out;
}

// Each memo is frameless so it fills its page edge to edge; the pages differ only in read-only
// state and wrap mode.
QPlainTextEdit *memo(QWidget *parent, bool readOnly, QPlainTextEdit::LineWrapMode wrap)
{
    auto *m = new QPlainTextEdit(parent);
    m->setReadOnly(readOnly);
    m->setLineWrapMode(wrap);
    m->setFrameShape(QFrame::NoFrame);
    return m;
}

// Empty means no folder was set, and programFolder falls back to another source.
QString s_programFolder;

// A handler's failure (a database error above all) is shown, as the main window shows its own.
template <typename F>
auto guarded(QWidget *w, F f)
{
    // The returned lambda holds copies of the widget pointer and the handler, so it can be stored
    // in a connection or in the action updater after guarded has returned.
    return [w, f] {
        try {
            f();
        } catch (...) {
            // Any exception is caught, not only a database error, and shown in a critical box
            // owned by w, so no exception leaves the Qt event handler.
            dialogs::messageBox(QMessageBox::Critical, QString(), errorText(std::current_exception()), QMessageBox::Ok, w);
        }
    };
}

} // namespace

// ---------------------------------------------------------------------------------------------

TdlgMemo::TdlgMemo() : QDialog(nullptr)
{
    // Qt frees the view when it closes, so callers never delete it; DeleteMailExecute relies on
    // this when it closes the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("dlgMemo"));
    setFont(QFont(QStringLiteral("Verdana")));
    resize(613, 351);

    PageControl1 = new PageControl(this);
    auto *top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->addWidget(PageControl1);

    // Message body: the HTML view and the text view, their headers hidden.
    TabSheet1 = new QWidget;
    PageControl2 = new PageControl(TabSheet1);
    auto *l1 = new QVBoxLayout(TabSheet1);
    l1->setContentsMargins(0, 0, 0, 0);
    l1->addWidget(PageControl2);
    TabSheet5 = new QWidget;
    WebBrowser1 = new MailHtmlView(TabSheet5);
    auto *l5 = new QVBoxLayout(TabSheet5);
    l5->setContentsMargins(0, 0, 0, 0);
    l5->addWidget(WebBrowser1);
    TabSheet6 = new QWidget;
    Memo1 = memo(TabSheet6, true, QPlainTextEdit::WidgetWidth);
    auto *l6 = new QVBoxLayout(TabSheet6);
    l6->setContentsMargins(0, 0, 0, 0);
    l6->addWidget(Memo1);
    PageControl2->addPage(TabSheet5, QStringLiteral("TabSheet5"));
    PageControl2->addPage(TabSheet6, QStringLiteral("TabSheet6"));
    // Both inner tab headers are hidden, so the user cannot switch pages. CreateForMail picks the
    // HTML page or the text page; the text page is the default that a bare view's caller fills.
    PageControl2->setTabHeaderVisible(0, false);
    PageControl2->setTabHeaderVisible(1, false);
    PageControl2->setCurrentPage(TabSheet6);

    // Header: lines as they are, so that each header line is one line of the box.
    TabSheet3 = new QWidget;
    Memo2 = memo(TabSheet3, true, QPlainTextEdit::NoWrap);
    QPalette face = Memo2->palette();
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    Memo2->setPalette(face);
    auto *l3 = new QVBoxLayout(TabSheet3);
    l3->setContentsMargins(0, 0, 0, 0);
    l3->addWidget(Memo2);

    // Links
    TabSheet4 = new QWidget;
    URLS = new MailLinksModel(this);
    DBGrid1 = new QTableView(TabSheet4);
    DBGrid1->setModel(URLS);
    // LinkDelegate replaces the style's selection highlight with lime.
    DBGrid1->setItemDelegate(new LinkDelegate(DBGrid1));
    DBGrid1->setFont(QFont(QStringLiteral("Verdana"), 7));
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->horizontalHeader()->hide();
    DBGrid1->verticalHeader()->hide();
    // The row height is the small font's height plus 4 pixels.
    DBGrid1->verticalHeader()->setDefaultSectionSize(QFontMetrics(DBGrid1->font()).height() + 4);
    DBGrid1->setColumnWidth(0, 550);
    DBGrid1->setColumnWidth(1, 20);
    QPalette sky = DBGrid1->palette();
    sky.setColor(QPalette::Base, SkyBlue);
    sky.setColor(QPalette::Window, SkyBlue);
    DBGrid1->setPalette(sky);
    // With a custom context menu policy, right clicks reach customContextMenuRequested, which pops
    // up PopupMenu1 in the connection below.
    DBGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *l4 = new QVBoxLayout(TabSheet4);
    l4->setContentsMargins(0, 0, 0, 0);
    l4->addWidget(DBGrid1);

    // Cheat status
    TabSheet2 = new QWidget;
    // Memo3 is editable so the user can select a stretch of text to add to the disregard list.
    Memo3 = memo(TabSheet2, false, QPlainTextEdit::WidgetWidth);
    QPalette cream = Memo3->palette();
    cream.setColor(QPalette::Base, Cream);
    // The found stretch stays marked while the memo has no focus.
    for (QPalette::ColorRole r : {QPalette::Highlight, QPalette::HighlightedText})
        cream.setColor(QPalette::Inactive, r, cream.color(QPalette::Active, r));
    Memo3->setPalette(cream);
    Label1 = new QLabel(TabSheet2);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setWordWrap(true);
    Label1->setFont(QFont(QStringLiteral("Verdana"), 7));
    GroupBox1 = new QGroupBox(QStringLiteral("Cheat status"), TabSheet2);
    GroupBox1->setAutoFillBackground(true);
    Button1 = new QPushButton(GroupBox1);
    Button2 = new QPushButton(QStringLiteral("check again"), GroupBox1);
    auto *gb = new QVBoxLayout(GroupBox1);
    gb->addWidget(Button1);
    gb->addWidget(Button2);
    gb->addStretch();
    auto *l2 = new QGridLayout(TabSheet2);
    l2->setContentsMargins(0, 0, 0, 0);
    l2->addWidget(Memo3, 0, 0);
    l2->addWidget(GroupBox1, 0, 1);
    // Label1 spans both columns under the memo and the group box. Only column 0 stretches, so the
    // memo takes all added width.
    l2->addWidget(Label1, 1, 0, 1, 2);
    l2->setColumnStretch(0, 1);

    // Reply
    TabSheet7 = new QWidget;
    auto *panel = new QWidget(TabSheet7);
    EdTo = new QLineEdit(panel);
    EdSubject = new QLineEdit(panel);
    Button3 = new QPushButton(QStringLiteral("Send"), panel);
    auto *pl = new QHBoxLayout(panel);
    pl->addWidget(new QLabel(QStringLiteral("To:"), panel));
    pl->addWidget(EdTo, 1);
    pl->addWidget(new QLabel(QStringLiteral("Subject:"), panel));
    pl->addWidget(EdSubject, 2);
    pl->addWidget(Button3);
    Memo4 = memo(TabSheet7, false, QPlainTextEdit::WidgetWidth);
    auto *l7 = new QVBoxLayout(TabSheet7);
    l7->setContentsMargins(0, 0, 0, 0);
    l7->setSpacing(0);
    l7->addWidget(panel);
    l7->addWidget(Memo4, 1);

    PageControl1->addPage(TabSheet1, QStringLiteral("Message body"));
    PageControl1->addPage(TabSheet3, QStringLiteral("Header"));
    PageControl1->addPage(TabSheet4, QStringLiteral("Links"));
    PageControl1->addPage(TabSheet2, QStringLiteral("Cheat status"));
    PageControl1->addPage(TabSheet7, QStringLiteral("Reply"));

    // Actions
    DeleteMail = new QAction(QStringLiteral("Delete complete mail"), this);
    DeleteMail->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    ClickLink = new QAction(QStringLiteral("Click selected link"), this);
    ClickLink->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    AddAntiCheat = new QAction(QStringLiteral("Add to disregard"), this);
    // WindowShortcut together with addAction lets the shortcuts work from any widget of the
    // window, whichever page is shown.
    for (QAction *a : {DeleteMail, ClickLink, AddAntiCheat}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    ActionList1Updater = new ActionUpdater(this);
    // Each execute handler is wrapped by guarded before it is bound. ClickLink and AddAntiCheat
    // also get an update handler that sets their enabled state.
    ActionList1Updater->bind(DeleteMail, guarded(this, [this] { DeleteMailExecute(); }));
    ActionList1Updater->bind(ClickLink, guarded(this, [this] { ClickLinkExecute(); }), [this] { ClickLinkUpdate(); });
    ActionList1Updater->bind(AddAntiCheat, guarded(this, [this] { AddAntiCheatExecute(); }),
                             [this] { AddAntiCheatUpdate(); });

    PopupMenu1 = new QMenu(DBGrid1);
    PopupMenu1->addAction(ClickLink);
    PopupMenu1->addAction(DeleteMail);
    connect(DBGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(p)); });
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, [this] { DBGrid1DblClick(); });

    // Button1 mirrors AddAntiCheat in three ways: it takes the action's caption, follows its
    // enabled state on every change of the action, and on a click runs it through the updater like
    // the action itself.
    Button1->setText(AddAntiCheat->text());
    connect(Button1, &QPushButton::clicked, this, [this] { ActionList1Updater->run(AddAntiCheat); });
    connect(AddAntiCheat, &QAction::changed, Button1, [this] { Button1->setEnabled(AddAntiCheat->isEnabled()); });
    connect(Button2, &QPushButton::clicked, this, guarded(this, [this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, guarded(this, [this] { Button3Click(); }));

    // Return in an edit is not a click on Send.
    for (QPushButton *b : {Button1, Button2, Button3})
        b->setAutoDefault(false);

    // Centred on the primary screen's free area, using the size set by resize above. With no
    // screen, the window keeps its default place.
    if (const QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    // Called last, when every widget and action exists.
    FormCreate();
}

void TdlgMemo::keyPressEvent(QKeyEvent *e)
{
    // Ignoring the event keeps QDialog from acting on a bare Escape; an Escape with any modifier
    // still reaches QDialog::keyPressEvent.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TdlgMemo::FormCreate()
{
    // Opens on the message body page and sets each action's enabled state once at the start.
    PageControl1->setCurrentPage(TabSheet1);
    ActionList1Updater->updateAll();
}

QString TdlgMemo::programFolder()
{
    // A folder set with setProgramFolder wins. Without one, the main window's folder is used, and
    // with no main window, the folder of the executable.
    if (!s_programFolder.isEmpty())
        return s_programFolder;
    return MainForm ? MainForm->ProgramFolder() : QCoreApplication::applicationDirPath();
}

void TdlgMemo::setProgramFolder(const QString &folder)
{
    s_programFolder = folder;
}

TdlgMemo *TdlgMemo::CreateForMail(int id, QWidget *parent)
{
    // Freed again when loading the mail fails; the caller reports the error.
    std::unique_ptr<TdlgMemo> w(new TdlgMemo);
    // Passing the current window flags keeps the view a separate top-level window while the parent
    // owns it.
    if (parent)
        w->setParent(parent, w->windowFlags());
    w->MailID = id;
    QString ptrName, linkBase, text;
    // GetMailInfo fills the program name, the base for relative links and the full stored text. If
    // it or any later step throws, the unique_ptr frees the view.
    dm->GetMailInfo(id, ptrName, linkBase, text);
    // Memo3 gets the whole mail, header and body, before ExtractLinks is called, because
    // ExtractLinks ends with the cheat test that reads Memo3.
    w->Memo3->setPlainText(forMemo(text));
    const mailview::MailParts parts = mailview::splitMail(text);
    w->Memo2->setPlainText(forMemo(parts.header));
    w->ExtractLinks(parts.body, linkBase);
    // An HTML body goes to the web view and a plain body to Memo1, and the matching hidden page is
    // made current.
    if (mailview::isHtml(parts.body)) {
        w->WebBrowser1->showMail(parts.body);
        w->PageControl2->setCurrentPage(w->TabSheet5);
    } else {
        w->Memo1->setPlainText(forMemo(parts.body));
        w->PageControl2->setCurrentPage(w->TabSheet6);
    }
    w->setWindowTitle(ptrName);
    QString to, subject;
    // To and Subject come from the header box's lines, which are split on LF because forMemo put
    // LF breaks there.
    mailview::replyFields(w->Memo2->toPlainText().split(QLatin1Char('\n')), &to, &subject);
    w->EdTo->setText(to);
    w->EdSubject->setText(subject);
    // Run again now that the links are known, so ClickLink is enabled when the mail has any links.
    w->ActionList1Updater->updateAll();
    // Ownership passes to the caller only after every step has succeeded.
    return w.release();
}

void TdlgMemo::ExtractLinks(const QString &Body, const QString &LinkBase)
{
    QList<MailLinksModel::Row> rows;
    for (const QString &link : mailview::extractLinks(Body, LinkBase))
        rows.append({link, dm->GetUrlState(link)});
    URLS->setRows(std::move(rows));
    // The first row is selected so ClickLink has a row to open at once.
    if (URLS->rowCount() > 0)
        DBGrid1->selectRow(0);
    // Every link extraction is followed by a fresh cheat test.
    Button2Click();
}

bool TdlgMemo::CheatTest()
{
    // The identifiers are read from the cheat file in the data folder under programFolder.
    const QStringList ids = mailtext::loadCheatIdentifiers(
        QDir(programFolder()).filePath(ptr::kDataFolder + QLatin1Char('/') + ptr::kCheatFileName));
    // The memo counts a line break as one character; the stored text, which the mail's own
    // test saw, has CR LF. Test that, so that a disregard text spanning lines matches alike.
    QString text = Memo3->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // The disregard texts are read fresh on every test, so a text just added takes effect at the
    // next check.
    const mailview::CheatResult r = mailview::cheatTest(text, ids, disregardTexts());
    Label1->setText(r.label);
    const QString shown = forMemo(r.text);
    // The test returns its text in CR LF form. The memo is refilled only when the LF form differs,
    // because setPlainText would reset the cursor and the undo history.
    if (Memo3->toPlainText() != shown)
        Memo3->setPlainText(shown);
    QTextCursor c = Memo3->textCursor();
    if (r.found) {
        // The found stretch is given as CR LF positions in r.text and is mapped to memo positions
        // before it is selected.
        c.setPosition(int(memoPosition(r.text, r.selStart)));
        c.setPosition(int(memoPosition(r.text, r.selEnd)), QTextCursor::KeepAnchor);
    } else {
        // With no find, any old selection is cleared so nothing stale stays marked.
        c.clearSelection();
    }
    Memo3->setTextCursor(c);
    return r.found;
}

void TdlgMemo::Button2Click()
{
    const bool found = CheatTest();
    QPalette p = GroupBox1->palette();
    // The group box background turns red after a find and white otherwise; the box fills its
    // background, so the colour shows.
    p.setColor(QPalette::Window, found ? QColor(0xFF, 0x00, 0x00) : QColor(0xFF, 0xFF, 0xFF));
    GroupBox1->setPalette(p);
}

void TdlgMemo::AddAntiCheatUpdate()
{
    const QTextCursor c = Memo3->textCursor();
    // At least two characters must be selected, counted as the memo counts them, with a line break
    // as one. For example, a one-letter selection keeps the action and Button1 disabled.
    AddAntiCheat->setEnabled(c.selectionEnd() - c.selectionStart() >= 2);
}

void TdlgMemo::AddAntiCheatExecute()
{
    // The selection is turned back into CR LF form, the same form the test's text has.
    const QString sel = selectedText(Memo3);
    const QString low = mailtext::lowerAZ(sel);
    // Both sides are compared after lowerAZ, so a text that matches a stored one after that
    // folding is not added again; the duplicate is dropped without a message.
    for (const QString &t : disregardTexts()) {
        if (mailtext::lowerAZ(t) == low)
            return;
    }
    // Rides on the shared transaction; its next commit makes it durable.
    DbStatement st(dm->IBDatabase1, dm->IBTransaction1);
    st.exec(QStringLiteral("INSERT INTO ANTICHEAT(TXT) VALUES (?)"), {sel});
    dialogs::messageBox(QMessageBox::Information, windowTitle(), sel + QStringLiteral("\nAdded as anti-cheat pattern!"),
                        QMessageBox::Ok, this);
}

void TdlgMemo::ClickLinkUpdate()
{
    // Enabled by the link count alone, since ClickLinkExecute falls back to row 0 when no row is
    // current.
    ClickLink->setEnabled(URLS->rowCount() > 0);
}

void TdlgMemo::ClickLinkExecute()
{
    const QModelIndex cur = DBGrid1->currentIndex();
    // With no current cell the first link is used; an empty list returns without opening anything.
    const int row = cur.isValid() ? cur.row() : 0;
    if (row >= URLS->rowCount())
        return;
    // The browser window gets the link and the view's title, which CreateForMail set to the
    // program name.
    TDlgBrowser::CreateWithAds(URLS->rows().at(row).url, windowTitle())->show();
}

void TdlgMemo::DBGrid1DblClick()
{
    // Runs through the updater, so a double click uses the same bound, guarded handler as the
    // shortcut and the menu.
    ActionList1Updater->run(ClickLink);
}

void TdlgMemo::DeleteMailExecute()
{
    // The mail is deleted first; then the view closes and, with WA_DeleteOnClose, frees itself. If
    // the deletion throws, guarded shows the error and the view stays open.
    dm->DeleteReceivedMail(MailID);
    close();
}

QStringList TdlgMemo::shownReplyLines() const
{
    QStringList out;
    const QTextDocument *doc = Memo4->document();
    // An empty reply gives no lines at all, not one empty line.
    if (doc->isEmpty())
        return out;
    // Laid out here as the box lays it out, also while the Reply page is not shown.
    const qreal width = Memo4->viewport()->width() - 2 * doc->documentMargin();
    QTextOption opt = doc->defaultTextOption();
    opt.setWrapMode(Memo4->wordWrapMode());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QString t = b.text();
        // Empty blocks, and every block when wrapping is off, become one line each without a
        // layout.
        if (t.isEmpty() || Memo4->lineWrapMode() == QPlainTextEdit::NoWrap) {
            out << t;
            continue;
        }
        QTextLayout layout(t, Memo4->font());
        layout.setTextOption(opt);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Each layout line is cut at this width, and its slice of the block's text becomes one
            // entry; for example, a block shown as three wrapped lines gives three entries.
            line.setLineWidth(width);
            out << t.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return out;
}

void TdlgMemo::Button3Click()
{
    // The reply file holds the shown lines, so the sent text breaks where the box broke it.
    const QByteArray bytes = mailview::replyFileBytes(EdTo->text(), EdSubject->text(), shownReplyLines());
    QString fileName, error;
    // Written into the outbox folder under programFolder. writeReplyFile reports the chosen file
    // name and, on failure, an error text.
    if (!mailview::writeReplyFile(QDir(programFolder()).filePath(ptr::kOutboxFolder), bytes, &fileName, &error)) {
        dialogs::messageBox(QMessageBox::Warning, windowTitle(), error, QMessageBox::Ok, this);
        // On failure the reply text stays in the box, so nothing typed is lost.
        return;
    }
    sounds::PlaySound(3);
    // The outbox count rises only after the file has been written; the main window's send command
    // reads this count.
    ++dm->OutboxCount;
    Memo4->clear();
}
