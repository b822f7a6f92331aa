#include "postcrawl/inboxmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "common/companionapp.h"
#include "common/linkscan.h"
#include "common/stripgeometry.h"
#include "protocol/inbox.h"
#include "protocol/postedmessages.h"

namespace ptr {

XClickAction inboxXClickAction(const QString &state)
{
    // State words ("PROBLEM", "EMPTY", "FINISHED", "QUITED", with countdown dots) are the
    // only upper-case texts of the state label.
    if (state == state.toUpper())
        return XClickAction::CloseAndEnd;
    if (state == QLatin1String("downloading ..."))
        return XClickAction::StopWaiting;
    return XClickAction::Nothing;
}

QColor inboxXHoverColour(const QString &state)
{
    if (state == QLatin1String("QUITED") || state == QLatin1String("EMPTY")
        || state == QLatin1String("FINISHED") || state == QLatin1String("KEPT")
        || state == QLatin1String("NO FORM"))
        return Qt::black;
    return Qt::gray;
}

TInboxForm::TInboxForm(const PostcrawlArgs &args, QWidget *parent)
    : StripWindow(QColor(166, 202, 240), args.slot, QStringLiteral("Label3"), parent)
    , Timer1(new QTimer(this))
{
    setWindowOpacity(200.0 / 255.0);
    Label1->setToolTip(QStringLiteral("If PROBLEM then click to solve, and then click again to continue!"));
    Label2->setToolTip(QStringLiteral(
        "If PROBLEM then double click to solve, and then double click again to continue!"));
    xLabel->setToolTip(QStringLiteral("Click once to stop waiting, DOUBLE CLICK to terminate "));
    xLabel->setVisible(false);
    connect(xLabel, &ClickLabel::entered, this, [this] {
        QFont f = xLabel->font();
        f.setBold(true);
        xLabel->setFont(f);
        xLabel->setStyleSheet(
            QStringLiteral("color: %1").arg(inboxXHoverColour(Label2->text()).name()));
    });
    connect(xLabel, &ClickLabel::left, this, [this] {
        QFont f = xLabel->font();
        f.setBold(false);
        xLabel->setFont(f);
    });

    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TInboxForm::Timer1Timer);

    Inbox.ptrId = args.ptrId;
    Inbox.handle = args.endpoint;
    Inbox.slot = args.slot;
    Inbox.inboxUrl = args.inboxUrl;
    Inbox.linkPattern = args.linkPattern;
    inboxFolder = QDir(programFolder()).filePath(kInboxFolder);
    m_stop = false;
    placeStrip();
    setCaptionText(stripCaption(Inbox.inboxUrl, QString()));
}

TInboxForm::~TInboxForm()
{
    // Every end of a run whose window was created tells the main program, once.
    postMessage(Inbox.handle, WM_INBOXFINISHED, endState, Inbox.slot);
}

void TInboxForm::showEvent(QShowEvent *event)
{
    StripWindow::showEvent(event);
    xLabel->setVisible(true);
}

void TInboxForm::FormActivate()
{
    m_stop = false;
    endState = InboxEndOther;
    WebBrowser1->navigate(QStringLiteral("about:blank"));
    WaitLoaded();
    Label2->setText(QStringLiteral("downloading ..."));
    const QString text = LoadPage(Inbox.inboxUrl);
    if (m_ending)
        return;
    pageLines = splitPageLines(text);
    wholePage = pageLines.join(QStringLiteral("\r\n"));
    if (m_stop) {
        Label2->setText(QStringLiteral("QUITED"));
        Label2->repaint();
        startCountdown(1);
        return;
    }

    messageLinks.clear();
    QStringList linkTexts;
    for (const InboxLink &link : scanInboxLines(pageLines, Inbox.linkPattern)) {
        messageLinks.append(link.address);
        linkTexts.append(link.text);
    }

    if (messageLinks.isEmpty()) {
        const QString lower = lowerKeepingPositions(wholePage);
        if (lower.contains(QLatin1String("inbox")) && lower.contains(QLatin1String("message"))) {
            Label2->setText(QStringLiteral("EMPTY"));
            endState = InboxEndEmptied;
            QCoreApplication::processEvents();
            m_stop = true;
            startCountdown(0);
            return;
        }
        // A login page, and any page we cannot read (an empty text, "message" without
        // "inbox"): the member looks at it in the PROBLEM view.
        Label2->setText(QStringLiteral("PROBLEM"));
        captionClicked();
        return;
    }

    LoadPage(Inbox.inboxUrl);
    if (m_ending)
        return;
    const bool allSaved = !m_stop && downloadMessages(linkTexts);
    if (m_ending)
        return;
    if (m_stop) {
        close();
        return;
    }
    if (!allSaved) {
        // Every saved file stays for import; the site keeps all its messages, so a later
        // run brings them again (a duplicate at worst, never a loss).
        endWith(QStringLiteral("KEPT"), InboxEndKept);
        return;
    }
    deleteMessages();
}

