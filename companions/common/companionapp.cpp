#include "common/companionapp.h"

#include "platform/gui/browsersandbox.h"
#include "platform/gui/closesignals.h"
#include "platform/gui/dialogs.h"
#include "protocol/contract.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

#include <cstdio>

namespace ptr {

void prepareCompanionApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    browsersandbox::turnOffForRoot();
}

int companionMain(int argc, char *argv[], bool (*accepts)(const QStringList &), const QString &usage,
                  int (*run)(const QStringList &))
{
    const QStringList args = commandLineArguments(argc, argv);
    if (accepts(args))
        prepareCompanionApplication();
    else
        std::fprintf(stderr, "%s\n", qPrintable(usage));
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    return run(args);
}

namespace {
QString g_programTitle;
}

QString programTitle()
{
    return g_programTitle.isEmpty() ? QCoreApplication::applicationName() : g_programTitle;
}

void setProgramTitle(const QString &title)
{
    g_programTitle = title;
}

void showUsage(const QString &text)
{
    dialogs::messageBox(QMessageBox::NoIcon, programTitle(), text);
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
