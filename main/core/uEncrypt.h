#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

class IniFile;

/**
 * @short The reversible text codec that keeps the database password out of the settings file in
 * clear: a byte scrambler with a 16-bit key, then a base-64 variant (little-endian bit groups,
 * no padding). It hides the value from a casual look; it is no encryption.
 */

/// The key of the database password: Database/PasswordKey, the default when it is missing or
/// is no number from 0 to 65535.
quint16 SettingsKey(const IniFile &ini);

QByteArray Scramble(const QByteArray &Data, quint16 Key);
QByteArray Unscramble(const QByteArray &Data, quint16 Key);

/// 1 to 3 bytes to 2 to 4 characters.
QString EncodeGroup(const char *Bytes, int Count);
/// 2 to 4 characters to 1 to 3 bytes; a single character gives nothing.
QByteArray DecodeGroup(QStringView Chars);

QString EncodeBase64(const QByteArray &Data);
QByteArray DecodeBase64(const QString &Text);

/// The text travels as UTF-8 bytes.
QString EncodeText(const QString &Text, quint16 Key);
QString DecodeText(const QString &Text, quint16 Key);
