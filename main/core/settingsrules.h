#pragma once

#include "main/core/ptrrow.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>

/**
 * @short The windowless rules of the settings window: slot strings and grid cells on a resize,
 * the preview's geometry, the cheat identifiers and their file, the programs grid's styles and
 * key jump, the visit of a program's site and the list of programs by payout.
 */
namespace settingsrules {

// ---- General and Clicking -------------------------------------------------------------------

/// The slot string cut to its first count characters or extended with free slotString ('0').
QString resizeSlots(const QString &slotString, int count);
/// The grid cells as count cells: the first ones keep their state, added ones are free (0).
QByteArray resizeCells(const QByteArray &cells, int count);
/// The most columns the click-browser grid may have on a work area this wide.
inline int maxColumns(int workAreaWidth) { return workAreaWidth / 112; }

struct PreviewCell
{
    QRect cell; ///< drawn white with a grey pen; it covers x to x + width - 1
    QRect box;  ///< the small button-face box in its lower right corner
};
/// The preview of rows x cols browsers in a paint box of the given size (none when fewer than one).
QList<PreviewCell> previewCells(int width, int height, int rows, int cols);

// ---- Cheat links ----------------------------------------------------------------------------

/// Upper-cased, only A to Z kept, in order.
QString letterRule(const QString &typed);

enum class CheatCheck { Ok, Empty, Duplicate };
/// Whether identifier may join lines (compared without regard to case); an identifier without
/// letters is refused.
CheatCheck checkIdentifier(const QStringList &lines, const QString &identifier);

/// Writes the lines, each ended by CR LF, under a temporary name and renames it into place, so a
/// failed write keeps the old file whole. Throws std::runtime_error with the file's error.
void writeCheatFile(const QString &fileName, const QStringList &lines);
/// The lines of the file as they stand; none when it is missing.
QStringList readCheatFile(const QString &fileName);

// ---- PTR programs page ----------------------------------------------------------------------

/// A money column as the data module shows it ("$##,##0.####;negative; ").
QString cashText(const QVariant &v);

/// A double rounded to four decimals, as the grid and the visit compare them (NULL counts as 0).
qint64 tenThousandths(const QVariant &v);

struct CellStyle
{
    bool strikeOut = false;
    bool italic = false;
    bool red = false;         ///< else navy
    bool limeBackground = false; ///< selected or focused: navy on lime
};
CellStyle cellStyle(const QString &act, const QString &cash, const QVariant &balanceCash,
                    const QVariant &redemption, bool selectedOrFocused);

/// The first name (in list order) that begins with c, the case matching exactly; -1 for none.
int keyJump(const QStringList &names, QChar c);

/// The programs page reads a program as one PTRS row.
using ProgramRow = ptrrow::PtrRow;
/// The site address by the system rule: "http://www." with DOTWWW 'Y', else "http://", then WWW.
QString siteAddress(const ProgramRow &p);
/// The member page when cash or points at four decimals are above 0, else the sign-up page.
QString visitAddress(const ProgramRow &p);

/// The lines of the list of programs by payout, as they go into the mail view's memo.
QStringList payoutList(const QList<ProgramRow> &rows);

} // namespace settingsrules
