/*
 * Runs tallyscope through the shared companion runner, with a check that passes only parseable
 * arguments.
 */
#include "common/companionapp.h"
#include "tallyscope/earningmain.h"
#include "protocol/contract.h"

namespace {
bool accepts(const QStringList &args)
{
    // Only parse success matters here; the parsed arguments are dropped.
    return ptr::parseTallyscopeArgs(args).has_value();
}
} // namespace

int main(int argc, char *argv[])
{
    return ptr::companionMain(argc, argv, accepts, ptr::kTallyscopeUsage, ptr::runTallyscope);
}
