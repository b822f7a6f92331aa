// clickrally: steps through a PTR program's paid-to-click page, one link at a time.
#pragma once

#include <QStringList>
#include <QWidget>

#include "common/browser.h"
#include "protocol/contract.h"

class QComboBox;
class QPushButton;

namespace ptr {

class WindowProcedure;

/** The page address reduced to its host, which starts the window caption. */
QString ptcHostText(const QString &pageAddress);

class TMainPTC : public QWidget
{
    Q_OBJECT
public:
    explicit TMainPTC(const ClickrallyArgs &args, QWidget *parent = nullptr);

    CompanionBrowser *WebBrowser1;
    QPushButton *Button2;  // "Next"
    QPushButton *Button1;  // "Clear"
    QComboBox *ComboBox1;  // the paid-to-click pages when there are several

    QString sitePrefix;
    QStringList pagePaths;
    QString linkPattern;
    QString pageAddress;
    QString hostText;
    QString foundLink;
    QStringList visited;
    int loadCounter = 0;
    bool closing = false;

    /** The page text, empty while the window is closing. */
    QString GetSource();

    void FormCreate();
    void Button2Click();
    void Clearvisited1Click();
    void ComboBox1Change(int index);

    /** Shows `text` as the browser's page, from memory, without target attributes, so a
     *  shown link opens in this window. */
    void ShowHtml(CompanionBrowser *browser, const QString &text);

protected:
    void FormActivate();
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void WebBrowser1DocumentComplete();

    WindowProcedure *m_procedure;
};

/** The program: checks the arguments, then shows the window and runs until it closes. */
int runClickrally(const QStringList &args);

} // namespace ptr
