#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QTimer;

/**
 * @short Runs the Update handlers of a list of actions, as the class library does at idle time:
 * on a short timer, and once more right before an action runs, so that a shortcut or a click
 * never runs an action whose Update handler would disable it.
 */
class ActionUpdater : public QObject
{
    Q_OBJECT
public:
    explicit ActionUpdater(QObject *parent = nullptr, int intervalMs = 100);

    /// Sets the handlers of an action; either may be empty.
    void bind(QAction *action, std::function<void()> execute, std::function<void()> update = {});
    /// Runs every Update handler now.
    void updateAll();
    /// Runs the action's Update handler, then its Execute handler when it is enabled.
    void run(QAction *action);

private:
    struct Handlers
    {
        QPointer<QAction> action;
        std::function<void()> execute;
        std::function<void()> update;
    };
    QList<Handlers> m_handlers;
    QTimer *m_timer;
};