bool TInboxForm::downloadMessages(const QStringList &linkTexts)
{
    const QStringList links = messageLinks;
    const int count = int(links.size());
    bool allSaved = true;
    QDir().mkpath(inboxFolder);
    for (int n = count; n >= 1; --n) {
        // A close request empties the links: no further download.
        if (messageLinks.isEmpty() || m_stop)
            return false;
        Label2->setText(QStringLiteral("%1 of %2").arg(count - n + 1).arg(count));
        QCoreApplication::processEvents();
        const std::optional<QByteArray> body =
            WebBrowser1->download(links.at(n - 1), [this] { return m_stop; });
        // An empty message is saved as an empty file: the site may delete it.
        if (!body) {
            allSaved = false;
            continue;
        }
        if (writeInboxMessage(inboxFolder, Inbox.ptrId, n, linkTexts.at(n - 1), *body, nullptr,
                              links.at(n - 1))
                .isEmpty())
            allSaved = false;
    }
    return allSaved;
}

namespace {

bool looksLikeAnInbox(const QStringList &lines)
{
    const QString lower = lowerKeepingPositions(lines.join(QStringLiteral("\r\n")));
    return lower.contains(QLatin1String("inbox")) && lower.contains(QLatin1String("message"));
}

bool sameListing(const QList<InboxLink> &a, const QList<InboxLink> &b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(), [](const InboxLink &x, const InboxLink &y) {
        return x.address == y.address && x.text == y.text;
    });
}

} // namespace

void TInboxForm::deleteMessages()
{
    Label2->setText(QStringLiteral("selecting ..."));
    QCoreApplication::processEvents();
    const QString text = LoadPage(Inbox.inboxUrl);
    if (m_ending)
        return;
    if (m_stop) {
        close();
        return;
    }
    // A message that came after the downloads would be deleted unsaved.
    QStringList lines = splitPageLines(text);
    const QList<InboxLink> before = scanInboxLines(lines, Inbox.linkPattern);
    const QSet<QString> saved(messageLinks.cbegin(), messageLinks.cend());
    QStringList listed;
    for (const InboxLink &link : before) {
        if (!saved.contains(link.address)) {
            endWith(QStringLiteral("KEPT"), InboxEndKept);
            return;
        }
        listed << link.address;
    }
    if (listed.isEmpty()) {
        // Gone meanwhile; a page that is no inbox (logged out) may still hide them.
        if (looksLikeAnInbox(lines))
            endWith(QStringLiteral("FINISHED"), InboxEndEmptied);
        else
            endWith(QStringLiteral("KEPT"), InboxEndNotDeleted);
        return;
    }

    const auto [form, ticked] = CheckAllBoxes(listed);
    if (form < 0) {
        endWith(QStringLiteral("NO FORM"), InboxEndNoForm);
        return;
    }
    if (ticked == 0) {
        endWith(QStringLiteral("KEPT"), InboxEndNotDeleted);
        return;
    }
    WaitLoaded();
    QCoreApplication::processEvents();
    Label2->setText(QStringLiteral("deleting ..."));
    QCoreApplication::processEvents();
    // From the press on, until the inbox is seen again, the site may have deleted any of them:
    // an end before that look must not let the main program take what is listed later for
    // the messages stored now.
    endState = InboxEndPartlyDeleted;
    if (!ClickDeleteButtons(form)) {
        endWith(QStringLiteral("KEPT"), InboxEndNotDeleted);
        return;
    }
    if (m_ending)
        return;

    // Only the inbox itself tells what the site deleted: a press may have been answered by a
    // question ("Really delete?"), an error, or nothing at all.
    const QString afterText = LoadPage(Inbox.inboxUrl);
    if (m_ending)
        return;
    if (m_stop) {
        close();
        return;
    }
    QStringList afterLines = splitPageLines(afterText);
    const QList<InboxLink> after = scanInboxLines(afterLines, Inbox.linkPattern);
    const bool anyListed = std::any_of(after.cbegin(), after.cend(),
                                       [&saved](const InboxLink &l) { return saved.contains(l.address); });
    if (!anyListed && (!after.isEmpty() || looksLikeAnInbox(afterLines)))
        endWith(QStringLiteral("FINISHED"), InboxEndEmptied);
    else if (sameListing(after, before))
        endWith(QStringLiteral("KEPT"), InboxEndNotDeleted);
    else // something went, and what is listed at a saved address may be a new message in its place
        endWith(QStringLiteral("KEPT"), InboxEndPartlyDeleted);
}

