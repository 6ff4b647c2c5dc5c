#pragma once
// frmTras, the transfer window: "Con&ferma" runs the transfer of the export folder, "Ann&ulla"
// brings the buttons back after a failed run, "&Esci" closes the window.
#include "transfer/transfer_run.h"

#include <QWidget>

class QAction;
class QLabel;
class QMdiArea;
class QPushButton;

class frmTras : public QWidget {
    Q_OBJECT
public:
    // mnuGestTras: the menu item that opened the window (disabled while it is open); may be null.
    explicit frmTras(QAction* mnuGestTras = nullptr, QWidget* parent = nullptr);
    ~frmTras() override;

    // Creates the window as a child window in `area` (by default the window services' MDI area)
    // and shows it; without an area it is shown on its own. It is deleted when closed.
    static frmTras* showChild(QAction* mnuGestTras, QMdiArea* area = nullptr);

    // The runner every run of this window uses (the program's is EsegAtte); for tests.
    void setClientRunner(transfer::ClientRunner runner) { runner_ = std::move(runner); }
    // Outcome of the last run made by "Con&ferma".
    transfer::Outcome lastOutcome() const { return lastOutcome_; }

    QWidget* picCntr = nullptr;
    QPushButton* cmdConf = nullptr;
    QPushButton* cmdAnnu = nullptr;
    QPushButton* cmdExit = nullptr;
    QLabel* lblHelp = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Load();
    void Form_Unload();
    void cmdConf_Click();
    void cmdAnnu_Click();
    void cmdExit_Click();
    void picCntr_Resize();
    void setRunning(bool running);
    void setHelp(const QString& text);
    void layOutPanel();

    QAction* mnuGestTras_;
    transfer::ClientRunner runner_;
    transfer::Outcome lastOutcome_ = transfer::Outcome::FolderMissing;
    bool loaded_ = false;
    bool unloaded_ = false;
};
