#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QAction;
class QMenu;
class QPushButton;
class QWebEngineView;
class QWindow;

/// The main program's web-page window: one page for the member with the "Ads" menu
/// (CreateWithAds), or one cell of the click-browser grid (CreateInGrid). Modeless, without an
/// owner, freed when it closes; one made while a modal window is up is that window's transient,
/// so the modal window does not block it.
class TDlgBrowser : public QWidget
{
    Q_OBJECT
public:
    /// A 640 x 480 window centred on the screen, navigated to url; callers call show().
    static TDlgBrowser *CreateWithAds(const QString &URL, const QString &Caption);
    /// One grid cell placed by its 1-based slot; posts 1027/1028 to mainWnd when it closes.
    static TDlgBrowser *CreateInGrid(const QString &URL, const QString &Caption, int ClickId, int Slot,
                                     QObject *MainWnd, int Rows, int Cols);

    /// The cell of a 1-based slot in a grid of Rows x Cols over workArea: work area div Cols wide,
    /// div Rows high (remainders dropped), slot 1 at the work area's top-left, then row by row.
    static QRect GridCell(const QRect &workArea, int Slot, int Rows, int Cols);

    /// The folder whose Data/Ads.txt holds the ads: sets the program folder of the run.
    static void SetProgramFolder(const QString &folder);
    static QString AdsFileName();

    /// Program end: frees every open browser window without its close query, so none asks or
    /// posts anything.
    static void DestroyAll();
    /// The program ends: every browser window hides and from now on closes without its question
    /// and posts nothing, also one whose question is open now. DestroyAll frees them afterwards.
    static void EndAll();
    /// The browser windows open now, oldest first.
    static QList<TDlgBrowser *> OpenWindows();

    /// Shown when an ad name would break the ads file.
    static const QString MsgBadAdName;

    QString url() const { return URL; }

    // The form's parts.
    QWebEngineView *WebBrowser1 = nullptr;
    QPushButton *Button1 = nullptr; ///< "Close"
    QPushButton *Button2 = nullptr; ///< "Ads"
    QMenu *PopupMenu1 = nullptr;
    QMenu *Editadd1 = nullptr; ///< "Edit add": one edit entry per ad
    QAction *New1 = nullptr;   ///< "New add"
    QAction *N1 = nullptr;     ///< separator

    void Button1Click();
    void FormCloseQuery(bool &CanClose);
    void Button2Click();
    void New1Click();
    /// An ad's copy entry.
    void CClick(QAction *Sender);
    /// An ad's edit entry.
    void EClick(QAction *Sender);

protected:
    TDlgBrowser();
    ~TDlgBrowser() override;

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class BrowserPage;
    /// A window with the Ads menu that shows nothing yet.
    static TDlgBrowser *createAdsWindow(const QString &Caption);
    void navigate(const QString &address);
    void addAdEntries();
    /// Posts message to MainWnd.
    void post(int message, qint64 lParam);
    void setBounds(const QRect &bounds);
    /// Sizes and places the window so that its frame, once known, fills the bounds.
    void fitFrame();
    void watchHandle();
    /// Keeps the window a transient of the modal window it was opened from, on every native
    /// window the embedded browser makes for it.
    void stayOverModalOwner();

    QString URL;
    bool ClosedByButton = false;
    int ClickId = 0;
    int Slot = 0;
    QPointer<QObject> MainWnd;
    bool m_closed = false; ///< the close went ahead; a second close event asks and posts nothing
    bool m_ended = false;  ///< the program ends: no question, nothing posted
    QRect m_bounds; ///< where the window goes, its frame included
    bool m_fitted = false;
    QPointer<QWindow> m_watchedHandle; ///< the native window whose exposure fits the frame
    QMargins m_fittedFrame; ///< the frame the bounds were last fitted with
    QPointer<QWidget> m_modalOwner; ///< the modal window that was up when this one was made
};
