#pragma once

#include "platform/inifile.h"

#include <QString>
#include <climits>

/**
 * @short Every key of the settings file in one table: its section, key, default and the range
 * the program accepts. A value outside the range is brought back into it (or replaced by the
 * default where a near value would be wrong), so a hand-edited file cannot take the program
 * outside what the settings window allows.
 *
 * The entry is the setting's only declaration: the data module, the settings window's controls
 * and the readers take its key, default and range from it. A new setting is its entry and, on a
 * settings page, a control kept in the file by it (TSettingsPage::fileSpin, fileCheck); the
 * code that uses it reads entry.read(*dm->SettingsFile).
 */
namespace settings {

inline const QString FileName = QStringLiteral("ptrkelvane.conf");

inline const QString Database = QStringLiteral("Database");
inline const QString General = QStringLiteral("General");
inline const QString Mail = QStringLiteral("Mail");
inline const QString Main = QStringLiteral("Main");
inline const QString Using = QStringLiteral("Using");

struct IntSetting
{
    enum OutOfRange { Clamp, UseDefault };
    QString Section;
    QString Key;
    int Default = 0;
    int Min = INT_MIN;
    int Max = INT_MAX;
    OutOfRange Rule = Clamp;

    int read(const IniFile &ini) const { return read(ini, Default); }
    /// With a default known only at run time (the window's place depends on the screen).
    int read(const IniFile &ini, int def) const
    {
        const int v = ini.readInteger(Section, Key, def);
        if (v >= Min && v <= Max)
            return v;
        return Rule == UseDefault ? def : (v < Min ? Min : Max);
    }
    void write(IniFile &ini, int v) const { ini.writeInteger(Section, Key, v); }
};

struct TextSetting
{
    QString Section;
    QString Key;
    QString Default;

    QString read(const IniFile &ini) const { return ini.readString(Section, Key, Default); }
    void write(IniFile &ini, const QString &v) const { ini.writeString(Section, Key, v); }
};

struct FlagSetting
{
    QString Section;
    QString Key;
    bool Default = false;

    bool read(const IniFile &ini) const { return ini.readBool(Section, Key, Default); }
    void write(IniFile &ini, bool v) const { ini.writeBool(Section, Key, v); }
};

// Database: where the database is and how to log in.
/// Empty: "PTR.FDB" in the program folder, written back on the first start.
inline const TextSetting DatabaseFile{Database, QStringLiteral("Filename"), QString()};
inline const TextSetting DatabaseUser{Database, QStringLiteral("User"), QStringLiteral("SYSDBA")};
/// Kept encoded with PasswordKey (the codec of uEncrypt.h).
inline const TextSetting DatabasePassword{Database, QStringLiteral("Password"), QString()};
/// The codec key; a value that is no 16-bit number gives the default, never a near key.
inline const IntSetting PasswordKey{Database, QStringLiteral("PasswordKey"), 0x4B1D, 0, 0xFFFF, IntSetting::UseDefault};
inline const QString DefaultUser = DatabaseUser.Default;

// General
/// The number N of Lang/CheckConnection<N>.txt; 0 or less: the built-in texts.
inline const IntSetting Language{General, QStringLiteral("Language"), -1};
inline const IntSetting MaxInboxes{General, QStringLiteral("MaxInboxes"), 5, 1, 10};
inline const IntSetting MaxEarnings{General, QStringLiteral("MaxEarnings"), 5, 1, 10};
inline const IntSetting wwwX{General, QStringLiteral("wwwX"), 8, 1, 20};
inline const IntSetting wwwY{General, QStringLiteral("wwwY"), 5, 1, 20};
inline const FlagSetting DeleteUponExit{General, QStringLiteral("DeleteUponExit"), false};

// Mail
/// The window sets no limit but 0; the mail control waits at least a second whatever is set.
inline const IntSetting TimeoutSec{Mail, QStringLiteral("TimeoutSec"), 5, 0};
/// Extra trusted authorities for a private mail server; empty: the system's only.
inline const TextSetting CaFile{Mail, QStringLiteral("CAFile"), QString()};
/// 0: the standard submission port of the account's TLS mode (587 or 465).
inline const IntSetting SmtpPort{Mail, QStringLiteral("SmtpPort"), 0, 0, 65535};

// Main: the main window's Idle bounds; their defaults come from the work area.
inline const IntSetting WindowTop{Main, QStringLiteral("top")};
inline const IntSetting WindowLeft{Main, QStringLiteral("left")};
inline const IntSetting WindowWidth{Main, QStringLiteral("width")};
inline const IntSetting WindowHeight{Main, QStringLiteral("height")};

// Using
/// The blocked PTR programs' IDs, comma-separated.
inline const TextSetting Blocked{Using, QStringLiteral("Blocked"), QString()};

} // namespace settings
