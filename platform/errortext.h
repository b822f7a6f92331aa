#pragma once

#include <QString>
#include <exception>

/// The text of a failure for a box or a log line. Our exceptions carry UTF-8 texts (a database
/// error its engine's message, the mail control its error text), so what() is read as UTF-8.
QString errorText(const std::exception &e);
/// The same for whatever was thrown; "Unknown error" for something that is no std::exception.
QString errorText(std::exception_ptr e);
