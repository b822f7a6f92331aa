#pragma once

// Answers the program's boxes from a script and records what was shown, so start-up runs headless.

#include "platform/gui/dialogs.h"

#include <QList>
#include <functional>

struct FakeDialogs : dialogs::Provider
{
    struct Box
    {
        QString kind; // "message", "question", "input" or "password" (an input box that masks its text)
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString caption;
        QString text; // message text, or the input box's prompt
        QMessageBox::StandardButtons buttons;
        QString value; // the input box's starting value
    };
    struct Answer
    {
        QMessageBox::StandardButton button = QMessageBox::Cancel; // Ok/Retry/Cancel...
        QString value;                                            // for an input box answered Ok
        bool keepValue = true;                                    // Ok on an input box without editing
    };

    QList<Box> boxes;
    QList<Answer> answers; // taken in order; when they run out, every box is cancelled
    std::function<void(const Box &)> onShow;
    int beeps = 0;
    QList<int> pauses;

    FakeDialogs() { dialogs::setProvider(this); }
    ~FakeDialogs() override { dialogs::setProvider(nullptr); }

    static Answer ok() { return {QMessageBox::Ok, QString(), true}; }
    static Answer okWith(const QString &v) { return {QMessageBox::Ok, v, false}; }
    static Answer button(QMessageBox::StandardButton b) { return {b, QString(), true}; }

    QMessageBox::StandardButton message(QMessageBox::Icon icon, const QString &caption, const QString &text,
                                        QMessageBox::StandardButtons buttons, QWidget *) override
    {
        boxes.append({QStringLiteral("message"), icon, caption, text, buttons, QString()});
        if (onShow)
            onShow(boxes.last());
        const Answer a = next();
        return buttons.testFlag(a.button) ? a.button : QMessageBox::Cancel;
    }
    QMessageBox::StandardButton question(const QString &caption, const QString &text,
                                         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton,
                                         QWidget *) override
    {
        boxes.append({QStringLiteral("question"), QMessageBox::Question, caption, text, buttons, QString()});
        if (onShow)
            onShow(boxes.last());
        const Answer a = next();
        return buttons.testFlag(a.button) ? a.button : QMessageBox::Cancel;
    }
    bool input(const QString &caption, const QString &prompt, QString &value, QWidget *) override
    {
        return inputBox(QStringLiteral("input"), caption, prompt, value);
    }
    bool password(const QString &caption, const QString &prompt, QString &value, QWidget *) override
    {
        return inputBox(QStringLiteral("password"), caption, prompt, value);
    }
    void beep(int, int) override { ++beeps; }
    void pause(int ms) override { pauses.append(ms); }

private:
    Answer next() { return answers.isEmpty() ? Answer{} : answers.takeFirst(); }
    bool inputBox(const QString &kind, const QString &caption, const QString &prompt, QString &value)
    {
        boxes.append({kind, QMessageBox::NoIcon, caption, prompt, {}, value});
        if (onShow)
            onShow(boxes.last());
        const Answer a = next();
        if (a.button != QMessageBox::Ok)
            return false;
        if (!a.keepValue)
            value = a.value;
        return true;
    }
};
