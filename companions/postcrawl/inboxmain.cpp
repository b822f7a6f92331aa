#include "postcrawl/inboxmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QRegularExpression>
#include <QTimer>

#include "common/companionapp.h"
#include "common/stripgeometry.h"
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
        || state == QLatin1String("FINISHED"))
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
    m_stop = false;
    placeStrip();
    setCaptionText(stripCaption(Inbox.inboxUrl, QString()));
}

TInboxForm::~TInboxForm()
{
    // Every end of a run whose window was created tells the main program, once.
    postMessage(Inbox.handle, WM_INBOXFINISHED, 0, Inbox.slot);
}

void TInboxForm::showEvent(QShowEvent *event)
{
    StripWindow::showEvent(event);
    xLabel->setVisible(true);
}

void TInboxForm::FormActivate()
{
    m_stop = false;
    WebBrowser1->navigate(QStringLiteral("about:blank"));
    WaitLoaded();
    Label2->setText(QStringLiteral("downloading ..."));
    const QString text = LoadPage(Inbox.inboxUrl);
    if (m_ending)
        return;
    pageLines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    wholePage = pageLines.join(QStringLiteral("\r\n"));
    if (m_stop) {
        Label2->setText(QStringLiteral("QUITED"));
        Label2->repaint();
        startCountdown(1);
        return;
    }
    // The message links of the page are collected and downloaded by the inbox reader.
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
