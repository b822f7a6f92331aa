#include "common/companionapp.h"

#include "platform/gui/closesignals.h"
#include "platform/gui/dialogs.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>


namespace ptr {

void prepareCompanionApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void showUsage(const QString &text)
{
    dialogs::messageBox(QMessageBox::NoIcon, QGuiApplication::applicationDisplayName(), text);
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
