#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

/// The clicking window: a small always-on-top badge shown in Clicks mode, with the waiting links
/// walked at the last grid tick, the number of blocked programs, and "stop".
class TfClicking : public QWidget
{
    Q_OBJECT
public:
    explicit TfClicking(QWidget *parent = nullptr);
    ~TfClicking() override;

    QLabel *Label1;       ///< waiting links walked at the last tick
    QLabel *Label2;       ///< blocked programs
    QPushButton *Button1; ///< "stop"

    void FormCreate();
    void FormMouseDown(Qt::MouseButton button);
    void Button1Click();
    /// Placed over the centre of the main window the first time it shows.
    void placeOnce(const QRect &mainWindow);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_placed = false;
};

/// The one clicking window, made at start-up after the main window.
extern TfClicking *fClicking;
