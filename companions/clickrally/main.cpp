/*
 * Starts the clickrally companion through the shared companion entry point, with its argument
 * check, usage text and run function.
 */
#include "common/companionapp.h"
#include "clickrally/ptcmain.h"
#include "protocol/contract.h"

namespace {
bool accepts(const QStringList &args)
{
    return ptr::parseClickrallyArgs(args).has_value();
}
} // namespace

int main(int argc, char *argv[])
{
    return ptr::companionMain(argc, argv, accepts, ptr::kClickrallyUsage, ptr::runClickrally);
}
