/*
 * Turns an exception, or anything else thrown, into display text; a non-std::exception gives a
 * fixed text.
 */
#include "errortext.h"

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

QString errorText(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &x) {
        return errorText(x);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
