/*
 * Earnings window of tallyscope: each run loads the earnings page, normalises its text and applies
 * the saved pattern file of the program to find 4 cash figures, or 8 with points. When every
 * figure is found, the report is written, the main program is told once and the program ends.
 * Otherwise the window grows into the PROBLEM view: the member picks a format expression per
 * group, every match of it in the page fills the figure combos, a chosen candidate is highlighted
 * in Memo1, and "Save PATTERNS!" writes a new pattern file and retries. The group boxes can be
 * dragged onto the browser and keep their distance from the right edge on resizes.
 */
#include "tallyscope/earningmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QMimeData>
#include <QStandardItemModel>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "common/companionapp.h"
#include "common/stripgeometry.h"
#include "platform/gui/dialogs.h"
#include "protocol/earnings.h"
#include "protocol/postedmessages.h"
#include "tallyscope/earningspattern.h"

// Lets TInfoPos travel in a QVariant, which is how each candidate's position and length are stored
// as Qt::UserRole data of a combo item.
Q_DECLARE_METATYPE(ptr::TInfoPos)

namespace ptr {

namespace {

// The PROBLEM view is laid out for a window of this size; controls on the right keep their
// distance from the right edge when the window grows.
constexpr int kDesignWidth = 322;

// Figure index order used throughout: 0 to 3 are the cash figures and 4 to 7 the points figures,
// each as direct, downline, credits, debits.
const char *const kFigureNames[8] = {"Cash Direct", "Cash Downline", "Cash Credits", "Cash Debits",
                                     "Points Direct", "Points Downline", "Points Credits", "Points Debits"};

// Item i of a format combo is format i, so the combo's currentIndex picks the expression through
// cashFormatAt or pointFormatAt.
QStringList captions(const FigureFormat *formats, int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(QString::fromLatin1(formats[i].caption));
    return list;
}

// An index out of range, including -1 from a combo with no selection, gives an empty expression,
// which every caller treats as "no format chosen".
QString cashFormatAt(int index)
{
    return index >= 0 && index < kCashFormatCount ? QString::fromLatin1(CashFormats[index].expression) : QString();
}

QString pointFormatAt(int index)
{
    return index >= 0 && index < kPointFormatCount ? QString::fromLatin1(PointFormats[index].expression) : QString();
}

} // namespace

// The payload of this type is the box's object name; the browser accepts drags of this type and no
// other.
const char *DraggableGroupBox::mimeType()
{
    return "application/x-tallyscope-groupbox";
}

// Only a left press arms a drag; the press point is the origin for the drag-distance test.
void DraggableGroupBox::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    m_pressedAt = event->position().toPoint();
    QGroupBox::mousePressEvent(event);
}

void DraggableGroupBox::mouseMoveEvent(QMouseEvent *event)
{
    // A move shorter than the platform's drag distance is passed on unchanged, so an ordinary
    // click on the box does not start a drag.
    if (!m_pressed || (event->position().toPoint() - m_pressedAt).manhattanLength()
                          < QApplication::startDragDistance()) {
        QGroupBox::mouseMoveEvent(event);
        return;
    }
    // Disarmed first so one press starts at most one drag; the drag carries a picture of the box
    // and exec returns when the drop is over.
    m_pressed = false;
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(mimeType()), objectName().toUtf8());
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(grab());
    drag->exec(Qt::MoveAction);
}

// Patterns, candidate positions and the shown source all refer to this form of the page: lower
// case without CR, LF, spaces or "&nbsp;". Example: "Cash Total:\r\n 1,234" becomes
// "cashtotal:1,234".
QString normalisePageText(const QString &pageText)
{
    QString text = pageText.toLower();
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char(' '));
    text.remove(QStringLiteral("&nbsp;"));
    return text;
}

// The strip colour doubles as the cash group's colour below; "Label4" is the object name of this
// program's "x" label.
TEarningsForm::TEarningsForm(const TallyscopeArgs &args, QWidget *parent)
    : StripWindow(QColor(192, 220, 192), args.slot, QStringLiteral("Label4"), parent)
{
    // The window never grows beyond the PROBLEM view size.
    setMaximumSize(kProblemWidth, kProblemHeight);
    Label1->setToolTip(
        QStringLiteral("If PROBLEM is solved click on the caption to try procedure again!"));
    xLabel->setToolTip(QStringLiteral("Click once to stop waiting, DOUBLE CLICK to terminate!"));

    const QString folder = programFolder();
    QDir(folder).mkpath(kEarningsFolder);
    Earnings.ptrId = args.ptrId;
    Earnings.handle = args.endpoint;
    Earnings.slot = args.slot;
    Earnings.url = args.earningsUrl;
    points = args.points;
    m_stop = false;
    placeStrip();
    setCaptionText(stripCaption(Earnings.url, QStringLiteral("LOCAL")));
    // One pattern file per program: "<ptrId>.txt" in the earnings folder of the program folder.
    patternFileName = QDir(folder).filePath(kEarningsFolder + QLatin1Char('/')
                                            + QString::number(Earnings.ptrId)
                                            + QStringLiteral(".txt"));
    // The PROBLEM view is built once here; at strip height the body has no room, so it stays out
    // of sight until the window grows.
    buildProblemView();
}

