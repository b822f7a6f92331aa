#pragma once

#include <QColor>

/// How a row of the to-go grid is drawn.
namespace togogrid {

struct CellStyle
{
    QColor text;
    bool bold = false;
    bool whiteBackground = false;
    bool operator==(const CellStyle &) const = default;
};
CellStyle styleOf(bool blocked, bool selectedOrFocused);

} // namespace togogrid
