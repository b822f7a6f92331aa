#pragma once

#include <QDate>
#include <QWidget>

class ActionUpdater;
class DatasetModel;
class DbQuery;
class QAction;
class QDateEdit;
class QLabel;
class QMenu;
class QTableView;
class QToolBar;
class THKProgressBar;

/**
 * @short The mails received on one day, with steps back and forth (never past today), a date
 * picker, a search for a word in all mails and deletion. Modeless; frees itself when closed.
 *
 * The window is in day mode or in search mode; its caption tells which.
 */
class TdlgReceivedMails : public QWidget
{
    Q_OBJECT
public:
    explicit TdlgReceivedMails(QWidget *owner = nullptr);
    ~TdlgReceivedMails() override;

    // Handlers
    void FormCreate();
    void MessageUpdate();
    void MessageExecute();
    void DBGrid2DblClick();
    void DayUpExecute() { step(1); }
    void DayDownExecute() { step(-1); }
    void WeekUpExecute() { step(7); }
    void WeekDownExecute() { step(-7); }
    void MonthUpExecute();
    void MonthDownExecute();
    void TodayExecute();
    void MonthUpUpdate();
    void WeekUpUpdate();
    void DayUpUpdate();
    void DeleteMailExecute();
    void DateTimePicker1Change();
    void ContainsWordExecute();
    void HKProgressBar1ProcessItem();
    void HKProgressBar2ProcessItem();
    void DeleteBeforeUpdate();
    void DeleteBeforeExecute();

    QDate CurrentDay() const { return m_currentDay; }
    /// Search mode: the caption names a word.
    bool searchMode() const;

    // Components
    DbQuery *DAYS;
    DbQuery *Contains;
    DatasetModel *daysModel;
    DatasetModel *containsModel;
    QTableView *DBGrid2;
    QToolBar *ToolBar1;
    QDateEdit *DateTimePicker1;
    QLabel *Label1, *Label2;
    QMenu *PopupMenu1;
    QAction *Message, *DayUp, *DayDown, *WeekUp, *WeekDown, *MonthUp, *MonthDown, *Today, *DeleteMail,
        *ContainsWord, *DeleteBefore;
    ActionUpdater *ActionList1Updater;
    THKProgressBar *HKProgressBar1;
    THKProgressBar *HKProgressBar2;

    static constexpr int ClientWidth = 600;
    static constexpr int ClientHeight = 473;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void ShowDay();
    void step(int days);
    DbQuery *shown() const;
    QDate m_currentDay;
    QString m_word;
};

/// The open daily mail list; empty while none is open.
extern TdlgReceivedMails *dlgReceivedMails;
