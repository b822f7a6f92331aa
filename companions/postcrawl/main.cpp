#include "common/companionapp.h"
#include "postcrawl/inboxmain.h"
#include "protocol/contract.h"

int main(int argc, char *argv[])
{
    return ptr::companionMain(
        argc, argv, [](const QStringList &args) { return ptr::parsePostcrawlArgs(args).has_value(); }, ptr::kPostcrawlUsage,
        ptr::runPostcrawl);
}
