#pragma once

#include <QString>
#include <stdexcept>

/** @short A failure of the database: carries the engine's own message, its SQL code and GDS code. */
class DbError : public std::runtime_error
{
public:
    DbError(const QString &message, long sqlCode = 0, long gdsCode = 0);

    QString message() const { return m_message; }
    long sqlCode() const { return m_sqlCode; }
    long gdsCode() const { return m_gdsCode; }

    /// Builds the error from a Firebird status vector (`const long *` is ISC_STATUS *).
    static DbError fromStatus(const intptr_t *status);
    /// Throws when the status vector holds an error.
    static void check(const intptr_t *status);

private:
    QString m_message;
    long m_sqlCode;
    long m_gdsCode;
};
