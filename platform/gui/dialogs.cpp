/*
 * Routes every box, beep and wait through one Provider, by default a static WidgetProvider, so
 * callers don't know whether a person or a test answers. The widget provider builds a modal Qt
 * dialog for each call, forces plain text on its labels, and uses the program title as the caption
 * when none is given.
 */
#include "dialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QThread>

namespace dialogs {

namespace {
Provider *g_provider = nullptr;
QString g_title;

QString captionOr(const QString &caption)
{
    return caption.isEmpty() ? applicationTitle() : caption;
}
} // namespace

void setApplicationTitle(const QString &title) { g_title = title; }

// With no title set, for example before setApplicationTitle runs, boxes fall back to Qt's
// application name.
QString applicationTitle() { return g_title.isEmpty() ? QCoreApplication::applicationName() : g_title; }

namespace {
QMessageBox::StandardButton showBox(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                    QWidget *parent)
{
    QMessageBox box(icon, captionOr(caption), text, buttons, parent);
    // Texts may come from files and databases: never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    const int r = box.exec();
    // For a box with standard buttons, exec returns the pressed button's enum value, so the cast
    // recovers it.
    return QMessageBox::StandardButton(r);
}
} // namespace

QMessageBox::StandardButton WidgetProvider::message(QMessageBox::Icon icon, const QString &caption,
                                                    const QString &text, QMessageBox::StandardButtons buttons,
                                                    QWidget *parent)
{
    return showBox(icon, caption, text, buttons, QMessageBox::NoButton, parent);
}

QMessageBox::StandardButton WidgetProvider::question(const QString &caption, const QString &text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton, QWidget *parent)
{
    return showBox(QMessageBox::Question, caption, text, buttons, defaultButton, parent);
}

namespace {
bool inputBox(const QString &caption, const QString &prompt, QString &value, QWidget *parent, bool masked)
{
    QInputDialog box(parent);
    box.setWindowTitle(captionOr(caption));
    box.setInputMode(QInputDialog::TextInput);
    if (masked)
        box.setTextEchoMode(QLineEdit::Password);
    box.setLabelText(prompt);
    box.setTextValue(value);
    // The prompt label is reached through the dialog's child labels and set to plain text, so a
    // prompt is never read as markup.
    for (QLabel *label : box.findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    // Widens the box to at least 420 pixels so longer values fit; the height stays as hinted.
    box.resize(qMax(box.sizeHint().width(), 420), box.sizeHint().height());
    if (box.exec() != QDialog::Accepted)
        return false;
    value = box.textValue();
    return true;
}
} // namespace

bool WidgetProvider::input(const QString &caption, const QString &prompt, QString &value, QWidget *parent)
{
    return inputBox(caption, prompt, value, parent, false);
}

bool WidgetProvider::password(const QString &caption, const QString &prompt, QString &value, QWidget *parent)
{
    return inputBox(caption, prompt, value, parent, true);
}

// Frequency and duration are ignored because the platform beep takes neither.
void WidgetProvider::beep(int, int) { QApplication::beep(); }

// A negative wait becomes zero instead of turning into a huge unsigned sleep.
void WidgetProvider::pause(int ms) { QThread::msleep(ulong(qMax(0, ms))); }

Provider &provider()
{
    static WidgetProvider widgets;
    // The widget provider is built once on first use and serves whenever no provider is set.
    return g_provider ? *g_provider : widgets;
}

void setProvider(Provider *p) { g_provider = p; }

} // namespace dialogs
