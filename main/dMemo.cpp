#include "dMemo.h"

// Placeholder until the mail view is built: callers compile against the interface above.
TdlgMemo::TdlgMemo() : QWidget(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
}

TdlgMemo *TdlgMemo::CreateForMail(int id)
{
    auto *w = new TdlgMemo;
    w->MailID = id;
    return w;
}
