#pragma once

#include <QIcon>

/// The shared image list of the main program's actions and buttons, by index: 0 add, 1 edit,
/// 2 delete, 3 PTR mail, 4 web site, 5 statistics, 6 daily mails, 7 mail accounts,
/// 8 PTR programs, 9 search engines, 10 payment processors, 11 general settings, 12 idle, 13 links,
/// 14 clicks, 15 read mail, 16 send mail.
namespace ImageList1 {

inline constexpr int Count = 17;
/// The icon at index; a null icon outside the list.
QIcon icon(int index);

} // namespace ImageList1
