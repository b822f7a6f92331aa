#include "main/core/version.h"
#include "versionnumber.h"

#include <QFile>
#include <cstring>

#define PTRK_STR2(x) #x
#define PTRK_STR(x) PTRK_STR2(x)

// The version block every program that links this unit carries in its file. It stands in for the
// resource a Windows program file has, so another file's version can be read the same way.
extern "C" __attribute__((used)) const char ptrkelvane_version_block[] =
    "PTRK-VERSION-BLOCK[" PTRK_STR(PTRKELVANE_VERSION_MAJOR) "." PTRK_STR(PTRKELVANE_VERSION_MINOR) "." PTRK_STR(
        PTRKELVANE_VERSION_PATCH) ".0]";

namespace {
constexpr char kMarker[] = "PTRK-VERSION-BLOCK[";
constexpr size_t kMarkerLength = sizeof(kMarker) - 1;

/// Parses "a.b.c.d]" at p; false when the text there is not a version block's body.
bool parseBody(const char *p, const char *end, FileVersionInfo &v)
{
    quint16 parts[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        quint32 n = 0;
        int digits = 0;
        while (p < end && *p >= '0' && *p <= '9' && digits < 5) {
            n = n * 10 + quint32(*p++ - '0');
            ++digits;
        }
        if (digits == 0 || n > 0xFFFF || p >= end || *p != (k < 3 ? '.' : ']'))
            return false;
        ++p;
        parts[k] = quint16(n);
    }
    v = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}
} // namespace

FileVersionInfo GetFileVersion(const QString &FileName)
{
    FileVersionInfo v;
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0)
        return v;
    const uchar *data = f.map(0, f.size());
    if (!data)
        return v;
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + f.size();
    // The marker text also stands alone in the file (this search's own needle): skip any
    // occurrence that no version body follows.
    while (p < end) {
        const void *hit = memmem(p, size_t(end - p), kMarker, kMarkerLength);
        if (!hit)
            break;
        const char *body = static_cast<const char *>(hit) + kMarkerLength;
        if (parseBody(body, end, v))
            break;
        p = body;
    }
    f.unmap(const_cast<uchar *>(data));
    return v;
}

QString VersionString(const QString &FileName)
{
    const FileVersionInfo v = GetFileVersion(FileName);
    return QStringLiteral("Version %1.%2 (Build %3.%4)").arg(v.major).arg(v.minor).arg(v.release).arg(v.build);
}
