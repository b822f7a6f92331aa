#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class DbRowBinder;

/// The earnings figures of the current PTRS row, which the caller puts into edit state first;
/// OK and Cancel only close it: the caller posts or cancels.
class TdlgMoney : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgMoney(QWidget *owner = nullptr);

    QLabel *Panel1;
    /// Cash: direct, downline, credit, debits, balance; then the same for points.
    QLineEdit *Cash[5], *Points[5];
    QPushButton *BitBtn1, *BitBtn2;
    DbRowBinder *Binder;

    static constexpr int ClientWidth = 378;
    static constexpr int ClientHeight = 236;
};
