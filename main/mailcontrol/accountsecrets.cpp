/*
 * Keeps mail account passwords encrypted at rest with AES-256-GCM under a per-user key file.
 * Encrypt creates the key file on first use, while Decrypt never creates it. Each time key() reads
 * the file, it insists that the file belongs to the effective user and holds exactly KeySize
 * bytes. A stored value is Prefix followed by the base64 of nonce, ciphertext and tag; Prefix is
 * also fed in as authenticated data, so the tag covers it. Values without Prefix pass through
 * Decrypt unchanged, and a tampered value or a wrong key ends in an exception.
 */
#include "accountsecrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Key, nonce and tag lengths in bytes; a stored blob is NonceSize + password bytes + TagSize long.
constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;

[[noreturn]] void raise(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool writeNewKey(const QString &path)
{
    // Written under a private temporary name, then linked into place: two programs starting at
    // once agree on one key, and nobody ever reads a half-written file.
    QByteArray key(KeySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), KeySize) != 1)
        return false;
    const QByteArray tmp = QFile::encodeName(path + QStringLiteral(".%1.tmp").arg(::getpid()));
    // O_EXCL refuses an existing temporary file, and mode 0600 makes the key owner-only from its
    // first byte.
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, key.constData(), KeySize) == KeySize && ::fsync(fd) == 0;
    ::close(fd);
    // link fails when path already exists, so a key that another start wrote first is kept. The
    // temporary name is removed either way.
    const bool linked = written && ::link(tmp.constData(), QFile::encodeName(path).constData()) == 0;
    ::unlink(tmp.constData());
    // Also counts as success when a key appeared at path in the meantime, written by someone else.
    return linked || QFileInfo::exists(path);
}

} // namespace

QString AccountSecrets::DefaultKeyFile()
{
    // A per-user location under the generic config folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/ptrkelvane/account.key");
}

AccountSecrets::AccountSecrets(const QString &keyFile) : m_keyFile(keyFile) {}

QByteArray AccountSecrets::key(bool create) const
{
    if (create && !QFileInfo::exists(m_keyFile)) {
        const QString dir = QFileInfo(m_keyFile).absolutePath();
        // The folder is made owner-only only when this call created it; an existing folder keeps
        // its permissions.
        if (!QFileInfo::exists(dir) && QDir().mkpath(dir))
            QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!writeNewKey(m_keyFile))
            raise(QStringLiteral("Cannot create the password key file %1").arg(m_keyFile));
    }
    const int fd = ::open(QFile::encodeName(m_keyFile).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        raise(QStringLiteral("Cannot read the password key file %1").arg(m_keyFile));
    struct stat st {};
    // One spare byte is read so a longer file is caught: the read must return exactly KeySize, so
    // for example a 33-byte file reads 33 and is rejected.
    QByteArray key(KeySize + 1, Qt::Uninitialized);
    const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()
                    && ::read(fd, key.data(), KeySize + 1) == KeySize;
    // Only its owner may read the key; a file someone loosened is tightened again.
    if (ok && (st.st_mode & 077))
        ::fchmod(fd, 0600);
    ::close(fd);
    if (!ok)
        raise(QStringLiteral("The password key file %1 is not a key of this user").arg(m_keyFile));
    // Drops the spare byte, leaving the 32-byte key.
    key.truncate(KeySize);
    return key;
}

QString AccountSecrets::Encrypt(const QString &password) const
{
    // An empty password is stored as an empty string and needs no key file.
    if (password.isEmpty())
        return QString();
    const QByteArray plain = password.toUtf8();
    const QByteArray k = key(true);
    // Example: a 3-byte password gives 12 + 3 + 16 = 31 bytes, which become 44 base64 characters
    // after Prefix.
    QByteArray out(NonceSize + plain.size() + TagSize, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    auto *body = nonce + NonceSize;
    const QByteArray aad = QByteArray(Prefix.data(), Prefix.size());
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0, fin = 0;
    // Each step runs only when the one before it returned 1. The first Update, with a null output,
    // feeds the authenticated data, and the tag is written right after the plain.size() ciphertext
    // bytes.
    const bool ok =
        ctx && RAND_bytes(nonce, NonceSize) == 1
        && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(k.constData()), nonce) == 1
        && EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                             reinterpret_cast<const unsigned char *>(aad.constData()), int(aad.size())) == 1
        && EVP_EncryptUpdate(ctx.get(), body, &len,
                             reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(ctx.get(), body + len, &fin) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, body + plain.size()) == 1;
    if (!ok)
        raise(QStringLiteral("The password could not be encrypted"));
    const QString stored = Prefix + QString::fromLatin1(out.toBase64());
    // The limit applies to the whole stored string, Prefix and base64 included.
    if (stored.size() > MaxStoredLength)
        raise(QStringLiteral("The password is too long to be stored"));
    return stored;
}

QString AccountSecrets::Decrypt(const QString &stored) const
{
    if (!IsEncrypted(stored))
        return stored;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Prefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray data = decoded.decoded;
    const QString damaged = QStringLiteral("The stored mail account password cannot be decrypted "
                                           "(it was changed, or the key file is another one)");
    // Bad base64, or fewer than 28 bytes (too short for a nonce and a tag), counts as damaged.
    if (!decoded || data.size() < NonceSize + TagSize)
        raise(damaged);
    // Read-only access: a missing key file raises an error instead of creating a new key.
    const QByteArray k = key(false);
    const auto *nonce = reinterpret_cast<const unsigned char *>(data.constData());
    const auto *body = nonce + NonceSize;
    const int bodySize = int(data.size()) - NonceSize - TagSize;
    QByteArray tag = data.right(TagSize);
    QByteArray plain(bodySize, Qt::Uninitialized);
    const QByteArray aad = QByteArray(Prefix.data(), Prefix.size());
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int len = 0, fin = 0;
    // DecryptFinal checks the tag set just before it, so a changed value, a changed prefix or
    // another key makes it fail.
    const bool ok =
        ctx
        && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(k.constData()), nonce) == 1
        && EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                             reinterpret_cast<const unsigned char *>(aad.constData()), int(aad.size())) == 1
        && EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len, body,
                             bodySize) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + len, &fin) == 1;
    if (!ok)
        raise(damaged);
    return QString::fromUtf8(plain);
}
