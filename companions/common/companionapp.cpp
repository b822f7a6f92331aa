#include "common/companionapp.h"

#include "platform/gui/closesignals.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>


namespace ptr {

void prepareCompanionApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void showUsage(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::Ok);
    box.exec();
}

void closeOnTerminationRequest(QWidget *window)
{
    QPointer<QWidget> target(window);
    closesignals::install(window, [target] {
        if (target)
            target->close();
    });
}

} // namespace ptr
