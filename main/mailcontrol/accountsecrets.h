#pragma once

#include <QString>

/**
 * @short Mail account passwords at rest (MAILHOSTS.PSW): AES-256-GCM with a key of this
 * installation, kept in an owner-only file outside the database.
 *
 * A stored value is Prefix followed by base64 of nonce (12 bytes), cipher text and tag
 * (16 bytes); a 260-byte password fits the 400 characters of the column. A value without
 * Prefix is a clear-text password stored by an earlier version and reads as it stands.
 * Failures throw std::runtime_error with a text for the member; none of them holds a secret.
 */
class AccountSecrets
{
public:
    static constexpr QLatin1String Prefix{"{PTRK-GCM1}"};
    static constexpr int MaxStoredLength = 400;

    /** The key file in the user's configuration folder: ~/.config/ptrkelvane/account.key. */
    static QString DefaultKeyFile();

    explicit AccountSecrets(const QString &keyFile = DefaultKeyFile());
    QString KeyFile() const { return m_keyFile; }

    static bool IsEncrypted(const QString &stored) { return stored.startsWith(Prefix); }

    /** The stored form of a password; creates the key file (mode 0600) on first use.
     *  An empty password stays empty. */
    QString Encrypt(const QString &password) const;
    /** The password of a stored value; a clear-text value is returned as it stands. */
    QString Decrypt(const QString &stored) const;

private:
    QByteArray key(bool create) const;
    QString m_keyFile;
};