std::pair<int, int> TInboxForm::CheckAllBoxes(const QStringList &links)
{
    // Only the form that lists the messages is touched: other forms of the page may hold
    // buttons such as "Delete account".
    const QString script = QStringLiteral(
        "(function(links){var forms=document.forms;"
        "for(var i=0;i<forms.length;i++){"
        "var h=forms[i].outerHTML.split('&amp;').join('&'),all=true;"
        "for(var j=0;j<links.length;j++)if(h.indexOf(links[j])<0){all=false;break;}"
        "if(!all)continue;"
        "var els=forms[i].elements,count=els.length,n=0;"
        "for(var k=0;k<count;k++){var e=els[k];"
        "if(String(e.type||'').toLowerCase()=='checkbox'){e.checked=true;n++;}}"
        "return [i,n];}"
        "return [-1,0];})(%1)")
        .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(links))
                                   .toJson(QJsonDocument::Compact)));
    const QVariantList answer = WebBrowser1->evaluate(script).toList();
    if (answer.size() != 2)
        throw std::runtime_error("The inbox page could not be read for deleting.");
    return {answer.at(0).toInt(), answer.at(1).toInt()};
}

bool TInboxForm::ClickDeleteButtons(int formIndex)
{
    const QString script = QStringLiteral(
        "(function(i){var f=document.forms[i];if(!f)return false;"
        "var els=f.elements,count=els.length;"
        "for(var k=0;k<count;k++){var e=els[k];"
        "if(String(e.type||'').toLowerCase()=='submit'"
        "&&String(e.value||'').toLowerCase().indexOf('delete')>=0){e.click();return true;}}"
        "return false;})(%1)")
        .arg(formIndex);
    // The click sends the form: the page wait after it must wait for that load.
    WebBrowser1->expectLoad();
    const QVariant clicked = WebBrowser1->evaluate(script);
    if (!clicked.isValid())
        throw std::runtime_error("The delete button of the inbox page could not be pressed.");
    if (clicked.toBool())
        WaitLoaded();
    return clicked.toBool();
}

void TInboxForm::endWith(const QString &state, InboxEnd end)
{
    endState = end;
    Label2->setText(state);
    startCountdown(0);
}

void TInboxForm::startCountdown(int start)
{
    countdown = start;
    Timer1->start();
}

void TInboxForm::Timer1Timer()
{
    --countdown;
    Label2->setText(Label2->text() + QLatin1Char('.'));
    if (countdown < 0)
        close();
}

void TInboxForm::captionClicked()
{
    if (isStrip() && Label2->text() == QLatin1String("PROBLEM")) {
        growToProblemView();
    } else if (height() == kProblemHeight) {
        shrinkToStrip();
        m_stop = false;
        runProcedure([this] { FormActivate(); });
    }
}

void TInboxForm::xClicked()
{
    switch (inboxXClickAction(Label2->text())) {
    case XClickAction::CloseAndEnd:
        close();
        terminateProgram();
        break;
    case XClickAction::StopWaiting:
        m_stop = true;
        break;
    case XClickAction::Nothing:
        break;
    }
}

void TInboxForm::closeEvent(QCloseEvent *event)
{
    // Emptying the links stops a running download loop before its next download.
    messageLinks.clear();
    const bool allow = m_stop;
    m_stop = true;
    if (!allow) {
        event->ignore();
        return;
    }
    Timer1->stop();
    event->accept();
    endAfterClose();
}

void TInboxForm::terminateProgram()
{
    messageLinks.clear();
    Timer1->stop();
    StripWindow::terminateProgram();
}

int runPostcrawl(const QStringList &args)
{
    return runCompanionWindow<TInboxForm>(parsePostcrawlArgs(args), kPostcrawlUsage);
}

} // namespace ptr
