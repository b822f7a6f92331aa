// Texts from outside (a page's link text, a mail's subject) as the programs show them in file
// names and log lines.
#pragma once

#include <QChar>
#include <QString>

namespace ptr {

/** The characters that reorder the text around them: the embeddings and overrides U+202A-U+202E,
 *  the isolates U+2066-U+2069 and the marks U+200E, U+200F and U+061C. A stranger's text that
 *  holds them can make a name or a line read other than it is ("gpj.exe" shown as "exe.jpg"). */
constexpr bool isBidiControl(char16_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F
        || c == 0x061C;
}

/** text with each bidirectional control shown as a blank. */
QString blankBidiControls(QString text);

} // namespace ptr
