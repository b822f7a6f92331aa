#include "tallyscope/earningmain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>

#include "common/companionapp.h"
#include "common/stripgeometry.h"
#include "protocol/postedmessages.h"

namespace ptr {

QString normalisePageText(const QString &pageText)
{
    QString text = pageText.toLower();
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char(' '));
    text.remove(QStringLiteral("&nbsp;"));
    return text;
}

TEarningsForm::TEarningsForm(const TallyscopeArgs &args, QWidget *parent)
    : StripWindow(QColor(192, 220, 192), args.slot, QStringLiteral("Label4"), parent)
{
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
    patternFileName = QDir(folder).filePath(kEarningsFolder + QLatin1Char('/')
                                            + QString::number(Earnings.ptrId)
                                            + QStringLiteral(".txt"));
}

void TEarningsForm::FormActivate()
{
    // Each started procedure waits for its pages again; an earlier "x" only ended the wait
    // it interrupted.
    m_stop = false;
    WebBrowser1->navigate(QStringLiteral("about:blank"));
    pageText = normalisePageText(LoadPage(Earnings.url));
    if (m_ending)
        return;
    TryProcedure();
}

void TEarningsForm::RetryProcedure()
{
    runProcedure([this] {
        m_stop = false;
        TryProcedure();
    });
}

void TEarningsForm::TryProcedure()
{
    Label2->setText(QStringLiteral("downloading ..."));
    placeStrip();
    pageText = normalisePageText(LoadPage(Earnings.url));
    if (m_ending)
        return;
    const int needed = points ? 8 : 4;
    if (FindEarnings() == needed)
        return; // the report has been written and the program ends
    Label2->setText(QStringLiteral("PROBLEM"));
    growToProblemView();
}

int TEarningsForm::FindEarnings()
{
    // Figures are read with the patterns the member taught for this program; none has
    // been taught yet, so none is found and the member is asked.
    return 0;
}

void TEarningsForm::captionClicked()
{
    if (height() > kStripHeight)
        RetryProcedure();
}

void TEarningsForm::xClicked()
{
    if (Label2->text() != QLatin1String("PROBLEM"))
        m_stop = true;
    else
        close();
}

void TEarningsForm::postFinished()
{
    if (m_finishPosted)
        return;
    m_finishPosted = true;
    postMessage(Earnings.handle, WM_EARNINGSFINISHED, 0, Earnings.slot);
}

void TEarningsForm::closeEvent(QCloseEvent *event)
{
    postFinished();
    m_stop = true;
    event->accept();
    endAfterClose();
}

void TEarningsForm::terminateProgram()
{
    postFinished();
    StripWindow::terminateProgram();
}

int runTallyscope(const QStringList &args)
{
    return runCompanionWindow<TEarningsForm>(parseTallyscopeArgs(args), kTallyscopeUsage);
}

} // namespace ptr
