#pragma once

// Modal dialogs in window tests: exec() blocks the test, so what the test does in the dialog runs
// from a timer while it is up.

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <memory>

/// Runs f on the first modal dialog of type T that shows (from inside its exec). One that never
/// shows ends the wait after 30 s and closes whatever modal dialog is up, so the test goes on.
template <class T>
void whenModal(std::function<void(T *)> f)
{
    auto *timer = new QTimer(qApp);
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, f, since] {
        QWidget *w = QApplication::activeModalWidget();
        if (auto *d = qobject_cast<T *>(w); d && d->isVisible()) {
            timer->stop();
            timer->deleteLater();
            f(d);
        } else if (since->elapsed() > 30000) {
            timer->stop();
            timer->deleteLater();
            qWarning("The awaited dialog did not show");
            if (auto *dlg = qobject_cast<QDialog *>(w))
                dlg->reject();
        }
    });
    timer->start(10);
}