// Moves the browser out of the body's layout into a vertical splitter with Memo1 below it; the
// static_cast relies on StripWindow giving the body a QVBoxLayout.
void TEarningsForm::buildProblemView()
{
    QWidget *area = body();
    auto *layout = static_cast<QVBoxLayout *>(area->layout());
    layout->removeWidget(WebBrowser1);
    Splitter1 = new QSplitter(Qt::Vertical, area);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(3);
    Splitter1->setChildrenCollapsible(false);
    Splitter1->addWidget(WebBrowser1);
    Memo1 = new QPlainTextEdit(Splitter1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    // The highlighted candidate must stay visible while the member works in the combos.
    QPalette memoPalette = Memo1->palette();
    for (const auto role : {QPalette::Highlight, QPalette::HighlightedText})
        memoPalette.setColor(QPalette::Inactive, role, memoPalette.color(QPalette::Active, role));
    Memo1->setPalette(memoPalette);
    Splitter1->addWidget(Memo1);
    // Extra height goes to the memo; the initial sizes give most of the splitter to the browser.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({504, 48});
    layout->addWidget(Splitter1);

    // The browser's own context menu is replaced by this one.
    WebBrowser1->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    acFindEarnings = PopupMenu1->addAction(QStringLiteral("FindEarnings"));
    acSaveEarnings = PopupMenu1->addAction(QStringLiteral("SaveEarnings"));
    PopupMenu1->addSeparator();
    Showsource1 = PopupMenu1->addAction(QStringLiteral("Show source"));
    // SaveEarnings is offered only after FindEarnings has converted every figure, checked on both
    // routes by which the menu can appear.
    connect(PopupMenu1, &QMenu::aboutToShow, this,
            [this] { acSaveEarnings->setEnabled(m_figuresConverted); });
    connect(WebBrowser1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        acSaveEarnings->setEnabled(m_figuresConverted);
        PopupMenu1->popup(WebBrowser1->mapToGlobal(at));
    });
    acSaveEarnings->setEnabled(false);
    connect(acFindEarnings, &QAction::triggered, this, [this] { FindEarnings(); });
    // Checked again when triggered, as the enabled state was only set when the menu opened.
    connect(acSaveEarnings, &QAction::triggered, this, [this] {
        if (m_figuresConverted)
            SaveEarnings();
    });
    connect(Showsource1, &QAction::triggered, this, &TEarningsForm::Showsource1Click);

    // Button1 only triggers the action, and the action's changed signal keeps the button's enabled
    // state the same as the action's.
    SaveShema = new QAction(QStringLiteral("Save PATTERNS!"), this);
    connect(SaveShema, &QAction::triggered, this, &TEarningsForm::SaveShemaExecute);
    Button1 = new QPushButton(SaveShema->text(), area);
    Button1->setObjectName(QStringLiteral("Button1"));
    connect(Button1, &QPushButton::clicked, SaveShema, &QAction::trigger);
    connect(SaveShema, &QAction::changed, Button1, [this] { Button1->setEnabled(SaveShema->isEnabled()); });

    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPixelSize(10);
    auto makeCombo = [](QWidget *parent, const QString &name) {
        auto *combo = new QComboBox(parent);
        combo->setObjectName(name);
        combo->setEditable(false);
        return combo;
    };
    // Builds one group box: the format combo spans row 0, Direct and Downline follow, then the
    // "--" check box with the second format combo for Credits and Debits, then those two. Each
    // figure row has a label, a candidate combo and a tool button whose action builds that
    // figure's pattern; the references and pointer arrays fill the form's members.
    auto makeGroup = [&](const QString &name, const QString &title, const QColor &colour,
                         const FigureFormat *formats, int formatCount, QComboBox *&format,
                         QComboBox *&format1, QCheckBox *&cd, const QString &prefix,
                         std::array<QComboBox **, 4> figures, std::array<QAction **, 4> actions,
                         const QString &actionPrefix) {
        auto *box = new DraggableGroupBox(title, area);
        box->setObjectName(name);
        box->setFont(verdana);
        box->setAutoFillBackground(true);
        QPalette palette = box->palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, QPalette::Window, colour);
            // Disabled text is dark grey rather than the palette's default, so it stays readable
            // on the box colour.
            palette.setColor(group, QPalette::WindowText, group == QPalette::Disabled ? QColor(64, 64, 64) : QColor(Qt::black));
        }
        box->setPalette(palette);
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(6, 4, 6, 4);
        grid->setVerticalSpacing(3);
        format = makeCombo(box, prefix == QLatin1String("c") ? QStringLiteral("cCash") : QStringLiteral("cPoints"));
        format->addItems(captions(formats, formatCount));
        grid->addWidget(format, 0, 0, 1, 3);
        format1 = makeCombo(box, format->objectName() + QLatin1Char('1'));
        format1->addItems(captions(formats, formatCount));
        cd = new QCheckBox(QStringLiteral("--"), box);
        cd->setObjectName(prefix == QLatin1String("c") ? QStringLiteral("Ccd") : QStringLiteral("Pcd"));
        // Ticked by default: credits and debits are looked for unless the member unticks them.
        cd->setChecked(true);
        const char *labels[4] = {"Direct:", "Downline:", "Credits:", "Debits:"};
        const char *suffixes[4] = {"Dir", "Dow", "Cre", "Deb"};
        int row = 1;
        for (int i = 0; i < 4; ++i) {
            // The check box row is inserted before Credits, giving rows 0 to 5: format, Direct,
            // Downline, check box, Credits, Debits.
            if (i == 2) {
                grid->addWidget(cd, row, 0);
                grid->addWidget(format1, row, 1, 1, 2);
                ++row;
            }
            grid->addWidget(new QLabel(QString::fromLatin1(labels[i]), box), row, 0);
            QComboBox *figure = makeCombo(box, prefix + QString::fromLatin1(suffixes[i]));
            // Candidate combos stay 8 characters wide however long a candidate text is.
            figure->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
            figure->setMinimumContentsLength(8);
            *figures[i] = figure;
            grid->addWidget(figure, row, 1);
            auto *action = new QAction(QStringLiteral("..."), this);
            action->setObjectName(actionPrefix + QString::fromLatin1(suffixes[i]));
            // Each "..." action stays disabled until its combo has a selected candidate
            // (updateActions).
            action->setEnabled(false);
            *actions[i] = action;
            auto *button = new QToolButton(box);
            button->setDefaultAction(action);
            button->setAutoRaise(true);
            grid->addWidget(button, row, 2);
            ++row;
        }
        return box;
    };
    gbCash = makeGroup(QStringLiteral("gbCash"), QStringLiteral("Cash"), QColor(192, 220, 192), CashFormats,
                       kCashFormatCount, cCash, cCash1, Ccd, QStringLiteral("c"), {&cDir, &cDow, &cCre, &cDeb},
                       {&acDir, &acDow, &acCre, &acDeb}, QStringLiteral("ac"));
    gbPoints = makeGroup(QStringLiteral("gbPoints"), QStringLiteral("Points"), QColor(160, 160, 164), PointFormats,
                         kPointFormatCount, cPoints, cPoints1, Pcd, QStringLiteral("p"),
                         {&pDir, &pDow, &pCre, &pDeb}, {&apDir, &apDow, &apCre, &apDeb}, QStringLiteral("ap"));
    // Applies the stored format indices; FindEarnings replaces them from the pattern file when it
    // reads one.
    cCash->setCurrentIndex(cashFormat);
    cPoints->setCurrentIndex(pointsFormat);
    cCash1->setCurrentIndex(cashCdFormat);
    cPoints1->setCurrentIndex(pointsCdFormat);

    // The design places, in the body below the 17-pixel strip.
    Button1->setGeometry(208, 21 - kStripHeight, 114, 25);
    gbCash->setGeometry(128, 55 - kStripHeight, 187, 186);
    gbPoints->setGeometry(128, 267 - kStripHeight, 187, 174);
    for (QWidget *w : {static_cast<QWidget *>(Button1), static_cast<QWidget *>(gbCash),
                       static_cast<QWidget *>(gbPoints)}) {
        // Margin from the right edge of the design width. Example: gbCash at x 128 with width 187
        // has right() 314, so its margin is 322 - 314 - 1 = 7 and in an 800-wide body it moves to
        // x 606.
        m_rightMargins.insert(w, kDesignWidth - w->geometry().right() - 1);
        // Raised above the splitter, which fills the same body and would otherwise cover them.
        w->raise();
    }
    gbPoints->setVisible(points);

    // activated fires only on the member's choice, so a setCurrentIndex from code does not refill
    // candidates; TryProcedure calls collectCandidates itself.
    for (QComboBox *format : {cCash, cCash1, cPoints, cPoints1})
        connect(format, &QComboBox::activated, this, [this, format] { collectCandidates(format); });
    // Index i follows kFigureNames: i >= 4 selects the points group and i % 4 >= 2 credits or
    // debits. Example: i 6 (pCre) builds from cPoints1.
    const std::array<std::pair<QComboBox *, QAction *>, 8> pairs{{{cDir, acDir}, {cDow, acDow}, {cCre, acCre},
                                                                  {cDeb, acDeb}, {pDir, apDir}, {pDow, apDow},
                                                                  {pCre, apCre}, {pDeb, apDeb}}};
    for (int i = 0; i < 8; ++i) {
        QComboBox *combo = pairs[i].first;
        connect(combo, &QComboBox::activated, this, [this, combo] { cDirChange(combo); });
        // currentIndexChanged also fires on changes made by code, so action enabling follows every
        // selection.
        connect(combo, &QComboBox::currentIndexChanged, this, &TEarningsForm::updateActions);
        // A failed build leaves patterns[i] as it was.
        connect(pairs[i].second, &QAction::triggered, this, [this, i, combo] {
            if (auto pattern = BuildPattern(combo, i >= 4, i % 4 >= 2))
                patterns[i] = *pattern;
        });
    }
    connect(Ccd, &QCheckBox::toggled, this, &TEarningsForm::CcdClick);
    connect(Pcd, &QCheckBox::toggled, this, &TEarningsForm::PcdClick);
    watchBrowserDrops();
    updateActions();
}

