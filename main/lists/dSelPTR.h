#pragma once

#include "main/core/data.h"

#include <QDialog>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QPushButton;
class ActionUpdater;

/**
 * @short The PTR chooser: pick one PTR program by name. Each entry of ComboBox1 carries a
 * TInteger whose Value is the program's ID; read it while the dialog exists. Its list comes
 * from a statement of its own, so the shared PTRS (maybe holding a settings window's unposted
 * edit) is left as it is.
 */
class TdlgSelectPTR : public QDialog
{
    Q_OBJECT
public:
    /// Fills the list; a database error reaches the caller from here.
    explicit TdlgSelectPTR(QWidget *owner = nullptr);

    void FormCreate();
    void OKUpdate();
    void OKExecute();

    /// The TInteger of entry index (nullptr outside the list).
    TInteger *Objects(int index) const;
    /// The selected entry's TInteger, nullptr without a selection.
    TInteger *Selected() const;

    QComboBox *ComboBox1;
    QPushButton *BitBtn1, *BitBtn2;
    QAction *OK;
    ActionUpdater *ActionList1Updater;

    static constexpr int ClientWidth = 375;
    static constexpr int ClientHeight = 37;

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::vector<std::unique_ptr<TInteger>> m_objects;
};

/// The last chooser made (cleared when it is freed).
extern TdlgSelectPTR *dlgSelectPTR;
