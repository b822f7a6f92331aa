#pragma once

// Text colours against their backgrounds, for windows under a dark desktop theme.

#include <QApplication>
#include <QPalette>
#include <QStringList>
#include <QWidget>
#include <cmath>

namespace readability {

/// The contrast ratio of two colours, 1 (the same) to 21 (black on white), as the WCAG define it.
inline double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// A dark desktop theme: light texts on dark backgrounds.
inline QPalette darkPalette()
{
    QPalette p;
    const QColor dark(53, 53, 53), darker(30, 30, 30), light(235, 235, 235), grey(140, 140, 140);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = group == QPalette::Disabled ? grey : light;
        p.setColor(group, QPalette::Window, dark);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, darker);
        p.setColor(group, QPalette::AlternateBase, dark);
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, dark);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::ToolTipBase, dark);
        p.setColor(group, QPalette::ToolTipText, light);
        p.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        p.setColor(group, QPalette::HighlightedText, Qt::black);
    }
    return p;
}

/// The application palette set to the dark theme for as long as it lives.
struct DarkTheme
{
    QPalette kept = QApplication::palette();
    DarkTheme() { QApplication::setPalette(darkPalette()); }
    ~DarkTheme() { QApplication::setPalette(kept); }
};

/**
 * Each background and text pair (Window/WindowText, Button/ButtonText, Base/Text) of the window and
 * every widget in it that reads worse than 4.5 : 1 (3 : 1 for disabled texts), one line each.
 * Decorative widgets (a text's shadow) are left out.
 */
inline QStringList unreadablePairs(const QWidget *window, const QList<const QWidget *> &decorative = {})
{
    QList<const QWidget *> widgets{window};
    for (const QWidget *w : window->findChildren<QWidget *>())
        if (!decorative.contains(w))
            widgets << w;
    QStringList out;
    const struct
    {
        QPalette::ColorRole background, text;
        const char *name;
    } pairs[] = {{QPalette::Window, QPalette::WindowText, "Window"},
                 {QPalette::Button, QPalette::ButtonText, "Button"},
                 {QPalette::Base, QPalette::Text, "Base"}};
    for (const QWidget *w : std::as_const(widgets)) {
        for (const auto &p : pairs) {
            for (const auto group : {QPalette::Active, QPalette::Disabled}) {
                const double need = group == QPalette::Disabled ? 3.0 : 4.5;
                const QColor bg = w->palette().color(group, p.background);
                const QColor fg = w->palette().color(group, p.text);
                const double ratio = contrast(bg, fg);
                if (ratio < need)
                    out << QStringLiteral("%1 (%2) %3%4: %5 on %6, %7 : 1")
                               .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()),
                                    group == QPalette::Disabled ? QStringLiteral("disabled ") : QString(),
                                    QString::fromLatin1(p.name), fg.name(), bg.name())
                               .arg(ratio, 0, 'f', 2);
            }
        }
    }
    return out;
}

} // namespace readability
