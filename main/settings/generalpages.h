#pragma once

#include "main/core/settings.h"
#include "main/settings/settingspage.h"

class QCheckBox;
class QLabel;
class QPainter;
class QSpinBox;

/// The preview of the click-browser grid.
class TPreviewBox : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    std::function<void()> onPaint;
    QPainter *painter = nullptr;

protected:
    void paintEvent(QPaintEvent *) override;
};

/// General settings: the inbox and earnings slots, the mail time-out, the deletion on exit. The
/// values go into the data module at once.
class TGeneralPage : public TSettingsPage
{
    Q_OBJECT
public:
    explicit TGeneralPage(ActionUpdater &updater);
    /// What the window's close hands to the data module.
    void store();

    void MaxInboxesChange();
    void MaxEarningsChange();
    void SpinEdit2Change();

    QSpinBox *MaxInboxes, *MaxEarnings, *SpinEdit2;
    QCheckBox *DelOnExit;
    QLabel *Label10;

protected:
    void load() override;
};

/// Clicking: the click-browser grid's rows and columns, with its preview.
class TClickingPage : public TSettingsPage
{
    Q_OBJECT
public:
    explicit TClickingPage(ActionUpdater &updater);

    void wwwYChange(QObject *Sender);
    void PaintBox1Paint();

    QSpinBox *wwwX, *wwwY;
    TPreviewBox *PaintBox1;
    QLabel *Label9;

protected:
    void load() override;

private:
    /// wwwY's limit by the work area; a stored value above it shows until the field is changed.
    int m_columnLimit = settings::wwwY.Max;
    bool m_columnLimitPending = false;
};
