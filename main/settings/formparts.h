#pragma once

// Pieces the small forms of the settings window share.

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace formparts {

/// The forms' money green background.
inline void moneyGreenBackground(QWidget *w)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(192, 220, 192));
    w->setPalette(pal);
    w->setAutoFillBackground(true);
}

/// The bold title band across the top of a form: light yellow on teal.
inline QLabel *titlePanel(const QString &text, QWidget *parent)
{
    auto *panel = new QLabel(text, parent);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setAutoFillBackground(true);
    QPalette teal = panel->palette();
    teal.setColor(QPalette::Window, QColor(0, 128, 128));
    teal.setColor(QPalette::WindowText, QColor(255, 255, 224));
    panel->setPalette(teal);
    QFont bold = panel->font();
    bold.setBold(true);
    panel->setFont(bold);
    panel->setMargin(6);
    return panel;
}

} // namespace formparts
