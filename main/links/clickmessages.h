#pragma once

#include <QEvent>

/**
 * The messages a grid browser window posts to the main window when it closes, as events of the
 * same numbers. Posted, never sent: the main window handles them after the window's own close
 * handling, in the order posted (1027 before 1028).
 */
constexpr int WM_CLICKCLOSED = 1027;    ///< lParam: the link's CLICKS.ID; closed with "Close"
constexpr int WM_CLICKCANCELLED = 1028; ///< lParam: the 1-based grid slot it frees

class ClickMessageEvent : public QEvent
{
public:
    ClickMessageEvent(int message, qint64 lParam)
        : QEvent(QEvent::Type(message)), m_lParam(lParam)
    {
    }

    int message() const { return int(type()); }
    qint64 wParam() const { return 0; }
    qint64 lParam() const { return m_lParam; }

private:
    qint64 m_lParam;
};
