// tallyscope: reads one PTR program's earnings page in a strip window.
#pragma once

#include <QAction>
#include <QHash>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "common/stripwindow.h"
#include "protocol/contract.h"

class QMimeData;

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

/** A candidate's place in the page text: 1-based position and length of the match. */
struct TInfoPos {
    int position = 0;
    int length = 0;
};

/** A group box the member can drag over the browser to see the page beneath it. */
class DraggableGroupBox : public QGroupBox
{
    Q_OBJECT
public:
    using QGroupBox::QGroupBox;
    static const char *mimeType();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_pressedAt;
    bool m_pressed = false;
};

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

    /** Searches every figure with the saved patterns; with all found, converts them and
     *  saves the report (which ends the program). Returns the number found, or -1 when the
     *  pattern file is there but cannot be read (the member has been told). */
    int FindEarnings();
    /** Writes the report, tells the main program and ends; false when the report could
     *  not be written (the run then waits for "x" or "Terminate?"). */
    bool SaveEarnings();
    /** The pattern of the figure chosen in `combo`; nullopt after telling the member why
     *  none could be built. */
    std::optional<QString> BuildPattern(QComboBox *combo, bool pointsFigure, bool creditDebit);
    void SaveShemaUpdate();
    void SaveShemaExecute();
    /** Collects the candidates of the format combo's pair. */
    void collectCandidates(QComboBox *formatCombo);
    void cDirChange(QComboBox *figureCombo);
    void CcdClick();
    void PcdClick();
    void Showsource1Click();
    /** Whether the browser takes what is dragged over it (a group box, nothing else). */
    bool WebBrowser1DragOver(const QMimeData *data) const;
    void WebBrowser1DragDrop(const QMimeData *data, const QPoint &at);

    // The PROBLEM view.
    QSplitter *Splitter1;
    QPlainTextEdit *Memo1;
    QPushButton *Button1;
    DraggableGroupBox *gbCash;
    DraggableGroupBox *gbPoints;
    QComboBox *cCash, *cCash1, *cPoints, *cPoints1;
    QComboBox *cDir, *cDow, *cCre, *cDeb, *pDir, *pDow, *pCre, *pDeb;
    QCheckBox *Ccd, *Pcd;
    QAction *acDir, *acDow, *acCre, *acDeb, *apDir, *apDow, *apCre, *apDeb;
    QAction *SaveShema;
    QMenu *PopupMenu1;
    QAction *acFindEarnings, *acSaveEarnings, *Showsource1;

    /** Figure texts and patterns in the report's order: cash direct, downline, credits,
     *  debits, then points. */
    std::array<QString, 8> figureTexts;
    std::array<QString, 8> patterns;
    int needed = 4;
    int found = 0;

protected:
    void FormActivate() override;
    void captionClicked() override;
    void xClicked() override;
    void terminateProgram() override;
    void closeEvent(QCloseEvent *event) override;

    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void postFinished();
    void buildProblemView();
    void placeRightAnchored();
    void updateActions();
    void FindFigure(int figure, const QString &pattern, const QString &format);
    QComboBox *figureCombo(int figure) const;
    void watchBrowserDrops();
    void syncMemo();

    bool m_finishPosted = false;
    // The report may be written from the context menu only once a search has converted
    // every figure; before that the job record holds zeros that would overwrite the
    // program's real figures.
    bool m_figuresConverted = false;
    // The page text Memo1 is to show, and what it shows. Laying out a large one-line text
    // takes long, so it is done only once the member can see the memo.
    QString m_memoText;
    QString m_memoShown;
    // Distances of the right-anchored controls from the body's right edge.
    QHash<QWidget *, int> m_rightMargins;
};

/** The program: checks the arguments, then shows the strip and runs until it ends. */
int runTallyscope(const QStringList &args);

} // namespace ptr
