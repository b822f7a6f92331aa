/*
 * Keeps bound actions' enabled state current by polling every Update handler on a repeating timer,
 * and checks each trigger by running that action's Update handler just before its Execute handler.
 * Bindings live in one list that each trigger searches in order.
 */
#include "actionupdate.h"

#include <QAction>
#include <QTimer>

ActionUpdater::ActionUpdater(QObject *parent, int intervalMs) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, &ActionUpdater::updateAll);
    m_timer->start();
}

void ActionUpdater::bind(QAction *action, std::function<void()> execute, std::function<void()> update)
{
    m_handlers.append({action, std::move(execute), std::move(update)});
    connect(action, &QAction::triggered, this, [this, action] { run(action); });
}

void ActionUpdater::updateAll()
{
    // copied: an Update handler may bind further actions
    const QList<Handlers> handlers = m_handlers;
    for (const Handlers &h : handlers)
        if (h.action && h.update)
            h.update();
}

void ActionUpdater::run(QAction *action)
{
    for (const Handlers &h : std::as_const(m_handlers)) {
        if (h.action != action)
            continue;
        if (h.update)
            h.update();
        // Execute runs only if the fresh Update left the action enabled; only the first binding
        // found for an action counts.
        if (action->isEnabled() && h.execute)
            h.execute();
        return;
    }
}
