// The earnings report file <ID>.earn that tallyscope writes and the main program imports.
#pragma once

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

namespace ptr {

/** Figures in the order of the report's lines: cash direct, cash downline, cash credits,
 *  cash debits, points direct, points downline, points credits, points debits. Each is a
 *  currency value in units of 1/10000. */
using EarningsFigures = std::array<qint64, 8>;

/** The 23-character scientific form of a figure, e.g. " 1.23456000000000E+0003". */
QByteArray formatEarningsNumber(qint64 currency);

/** The report's file name, "<ID>.earn". */
QString earningsReportName(int ptrId);

/** Writes <folder>/<ID>.earn: eight lines ended by CR LF; when !points, lines 5 to 8 are
 *  the fixed "0 Points ..." texts. Written under a temporary name and renamed into place,
 *  replacing an existing report. On failure returns false and sets *error (if given). */
bool writeEarningsReport(const QString &folder, int ptrId, const EarningsFigures &figures,
                         bool points, QString *error);

/** Reads the eight figures of a report: a real number at the start of each line, times
 *  10000, rounded half to even on its decimal text. nullopt when the file cannot be read
 *  or has fewer than eight lines that begin with a number. */
std::optional<EarningsFigures> readEarningsReport(const QString &path);

/** The ID of a report file name ("12.earn" -> 12); nullopt for any other name, temporary
 *  names included. */
std::optional<int> earningsReportId(const QString &fileName);

/** True for the names under which result files are written before they are renamed into
 *  place; imports pass these over. */
bool isTemporaryResultName(const QString &fileName);

} // namespace ptr