void TEarningsForm::resizeEvent(QResizeEvent *event)
{
    StripWindow::resizeEvent(event);
    placeRightAnchored();
}

void TEarningsForm::placeRightAnchored()
{
    const int right = body()->width();
    for (auto it = m_rightMargins.cbegin(); it != m_rightMargins.cend(); ++it) {
        QWidget *w = it.key();
        // Keeps the recorded right margin: x = body width - margin - widget width.
        w->move(right - it.value() - w->width(), w->y());
    }
}

// Figure indices as in kFigureNames; at() throws std::out_of_range outside 0 to 7.
QComboBox *TEarningsForm::figureCombo(int figure) const
{
    const std::array<QComboBox *, 8> combos{cDir, cDow, cCre, cDeb, pDir, pDow, pCre, pDeb};
    return combos.at(figure);
}

// A figure's action is enabled only when its combo has candidates and one of them is selected.
void TEarningsForm::updateActions()
{
    const std::array<std::pair<QComboBox *, QAction *>, 8> pairs{{{cDir, acDir}, {cDow, acDow}, {cCre, acCre},
                                                                  {cDeb, acDeb}, {pDir, apDir}, {pDow, apDow},
                                                                  {pCre, apCre}, {pDeb, apDeb}}};
    for (const auto &[combo, action] : pairs)
        action->setEnabled(combo->count() > 0 && combo->currentIndex() >= 0);
    SaveShemaUpdate();
}

