#pragma once

#include <QString>
#include <QWidget>

class QStackedWidget;
class QTabBar;

/**
 * @short Pages with a row of tab headers and no frame: each page covers the whole control
 * below the headers. A page's header can be hidden while the page itself can still be shown
 * (from code); with every header hidden the row goes and the pages fill the control.
 */
class PageControl : public QWidget
{
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    /// Adds page with a header reading label; returns its index.
    int addPage(QWidget *page, const QString &label);
    int count() const;
    QWidget *page(int index) const;
    int indexOf(QWidget *page) const;

    void setTabHeaderVisible(int index, bool visible);
    bool isTabHeaderVisible(int index) const;

    int currentIndex() const;
    QWidget *currentPage() const;
    void setCurrentIndex(int index);
    void setCurrentPage(QWidget *page);

    QTabBar *tabBar() const { return m_bar; }

signals:
    void currentChanged(int index);

private:
    void syncBar();

    QTabBar *m_bar;
    QStackedWidget *m_stack;
};
