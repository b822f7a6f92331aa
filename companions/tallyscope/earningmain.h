// tallyscope: reads one PTR program's earnings page in a strip window.
#pragma once

#include <QString>
#include <QStringList>

#include "common/stripwindow.h"
#include "protocol/contract.h"

namespace ptr {

/** The job of one run; figures are currency values in units of 1/10000. */
struct TEarningsptr {
    int ptrId = 0;
    qint64 handle = 0; // the main program's message endpoint
    int slot = 0;
    QString url;
    qint64 cashDirect = 0;
    qint64 cashDownline = 0;
    qint64 pointsDirect = 0;
    qint64 pointsDownline = 0;
    qint64 cashDebits = 0;
    qint64 cashCredits = 0;
    qint64 pointsDebits = 0;
    qint64 pointsCredits = 0;
};

/** Lower-cased page text without CR, LF, blanks and "&nbsp;", which the figure
 *  expressions work on. */
QString normalisePageText(const QString &pageText);

class TEarningsForm : public StripWindow
{
    Q_OBJECT
public:
    explicit TEarningsForm(const TallyscopeArgs &args, QWidget *parent = nullptr);

    TEarningsptr Earnings;
    bool points = false;
    QString patternFileName;
    QString pageText; // normalised text of the last loaded page
    int cashFormat = 3;
    int pointsFormat = 4;
    int cashCdFormat = 3;
    int pointsCdFormat = 1;

    void TryProcedure();
    /** A new try started by the member (caption click in the PROBLEM view). */
    void RetryProcedure();

protected:
    void FormActivate() override;
    void captionClicked() override;
    void xClicked() override;
    void terminateProgram() override;
    void closeEvent(QCloseEvent *event) override;

private:
    int FindEarnings();
    void postFinished();

    bool m_finishPosted = false;
};

/** The program: checks the arguments, then shows the strip and runs until it ends. */
int runTallyscope(const QStringList &args);

} // namespace ptr
