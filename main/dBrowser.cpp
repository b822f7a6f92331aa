#include "dBrowser.h"

// Placeholder until the browser window is built: callers compile against the interface above.
TDlgBrowser::TDlgBrowser() : QWidget(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

TDlgBrowser *TDlgBrowser::CreateWithAds(const QString &URL, const QString &Caption)
{
    auto *w = new TDlgBrowser;
    w->setWindowTitle(Caption);
    w->setProperty("url", URL);
    return w;
}

TDlgBrowser *TDlgBrowser::CreateInGrid(const QString &URL, const QString &Caption, int, int, QObject *, int, int)
{
    return CreateWithAds(URL, Caption);
}