// Cash is ready with Direct and Downline chosen, plus Credits and Debits while cCash1 is enabled
// (its check box ticked); points count only when the run includes points. Button1 mirrors the
// action.
void TEarningsForm::SaveShemaUpdate()
{
    const bool cash = acDir->isEnabled() && acDow->isEnabled()
                      && (!cCash1->isEnabled() || (acCre->isEnabled() && acDeb->isEnabled()));
    const bool pointsReady = !points
                             || (apDir->isEnabled() && apDow->isEnabled()
                                 && (!cPoints1->isEnabled() || (apCre->isEnabled() && apDeb->isEnabled())));
    SaveShema->setEnabled(cash && pointsReady);
    Button1->setEnabled(SaveShema->isEnabled());
}

void TEarningsForm::collectCandidates(QComboBox *formatCombo)
{
    const bool cash = formatCombo == cCash || formatCombo == cCash1;
    // cCash fills Direct and Downline, cCash1 Credits and Debits, cPoints the points Direct and
    // Downline, and any other combo (cPoints1) the points Credits and Debits.
    QComboBox *first = formatCombo == cCash ? cDir : formatCombo == cCash1 ? cCre : formatCombo == cPoints ? pDir : pCre;
    QComboBox *second = formatCombo == cCash ? cDow : formatCombo == cCash1 ? cDeb : formatCombo == cPoints ? pDow : pDeb;
    first->clear();
    second->clear();
    const int index = formatCombo->currentIndex();
    const QString format = cash ? cashFormatAt(index) : pointFormatAt(index);
    if (format.isEmpty()) {
        updateActions();
        return;
    }
    // Only a cash format sets the memo text; the memo widget is filled only outside the strip, and
    // syncMemo fills it later.
    if (cash) {
        m_memoText = pageText;
        if (!isStrip())
            syncMemo();
    }

    struct Candidate {
        QString text;
        TInfoPos pos;
    };
    std::vector<Candidate> candidates;
    RegExpr re;
    re.setExpression(format);
    // Every match of the format expression in the normalised page becomes a candidate; cDirChange
    // treats the stored position as counting from 1.
    for (bool hit = re.exec(pageText); hit; hit = re.execNext())
        candidates.push_back({re.match(), {re.matchPos(), re.matchLen()}});
    // Sorted by text, as the member looks a figure up by its value; the page order is kept
    // among equal texts.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return QString::compare(a.text, b.text, Qt::CaseInsensitive) < 0;
    });
    // Each combo gets items of its own, as a model owns the items put into it.
    for (QComboBox *combo : {first, second}) {
        QList<QStandardItem *> items;
        items.reserve(qsizetype(candidates.size()));
        for (const Candidate &c : candidates) {
            auto *item = new QStandardItem(c.text);
            item->setData(QVariant::fromValue(c.pos), Qt::UserRole);
            items.append(item);
        }
        auto *model = static_cast<QStandardItemModel *>(combo->model());
        // Signals are blocked while the model is rebuilt, so updateActions runs once at the end
        // instead of on each intermediate change.
        const QSignalBlocker block(combo);
        model->clear();
        if (!items.isEmpty())
            model->appendColumn(items);
        // No candidate is preselected; the member or TryProcedure chooses one.
        combo->setCurrentIndex(-1);
    }
    updateActions();
}

