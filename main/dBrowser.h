#pragma once

#include <QString>
#include <QWidget>

/// The main program's web-page window: one page for the member with the "Ads" menu
/// (CreateWithAds), or one cell of the click-browser grid (CreateInGrid). Modeless, without an
/// owner, freed when it closes.
class TDlgBrowser : public QWidget
{
    Q_OBJECT
public:
    /// A 640 x 480 window centred on the screen, navigated to url; callers call show().
    static TDlgBrowser *CreateWithAds(const QString &URL, const QString &Caption);
    /// One grid cell placed by its 1-based slot; posts 1027/1028 to mainWnd when it closes.
    static TDlgBrowser *CreateInGrid(const QString &URL, const QString &Caption, int ClickId, int Slot,
                                     QObject *MainWnd, int Rows, int Cols);

protected:
    TDlgBrowser();
};
