#include "common/companionapp.h"
#include "clickrally/ptcmain.h"
#include "protocol/contract.h"

int main(int argc, char *argv[])
{
    return ptr::companionMain(
        argc, argv, [](const QStringList &args) { return ptr::parseClickrallyArgs(args).has_value(); }, ptr::kClickrallyUsage,
        ptr::runClickrally);
}
