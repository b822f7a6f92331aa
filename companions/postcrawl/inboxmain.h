// postcrawl: empties one PTR program's web inbox in a strip window.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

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
    int countdown = 0;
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
};

/** The program: checks the arguments, then shows the strip and runs until it ends. */
int runPostcrawl(const QStringList &args);

} // namespace ptr
