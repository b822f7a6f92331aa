#include "common/companionapp.h"
#include "tallyscope/earningmain.h"
#include "protocol/contract.h"

int main(int argc, char *argv[])
{
    return ptr::companionMain(
        argc, argv, [](const QStringList &args) { return ptr::parseTallyscopeArgs(args).has_value(); }, ptr::kTallyscopeUsage,
        ptr::runTallyscope);
}
