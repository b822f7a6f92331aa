/*
 * Plays numbered WAV resources through QSoundEffect objects, each made once per number, cached and
 * parented to the application. One shared player remembers the last effect started, and that
 * effect decides IsPlaying, the Yield skip and what Replace stops.
 */
#include "sounds.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QUrl>
#include <QtMultimedia/QSoundEffect>

namespace sounds {
namespace {

struct Player
{
    QHash<int, QSoundEffect *> effects;
    QSoundEffect *current = nullptr;
};

Player &player()
{
    static Player p;
    return p;
}

QSoundEffect *effect(int number)
{
    Player &p = player();
    if (QSoundEffect *e = p.effects.value(number))
        return e;
    // A missing resource or no application object gives null, so nothing plays and nothing is
    // cached for that number.
    if (!QFile::exists(ResourcePath(number)) || !QCoreApplication::instance())
        return nullptr;
    auto *e = new QSoundEffect(QCoreApplication::instance());
    // Prefixing the resource path with the scheme turns ":/sounds/3.wav" into "qrc:/sounds/3.wav".
    e->setSource(QUrl(QStringLiteral("qrc") + ResourcePath(number)));
    p.effects.insert(number, e);
    return e;
}

} // namespace

QString ResourcePath(int number) { return QStringLiteral(":/sounds/%1.wav").arg(number); }

bool IsPlaying()
{
    const Player &p = player();
    return p.current && p.current->isPlaying();
}

void PlaySound(int number, Mode mode)
{
    if (mode == Mode::Yield && IsPlaying())
        return;
    QSoundEffect *e = effect(number);
    if (!e)
        return;
    Player &p = player();
    if (p.current && p.current != e)
        p.current->stop();
    p.current = e;
    e->play();
}

} // namespace sounds
