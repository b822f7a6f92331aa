#pragma once

#include <QWidget>

/// The mail view: one stored mail's body, header, links, cheat test and a reply form.
/// Modeless, freed when it closes.
class TdlgMemo : public QWidget
{
    Q_OBJECT
public:
    /// A view of the RECEIVED_MAIL row MailID; callers call show().
    static TdlgMemo *CreateForMail(int MailID);

protected:
    TdlgMemo();
    int MailID = 0;
};
