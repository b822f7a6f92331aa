#pragma once

// The windows a test finds on screen, and the main window's activity log as text.

#include <QApplication>
#include <QList>
#include <QListWidget>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace testwindows {

/// Every top-level window of type T, shown or hidden.
template <class T> QList<T *> topLevels()
{
    QList<T *> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *t = qobject_cast<T *>(w))
            out << t;
    return out;
}

/// The top-level windows of type T on screen.
template <class T> QList<T *> shownTopLevels()
{
    QList<T *> out;
    for (T *t : topLevels<T>())
        if (t->isVisible())
            out << t;
    return out;
}

/// Deletes every top-level window of the types given, each only while it still lives: a window's
/// deletion may take others (its menus, windows of its own) with it.
template <class... T> void deleteTopLevels()
{
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        if ((qobject_cast<T *>(w) || ...))
            windows << w;
    for (const QPointer<QWidget> &w : windows)
        delete w.data();
}

/// The lines of a log list, oldest first.
inline QStringList logLines(const QListWidget *log)
{
    QStringList out;
    for (int i = 0; i < log->count(); ++i)
        out << log->item(i)->text();
    return out;
}

/// The log's lines as one text.
inline QString logText(const QListWidget *log)
{
    return logLines(log).join(QLatin1Char('\n'));
}

} // namespace testwindows
