/*
 * Turns text into printable characters and back: EncodeText takes the UTF-8 bytes through Scramble
 * and then packs them six bits to a character with EncodeBase64, and DecodeText runs the inverse
 * steps in reverse order. Both directions must start from the same 16-bit key, which SettingsKey
 * reads from the settings. The key changes after every byte, fed from the scrambled byte, so
 * Scramble and Unscramble walk through the same key sequence.
 */
#include "main/core/uEncrypt.h"

#include "main/core/settings.h"

namespace {
// The scrambler's multiplier and addend, shared by both directions.
constexpr quint32 kMultiplier = 40693;
constexpr quint32 kAddend = 12345;

// Character k stands for the 6-bit value k; alphabetIndex maps a character back to k.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int alphabetIndex(QChar c)
{
    const ushort u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    if (u == '/')
        return 63;
    return 0; // a stray character counts as zero bits
}

// The next key depends on the scrambled byte, so changing one byte changes every byte after it;
// the mask keeps the key to 16 bits.
quint16 nextKey(quint16 key, uchar c) { return quint16(((quint32(key) + c) * kMultiplier + kAddend) & 0xFFFF); }
} // namespace

quint16 SettingsKey(const IniFile &ini)
{
    return quint16(settings::PasswordKey.read(ini));
}

QByteArray Scramble(const QByteArray &Data, quint16 Key)
{
    QByteArray out(Data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Data.size(); ++i) {
        // Only the key's high byte masks the data, and the masked output o feeds the next key.
        const uchar o = uchar(Data[i]) ^ uchar(Key >> 8);
        out[i] = char(o);
        Key = nextKey(Key, o);
    }
    return out;
}

QByteArray Unscramble(const QByteArray &Data, quint16 Key)
{
    QByteArray out(Data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Data.size(); ++i) {
        const uchar in = uchar(Data[i]);
        out[i] = char(in ^ uchar(Key >> 8));
        // The key is fed the incoming scrambled byte, the same value Scramble fed it, so both
        // sides stay in step.
        Key = nextKey(Key, in);
    }
    return out;
}

QString EncodeGroup(const char *Bytes, int Count)
{
    quint32 v = 0;
    // Bytes are packed little-endian: the first byte fills bits 0 to 7, the second 8 to 15, the
    // third 16 to 23.
    for (int k = 0; k < Count && k < 3; ++k)
        v |= quint32(uchar(Bytes[k])) << (8 * k);
    QString out;
    // Count bytes need Count + 1 characters: 1 byte gives 2, 2 give 3, 3 give 4, each taking the
    // next six bits from the bottom.
    for (int k = 0; k <= Count && k < 4; ++k)
        out += QLatin1Char(kAlphabet[(v >> (6 * k)) & 63]);
    return out;
}

QByteArray DecodeGroup(QStringView Chars)
{
    const int n = int(qMin<qsizetype>(Chars.size(), 4));
    // One character holds only six bits, less than a byte, so a lone trailing character gives
    // nothing.
    if (n < 2)
        return QByteArray();
    quint32 v = 0;
    for (int k = 0; k < n; ++k)
        v |= quint32(alphabetIndex(Chars[k])) << (6 * k);
    QByteArray out;
    // n characters hold n - 1 whole bytes: 3 characters carry 18 bits, of which the low 16 become
    // two bytes.
    for (int k = 0; k < n - 1; ++k)
        out += char((v >> (8 * k)) & 0xFF);
    return out;
}

QString EncodeBase64(const QByteArray &Data)
{
    QString out;
    // Every three bytes take four characters and a shorter tail one more than its length; the
    // reserve rounds up, 4 bytes reserving 6.
    out.reserve((Data.size() * 4 + 2) / 3);
    for (qsizetype i = 0; i < Data.size(); i += 3)
        out += EncodeGroup(Data.constData() + i, int(qMin<qsizetype>(3, Data.size() - i)));
    return out;
}

QByteArray DecodeBase64(const QString &Text)
{
    QByteArray out;
    out.reserve(Text.size() * 3 / 4);
    // The text is cut into fours from its start, matching the groups EncodeBase64 wrote; a short
    // last group decodes to one byte fewer than its length.
    for (qsizetype i = 0; i < Text.size(); i += 4)
        out += DecodeGroup(QStringView(Text).mid(i, 4));
    return out;
}

QString EncodeText(const QString &Text, quint16 Key) { return EncodeBase64(Scramble(Text.toUtf8(), Key)); }

QString DecodeText(const QString &Text, quint16 Key) { return QString::fromUtf8(Unscramble(DecodeBase64(Text), Key)); }
