// The strip window shared by postcrawl and tallyscope: a 250 x 17 bar at the bottom left of
// the work area that grows into the PROBLEM view when the member has to act in its browser.
#pragma once

#include <QWidget>
#include <functional>

#include "common/browser.h"
#include "common/clicklabel.h"
#include "common/stripgeometry.h"

namespace ptr {

class WindowProcedure;

class StripWindow : public QWidget
{
    Q_OBJECT
public:
    /** `xLabelName` is the object name of the "x" label (each program has its own). */
    StripWindow(const QColor &shapeColour, int slot, const QString &xLabelName,
                QWidget *parent = nullptr);

    ClickLabel *Label1;       // caption
    QLabel *Label2;           // state label
    ClickLabel *xLabel;       // "x": stop waiting, double click to terminate
    CompanionBrowser *WebBrowser1;

    int slot() const { return m_slot; }
    bool stopFlag() const { return m_stop; }
    bool isStrip() const { return height() <= kStripHeight; }
    bool procedureRunning() const;

    /** Places the window as the strip of its slot on the primary screen's work area. */
    void placeStrip();
    void growToProblemView();
    void shrinkToStrip();

    /** Polls the browser until the page is complete or the stop flag is set. */
    void WaitLoaded();
    /** Navigates, waits and returns the page text. */
    QString LoadPage(const QString &address);

    void setCaptionText(const QString &caption);

protected:
    /** The program's work, started by each activation of the window. */
    virtual void FormActivate() = 0;
    virtual void captionClicked() = 0;
    virtual void xClicked() = 0;
    /** Ends the program: the window goes away and the message loop ends. */
    virtual void terminateProgram();

    /** Runs `procedure` unless one is running (see WindowProcedure). */
    bool runProcedure(const std::function<void()> &procedure);

    /** Area below the strip for the browser and the program's controls. */
    QWidget *body() const { return m_body; }

    /** Called once a close has been accepted: stops the message loop. */
    void endAfterClose();

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

    bool m_stop = false;
    bool m_ending = false;

private:
    void xDoubleClicked();

    QColor m_shapeColour;
    int m_slot;
    QWidget *m_body;
    WindowProcedure *m_procedure;
};

/** Asks "Terminate?" with OK and Cancel; true on OK. */
bool confirmTerminate(QWidget *parent);

} // namespace ptr
