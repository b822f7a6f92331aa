// postcrawl: empties one PTR program's web inbox in a strip window.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <utility>

#include "common/stripwindow.h"
#include "protocol/contract.h"

class QTimer;


namespace ptr {

/** The job of one run. */
struct TInboxptr {
    int ptrId = 0;
    qint64 handle = 0; // the main program's message endpoint
    int slot = 0;
    QString inboxUrl;
    QString linkPattern;
};

/** What a click on the "x" label does for a given state label. */
enum class XClickAction { CloseAndEnd, StopWaiting, Nothing };
XClickAction inboxXClickAction(const QString &state);

/** Colour the "x" takes when the pointer enters it. */
QColor inboxXHoverColour(const QString &state);

class TInboxForm : public StripWindow
{
    Q_OBJECT
public:
    explicit TInboxForm(const PostcrawlArgs &args, QWidget *parent = nullptr);
    ~TInboxForm() override;

    TInboxptr Inbox;
    QStringList pageLines;
    QString wholePage;
    QStringList messageLinks;
    /** Where the downloaded messages are stored: the program folder's Inbox folder. */
    QString inboxFolder;
    int countdown = 0;
    /** How the run left the site's inbox; the finish message tells it. */
    InboxEnd endState = InboxEndOther;
    QTimer *Timer1;

    /** Shows an end state and closes the window when the countdown runs out. */
    void startCountdown(int start);

protected:
    void FormActivate() override;
    void captionClicked() override;
    void xClicked() override;
    void terminateProgram() override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void Timer1Timer();
    /** Ticks the check boxes of the form that holds every one of `links`; the form's index
     *  and the number ticked, or index -1 when no form holds them all. */
    std::pair<int, int> CheckAllBoxes(const QStringList &links);
    /** Presses the first delete button of form `formIndex` and waits for the page; false
     *  when the form has none. */
    bool ClickDeleteButtons(int formIndex);
    /** Downloads the links from last to first into inbox message files; false when a
     *  message could not be saved. */
    bool downloadMessages(const QStringList &linkTexts);
    /** Deletes the downloaded messages on the site, when that is safe, and looks at the inbox
     *  again to tell the main program what the site did. */
    void deleteMessages();
    void endWith(const QString &state, InboxEnd end);
};

/** The program: checks the arguments, then shows the strip and runs until it ends. */
int runPostcrawl(const QStringList &args);

} // namespace ptr
