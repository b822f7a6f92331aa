#pragma once

#include <QColor>

/// How a row of the to-go grid is drawn.
namespace togogrid {

/// Every cell is drawn on white (the columns' colour; the grid's own area is cream).
struct CellStyle
{
    QColor text;
    bool bold = false;
    bool operator==(const CellStyle &) const = default;
};
CellStyle styleOf(bool blocked, bool selectedOrFocused);

} // namespace togogrid
