// Placement and caption rules of the strip window, kept free of widgets so they can be
// checked without a screen.
#pragma once

#include <QRect>
#include <QString>

namespace ptr {

constexpr int kStripWidth = 250;
constexpr int kStripHeight = 17;
constexpr int kProblemWidth = 800;
constexpr int kProblemHeight = 600;

/** The strip of a job slot: parallel jobs stack upwards from the bottom of the work area,
 *  so slot 0 lies just below it. */
QRect stripGeometry(int workAreaHeight, int slot);

/** The PROBLEM view grown in place: directly above the strip's current position. */
QRect problemGeometry(const QRect &current);

/** Back from the PROBLEM view to the strip below it. */
QRect shrunkGeometry(const QRect &current);

/** The host part of a page address as the strip shows it; `noPathText` when nothing
 *  follows the host ("LOCAL" in tallyscope, empty in postcrawl). */
QString stripCaption(const QString &address, const QString &noPathText);

} // namespace ptr
