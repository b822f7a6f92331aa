#include "common/clicklabel.h"

#include <QMouseEvent>

namespace ptr {

void ClickLabel::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_inDoubleClick = false;
    }
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    const bool wasDouble = m_inDoubleClick;
    m_pressed = false;
    m_inDoubleClick = false;
    QLabel::mouseReleaseEvent(event);
    // The release that ends a double click is not a click of its own.
    if (event->button() == Qt::LeftButton && wasPressed && !wasDouble
        && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ClickLabel::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QLabel::mouseDoubleClickEvent(event);
        return;
    }
    m_pressed = true;
    m_inDoubleClick = true;
    emit doubleClicked();
}

void ClickLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    emit entered();
}

void ClickLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    emit left();
}

} // namespace ptr
