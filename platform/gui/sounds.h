#pragma once

#include <QString>

/**
 * @short The program's own sounds, played asynchronously.
 *
 * Sound n is the WAV file ":/sounds/<n>.wav" of the program's resources. Without an audio
 * device, or when the file is missing, nothing is heard and nothing fails.
 */
namespace sounds {

enum class Mode {
    Replace, ///< stops a sound that is still playing
    Yield    ///< skipped while another sound is still playing
};

void PlaySound(int number, Mode mode = Mode::Replace);
/// True while a sound started by PlaySound is still playing.
bool IsPlaying();
/// The resource path of sound n.
QString ResourcePath(int number);

} // namespace sounds
