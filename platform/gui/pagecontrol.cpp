/*
 * Builds a tab control from a QTabBar and a QStackedWidget whose indices run in parallel: each
 * page added to the stack gets one tab. The stack holds the true current page, and the bar follows
 * it through syncBar with its signals blocked, so the bar drives page changes only from user
 * action. The whole bar hides when no header is visible.
 */
#include "platform/gui/pagecontrol.h"

#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

PageControl::PageControl(QWidget *parent) : QWidget(parent), m_bar(new QTabBar(this)), m_stack(new QStackedWidget(this))
{
    // Flat headers without the base line, scrolled when they do not fit in one row.
    m_bar->setDocumentMode(true);
    m_bar->setDrawBase(false);
    m_bar->setExpanding(false);
    m_bar->setUsesScrollButtons(true);
    m_stack->setFrameShape(QFrame::NoFrame);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_bar);
    layout->addWidget(m_stack, 1);
    m_bar->hide();

    // The bar reports -1 when no tab is current, and that names no page to show.
    connect(m_bar, &QTabBar::currentChanged, this, [this](int i) {
        if (i >= 0)
            setCurrentIndex(i);
    });
    // A click on the bar's current header while a page without a header is shown.
    connect(m_bar, &QTabBar::tabBarClicked, this, &PageControl::setCurrentIndex);
}

int PageControl::addPage(QWidget *page, const QString &label)
{
    const int i = m_stack->addWidget(page);
    {
        // Adding the first tab makes it current; with signals blocked this doesn't reach
        // setCurrentIndex, and syncBar then aligns the bar to the stack.
        const QSignalBlocker block(m_bar);
        m_bar->addTab(label);
    }
    syncBar();
    return i;
}

int PageControl::count() const
{
    return m_stack->count();
}

QWidget *PageControl::page(int index) const
{
    return m_stack->widget(index);
}

int PageControl::indexOf(QWidget *page) const
{
    return m_stack->indexOf(page);
}

void PageControl::setTabHeaderVisible(int index, bool visible)
{
    {
        // Hiding the current header makes the bar pick another one; the page stays.
        const QSignalBlocker block(m_bar);
        m_bar->setTabVisible(index, visible);
    }
    syncBar();
}

bool PageControl::isTabHeaderVisible(int index) const
{
    return m_bar->isTabVisible(index);
}

int PageControl::currentIndex() const
{
    return m_stack->currentIndex();
}

QWidget *PageControl::currentPage() const
{
    return m_stack->currentWidget();
}

void PageControl::setCurrentIndex(int index)
{
    if (index < 0 || index >= count())
        return;
    // Computed before the switch so that currentChanged fires only on a real change, while syncBar
    // still runs to realign the bar.
    const bool changed = index != m_stack->currentIndex();
    m_stack->setCurrentIndex(index);
    syncBar();
    if (changed)
        emit currentChanged(index);
}

void PageControl::setCurrentPage(QWidget *page)
{
    setCurrentIndex(indexOf(page));
}

void PageControl::syncBar()
{
    bool any = false;
    for (int i = 0; i < m_bar->count(); ++i)
        any = any || m_bar->isTabVisible(i);
    m_bar->setVisible(any);
    const int cur = m_stack->currentIndex();
    // When the current page's header is hidden, the bar keeps whatever tab it had selected.
    if (cur >= 0 && m_bar->isTabVisible(cur) && m_bar->currentIndex() != cur) {
        const QSignalBlocker block(m_bar);
        m_bar->setCurrentIndex(cur);
    }
}
