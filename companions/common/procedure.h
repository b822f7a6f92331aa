// Starting a companion's work: once its window is shown and at each later activation, never
// inside a run that is still going (its waits let events run, so a start can arrive in the middle).
#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace ptr {

class WindowProcedure : public QObject
{
    Q_OBJECT
public:
    /** Calls `onActivate` from the event loop once `window` is first shown, focused or not,
     *  and after each activation of it but the first, which that start stands for. */
    WindowProcedure(QWidget *window, std::function<void()> onActivate);

    /** Runs `procedure` unless one is running or the program is ending; a start inside a
     *  running procedure is dropped, so the running one never goes on with state that a
     *  nested run replaced. An error it raises is shown in a message box. */
    bool run(const std::function<void()> &procedure);

    bool running() const { return m_running; }
    /** No procedure starts any more (the program is ending). */
    void stopStarting() { m_ending = true; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    std::function<void()> m_onActivate;
    bool m_running = false;
    bool m_ending = false;
    bool m_lostToOwnDialog = false;
    bool m_shown = false;
    bool m_startedAtShow = false;
};

/** Lets events run for `ms` milliseconds. The embedded browser does its work in this
 *  thread's event loop, so a poll must never sleep through it. */
void pauseWithEvents(int ms);

} // namespace ptr