// The memo is reset only when its text changed, since setting the text again would drop the
// selection and scroll position.
void TEarningsForm::syncMemo()
{
    if (m_memoShown == m_memoText)
        return;
    Memo1->setPlainText(m_memoText);
    m_memoShown = m_memoText;
}

// Highlights the chosen candidate in Memo1; a combo with no selection has no convertible data and
// nothing is highlighted.
void TEarningsForm::cDirChange(QComboBox *figureCombo)
{
    syncMemo();
    const QVariant data = figureCombo->currentData(Qt::UserRole);
    if (!data.canConvert<TInfoPos>())
        return;
    const TInfoPos pos = data.value<TInfoPos>();
    QTextCursor cursor = Memo1->textCursor();
    // Example: position 10 and length 4 select memo characters 9 to 13.
    cursor.setPosition(pos.position - 1);
    cursor.setPosition(pos.position - 1 + pos.length, QTextCursor::KeepAnchor);
    Memo1->setTextCursor(cursor);
    Memo1->ensureCursorVisible();
}

// Ticking refills the cash Credits and Debits candidates, unticking empties them; the enabled
// state of cCash1 then tells SaveShemaUpdate and SaveShemaExecute whether credits and debits are
// wanted.
void TEarningsForm::CcdClick()
{
    if (Ccd->isChecked()) {
        collectCandidates(cCash1);
    } else {
        cCre->clear();
        cDeb->clear();
    }
    // This also runs when FindEarnings sets the check box from a pattern file.
    for (QWidget *w : {static_cast<QWidget *>(cCash1), static_cast<QWidget *>(cCre), static_cast<QWidget *>(cDeb)})
        w->setEnabled(Ccd->isChecked());
    updateActions();
}

void TEarningsForm::PcdClick()
{
    if (Pcd->isChecked()) {
        collectCandidates(cPoints1);
    } else {
        pCre->clear();
        pDeb->clear();
    }
    for (QWidget *w : {static_cast<QWidget *>(cPoints1), static_cast<QWidget *>(pCre), static_cast<QWidget *>(pDeb)})
        w->setEnabled(Pcd->isChecked());
    updateActions();
}

// Builds the saved pattern of one figure from the page text and the chosen candidate's position
// and length, under the group's main format or its credit/debit format; nullopt when either is
// missing or buildPattern reports an error.
std::optional<QString> TEarningsForm::BuildPattern(QComboBox *combo, bool pointsFigure, bool creditDebit)
{
    QComboBox *formatCombo = pointsFigure ? (creditDebit ? cPoints1 : cPoints) : (creditDebit ? cCash1 : cCash);
    const QString format = pointsFigure ? pointFormatAt(formatCombo->currentIndex())
                                        : cashFormatAt(formatCombo->currentIndex());
    const QVariant data = combo->currentData(Qt::UserRole);
    if (format.isEmpty() || !data.canConvert<TInfoPos>())
        return std::nullopt;
    const TInfoPos pos = data.value<TInfoPos>();
    const BuiltPattern built = buildPattern(pageText, format, pos.position, pos.length);
    if (built.error.isEmpty())
        return built.pattern;
    // A refused pattern's error text is shown in an input dialog titled "ERROR"; other errors get
    // a warning box.
    if (built.refused) {
        QString shown = built.error;
        dialogs::inputQuery(QStringLiteral("ERROR"), QStringLiteral("RX"), shown, this);
    } else {
        dialogs::messageBox(QMessageBox::Warning, dialogs::applicationTitle(), built.error, QMessageBox::Ok, this);
    }
    return std::nullopt;
}

