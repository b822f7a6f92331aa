/*
 * postcrawl's entry: companionMain gets an argument check built on parsePostcrawlArgs, the usage
 * text and runPostcrawl.
 */
#include "common/companionapp.h"
#include "postcrawl/inboxmain.h"
#include "protocol/contract.h"

namespace {
bool accepts(const QStringList &args)
{
    return ptr::parsePostcrawlArgs(args).has_value();
}
} // namespace

int main(int argc, char *argv[])
{
    return ptr::companionMain(argc, argv, accepts, ptr::kPostcrawlUsage, ptr::runPostcrawl);
}
