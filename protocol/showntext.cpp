#include "protocol/showntext.h"

namespace ptr {

QString blankBidiControls(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isBidiControl(text.at(i).unicode()))
            text[i] = QLatin1Char(' ');
    }
    return text;
}

} // namespace ptr