// Rebuilds every wanted pattern from the current choices and writes the pattern file only when all
// of them build, then retries the procedure with the file.
void TEarningsForm::SaveShemaExecute()
{
    Button1->hide();
    QCoreApplication::processEvents();
    for (int i = 0; i < 8; ++i) {
        const bool creditDebit = i % 4 >= 2;
        // Cash figures are always wanted, points figures only with points, and credits or debits
        // only while their group's check box is ticked. Example: points on with Pcd unticked skips
        // i 6 and 7, leaving patterns[6] and [7] as they were.
        const bool wanted = (i < 4 || points) && (!creditDebit || (i < 4 ? Ccd : Pcd)->isChecked());
        if (!wanted)
            continue;
        const auto pattern = BuildPattern(figureCombo(i), i >= 4, creditDebit);
        if (!pattern) {
            // Nothing is saved from a set with a figure missing; the member can choose again.
            dialogs::messageBox(QMessageBox::Warning, dialogs::applicationTitle(),
                                QStringLiteral("No pattern for %1: the patterns were not saved.")
                                    .arg(QString::fromLatin1(kFigureNames[i])),
                                QMessageBox::Ok, this);
            Button1->show();
            return;
        }
        patterns[i] = *pattern;
    }
    EarningsPatterns file;
    file.cashFormat = cCash->currentIndex();
    file.pointsFormat = cPoints->currentIndex();
    // -1 stores "no credits and debits", which FindEarnings reads back as both figures being 0.
    file.cashCdFormat = cCash1->isEnabled() ? cCash1->currentIndex() : -1;
    file.pointsCdFormat = cPoints1->isEnabled() ? cPoints1->currentIndex() : -1;
    file.patterns = QStringList(patterns.begin(), patterns.end());
    QString error;
    if (!writePatternFile(patternFileName, file, points, Label1->text(), &error))
        dialogs::messageBox(QMessageBox::Critical, dialogs::applicationTitle(), error, QMessageBox::Ok, this);
    Button1->show();
    // Also reached after a write error, when the retry reads the file that is still on disk.
    RetryProcedure();
}

// Writes the normalised source of the page now shown to Tmp/source.txt in the program folder and
// opens it with the desktop's handler for that file.
void TEarningsForm::Showsource1Click()
{
    const QString text = normalisePageText(WebBrowser1->GetSource());
    const QString folder = programFolder();
    QFile file(QDir(folder).filePath(QStringLiteral("Tmp/source.txt")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        dialogs::messageBox(QMessageBox::Critical, dialogs::applicationTitle(), file.errorString(), QMessageBox::Ok,
                            this);
        return;
    }
    file.write(text.toUtf8());
    file.close();
    QDesktopServices::openUrl(QUrl::fromLocalFile(file.fileName()));
}

// True only for a dragged group box.
bool TEarningsForm::WebBrowser1DragOver(const QMimeData *data) const
{
    return data && data->hasFormat(QString::fromLatin1(DraggableGroupBox::mimeType()));
}

void TEarningsForm::WebBrowser1DragDrop(const QMimeData *data, const QPoint &at)
{
    if (!WebBrowser1DragOver(data))
        return;
    // The payload names the box; a name matching neither group box is ignored.
    const QString name = QString::fromUtf8(data->data(QString::fromLatin1(DraggableGroupBox::mimeType())));
    QWidget *box = name == gbCash->objectName() ? static_cast<QWidget *>(gbCash)
                   : name == gbPoints->objectName() ? static_cast<QWidget *>(gbPoints) : nullptr;
    if (!box)
        return;
    // The browser fills the body from its top left, so its point is the body's point.
    box->move(at);
    // A new right margin is recorded so later resizes keep the dropped box's distance from the
    // right edge. Example: body 800 wide, box at x 500 with width 187 gives right() 686 and margin
    // 113.
    m_rightMargins.insert(box, body()->width() - box->geometry().right() - 1);
}

void TEarningsForm::watchBrowserDrops()
{
    // The engine's drag events reach the view's render widget, which appears on the first
    // load: watch the view and whatever children it gets.
    WebBrowser1->setAcceptDrops(true);
    WebBrowser1->installEventFilter(this);
    for (QWidget *child : WebBrowser1->findChildren<QWidget *>())
        child->installEventFilter(this);
}

// Filters the browser and its child widgets: drag and drop on them is handled here and returns
// true, so the browser engine never sees it; every other event goes to the base filter.
bool TEarningsForm::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    // Only direct children of the browser get the filter when they appear.
    case QEvent::ChildAdded:
        if (watched == WebBrowser1) {
            if (auto *child = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                child->installEventFilter(this);
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The browser takes a group box and nothing else (no file or link dropped into it).
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (WebBrowser1DragOver(drag->mimeData()))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        if (WebBrowser1DragOver(drop->mimeData())) {
            // The drop point is in the coordinates of the widget that got the event and is mapped
            // to the browser's.
            auto *widget = static_cast<QWidget *>(watched);
            WebBrowser1DragDrop(drop->mimeData(), widget->mapTo(WebBrowser1, drop->position().toPoint()));
            drop->acceptProposedAction();
        } else {
            drop->ignore();
        }
        return true;
    }
    default:
        break;
    }
    return StripWindow::eventFilter(watched, event);
}

