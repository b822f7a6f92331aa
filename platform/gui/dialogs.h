#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

/**
 * @short Message box, input box, beep and the short waits of the programs, behind one replaceable
 * provider so that a test can answer the boxes instead of a person. Texts are shown as plain text.
 */
namespace dialogs {

class Provider
{
public:
    virtual ~Provider() = default;
    /// Shows text with the given buttons; the button pressed (Cancel or Escape when closed otherwise).
    virtual QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                                QMessageBox::StandardButtons buttons, QWidget *parent) = 0;
    /// A question with the given buttons, defaultButton taking Enter; the button pressed (Escape: Cancel).
    virtual QMessageBox::StandardButton question(const QString &caption, const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton, QWidget *parent) = 0;
    /// An input box with value as its starting text; true and the edited value on OK.
    virtual bool input(const QString &caption, const QString &prompt, QString &value, QWidget *parent) = 0;
    /// An input box whose text shows masked. No default: a provider that forgot it would show a
    /// password in clear through its plain input box.
    virtual bool password(const QString &caption, const QString &prompt, QString &value, QWidget *parent) = 0;
    virtual void beep(int frequencyHz, int durationMs) = 0;
    /// Blocks the calling thread; no window message runs meanwhile.
    virtual void pause(int ms) = 0;
};

/// The boxes of Qt Widgets.
class WidgetProvider : public Provider
{
public:
    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons, QWidget *parent) override;
    QMessageBox::StandardButton question(const QString &caption, const QString &text,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                         QWidget *parent) override;
    bool input(const QString &caption, const QString &prompt, QString &value, QWidget *parent) override;
    bool password(const QString &caption, const QString &prompt, QString &value, QWidget *parent) override;
    void beep(int frequencyHz, int durationMs) override;
    void pause(int ms) override;
};

/// The program's title, the caption of boxes that name none. Kept apart from Qt's display name,
/// which X11 would append to every window title.
void setApplicationTitle(const QString &title);
QString applicationTitle();

/// The provider in use; the widget boxes unless one was set.
Provider &provider();
/// Replaces the provider (not owned); nullptr goes back to the widget boxes.
void setProvider(Provider *p);

inline QMessageBox::StandardButton messageBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                              QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                              QWidget *parent = nullptr)
{
    return provider().message(icon, caption, text, buttons, parent);
}
inline QMessageBox::StandardButton questionBox(const QString &caption, const QString &text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton defaultButton, QWidget *parent = nullptr)
{
    return provider().question(caption, text, buttons, defaultButton, parent);
}
inline bool inputQuery(const QString &caption, const QString &prompt, QString &value, QWidget *parent = nullptr)
{
    return provider().input(caption, prompt, value, parent);
}
inline bool passwordQuery(const QString &caption, const QString &prompt, QString &value, QWidget *parent = nullptr)
{
    return provider().password(caption, prompt, value, parent);
}
inline void beep(int frequencyHz, int durationMs) { provider().beep(frequencyHz, durationMs); }
inline void pause(int ms) { provider().pause(ms); }

} // namespace dialogs