void TEarningsForm::FormActivate()
{
    // Each started procedure waits for its pages again; an earlier "x" only ended the wait
    // it interrupted.
    m_stop = false;
    // Not waited for; LoadPage below waits for the earnings page.
    WebBrowser1->navigate(QStringLiteral("about:blank"));
    pageText = normalisePageText(LoadPage(Earnings.url));
    if (m_ending)
        return;
    TryProcedure();
}

// Goes through runProcedure, so a retry while a procedure runs is dropped; m_stop is reset inside,
// once the retry has really started.
void TEarningsForm::RetryProcedure()
{
    runProcedure([this] {
        m_stop = false;
        TryProcedure();
    });
}

// One attempt: the window goes back to the strip, the page is loaded again and FindEarnings tries
// the saved patterns; when figures are missing, the combos are prepared and the window grows into
// the PROBLEM view.
void TEarningsForm::TryProcedure()
{
    Label2->setText(QStringLiteral("downloading ..."));
    // Restores the strip place first, so the PROBLEM view grows from the slot's own position.
    placeStrip();
    pageText = normalisePageText(LoadPage(Earnings.url));
    if (m_ending)
        return;
    const int result = FindEarnings();
    if (result == needed)
        return; // the report has been written and the program ends (or waits after a write error)
    // An unreadable pattern file stops the run where it is: no PROBLEM view, whose save would
    // replace the file; the member ends the run with "x" or "Terminate?".
    if (result < 0)
        return;
    // The format combos take the indices last read from a pattern file, or their initial values
    // when none was read.
    cPoints->setCurrentIndex(pointsFormat);
    cCash->setCurrentIndex(cashFormat);
    if (pointsCdFormat >= 0)
        cPoints1->setCurrentIndex(pointsCdFormat);
    if (cashCdFormat >= 0)
        cCash1->setCurrentIndex(cashCdFormat);
    // Refills every group's candidates, as setCurrentIndex from code does not trigger activated.
    for (QComboBox *format : {cPoints1, cCash1, cPoints, cCash})
        collectCandidates(format);
    // Figures that the saved patterns found are preselected by exact, case-sensitive text; other
    // combos keep no selection.
    for (int i = 0; i < 8; ++i) {
        QComboBox *combo = figureCombo(i);
        combo->setCurrentIndex(figureTexts[i].isEmpty()
                                   ? -1
                                   : combo->findText(figureTexts[i], Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    syncMemo();
    Label2->setText(QStringLiteral("PROBLEM"));
    growToProblemView();
}

// Returns -1 when the pattern file cannot be read, otherwise the number of figures found. When
// that equals needed, the figures are converted and SaveEarnings writes the report and ends the
// program. Example: no points, no cash credits and debits in the file, Direct and Downline found:
// found 2 + 2 = 4 = needed.
int TEarningsForm::FindEarnings()
{
    needed = points ? 8 : 4;
    found = 0;
    m_figuresConverted = false;
    figureTexts.fill(QString());
    gbPoints->setVisible(points);
    // A file that is not in the program's own format counts as missing: the member is
    // asked and the next save replaces it.
    QString error;
    // No file and no error leaves found at 0, below needed, so the PROBLEM view follows.
    const std::optional<EarningsPatterns> file = readPatternFile(patternFileName, points, &error);
    if (!error.isEmpty()) {
        dialogs::messageBox(QMessageBox::Critical, dialogs::applicationTitle(), error, QMessageBox::Ok, this);
        return -1;
    }
    if (file) {
        cashFormat = file->cashFormat;
        pointsFormat = file->pointsFormat;
        cashCdFormat = file->cashCdFormat;
        pointsCdFormat = file->pointsCdFormat;
        cCash->setCurrentIndex(cashFormat);
        cPoints->setCurrentIndex(pointsFormat);
        // Without a stored credit/debit format the second combo gets a fixed default index, ready
        // for when the member ticks the box.
        cCash1->setCurrentIndex(cashCdFormat < 0 ? 3 : cashCdFormat);
        cPoints1->setCurrentIndex(pointsCdFormat < 0 ? 5 : pointsCdFormat);
        // Setting the check box runs CcdClick or PcdClick, which refill or empty those candidates.
        Ccd->setChecked(cashCdFormat >= 0);
        Pcd->setChecked(pointsCdFormat >= 0);

        const int groups = points ? 2 : 1;
        for (int g = 0; g < groups; ++g) {
            const int base = 4 * g;
            const int format = g == 0 ? cashFormat : pointsFormat;
            const int cdFormat = g == 0 ? cashCdFormat : pointsCdFormat;
            auto expression = [g](int index) { return g == 0 ? cashFormatAt(index) : pointFormatAt(index); };
            FindFigure(base, file->patterns.at(base), expression(format));
            FindFigure(base + 1, file->patterns.at(base + 1), expression(format));
            // A group without a credit/debit format has credits and debits "0", counted as found.
            if (cdFormat < 0) {
                figureTexts[base + 2] = figureTexts[base + 3] = QStringLiteral("0");
                found += 2;
            } else {
                FindFigure(base + 2, file->patterns.at(base + 2), expression(cdFormat));
                FindFigure(base + 3, file->patterns.at(base + 3), expression(cdFormat));
            }
        }
    }
    if (found != needed)
        return found;

    // Points values stay 0 when the run has no points.
    std::array<qint64, 8> values{};
    for (int i = 0; i < needed; ++i)
        values[i] = FigureToCurrency(figureTexts[i]).value_or(0); // every text found converts
    Earnings.cashDirect = values[0];
    Earnings.cashDownline = values[1];
    Earnings.cashCredits = values[2];
    Earnings.cashDebits = values[3];
    Earnings.pointsDirect = values[4];
    Earnings.pointsDownline = values[5];
    Earnings.pointsCredits = values[6];
    Earnings.pointsDebits = values[7];
    m_figuresConverted = true;
    SaveEarnings();
    return found;
}

// Two steps: the saved pattern's first match in the page text gives a spot, and the format
// expression's first match within that spot is the figure text. found grows only when both match
// and the text converts.
void TEarningsForm::FindFigure(int figure, const QString &pattern, const QString &format)
{
    figureTexts[figure].clear();
    try {
        RegExpr re;
        re.setExpression(pattern);
        if (!re.exec(pageText))
            return;
        const QString spot = re.match();
        re.setExpression(format);
        if (!re.exec(spot))
            return;
        // A figure beyond the currency range is not a figure: a page cannot overflow it.
        if (!FigureToCurrency(re.match()))
            return;
        figureTexts[figure] = re.match();
        ++found;
    } catch (const RegExprError &) {
        // A pattern the engine refuses finds nothing; the member is asked again.
    }
}

// On a write error the member is told, false is returned and the window stays; on success the main
// program is told and the program ends.
bool TEarningsForm::SaveEarnings()
{
    const EarningsFigures figures{Earnings.cashDirect,   Earnings.cashDownline,   Earnings.cashCredits,
                                  Earnings.cashDebits,   Earnings.pointsDirect,   Earnings.pointsDownline,
                                  Earnings.pointsCredits, Earnings.pointsDebits};
    QString error;
    if (!writeEarningsReport(QDir(programFolder()).filePath(kEarningsFolder), Earnings.ptrId, figures, points,
                             &error)) {
        dialogs::messageBox(QMessageBox::Critical, dialogs::applicationTitle(), error, QMessageBox::Ok, this);
        return false;
    }
    // The finish message is posted before the program ends; processEvents lets queued work run
    // before terminateProgram.
    postFinished();
    QCoreApplication::processEvents();
    terminateProgram();
    return true;
}

// Only the grown window retries.
void TEarningsForm::captionClicked()
{
    if (height() > kStripHeight)
        RetryProcedure();
}

// While not at PROBLEM, "x" ends the current page wait through m_stop; at PROBLEM it closes the
// window, and closeEvent ends the program.
void TEarningsForm::xClicked()
{
    if (Label2->text() != QLatin1String("PROBLEM"))
        m_stop = true;
    else
        close();
}

// Guards WM_EARNINGSFINISHED so it is posted once, although SaveEarnings, terminateProgram and
// closeEvent each call this; SaveEarnings followed by terminateProgram sends one message.
void TEarningsForm::postFinished()
{
    if (m_finishPosted)
        return;
    m_finishPosted = true;
    postMessage(Earnings.handle, WM_EARNINGSFINISHED, 0, Earnings.slot);
}

// Every close is accepted: the main program is told, m_stop ends any running wait and the event
// loop stops.
void TEarningsForm::closeEvent(QCloseEvent *event)
{
    postFinished();
    m_stop = true;
    event->accept();
    endAfterClose();
}

// Tells the main program before the window goes away and the event loop ends.
void TEarningsForm::terminateProgram()
{
    postFinished();
    StripWindow::terminateProgram();
}

// Hands the parsed arguments and the usage text to runCompanionWindow, instantiated with
// TEarningsForm as the window.
int runTallyscope(const QStringList &args)
{
    return runCompanionWindow<TEarningsForm>(parseTallyscopeArgs(args), kTallyscopeUsage);
}

} // namespace ptr
