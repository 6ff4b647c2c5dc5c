#pragma once
// frmConf: the modal settings window "Parametri di Configurazione".
//
// Callers: create it, load() it, run it modally (exec(), or RunConfDialog() which tests can
// script), read x_conf, then unload() it (ClosForm, saving its geometry) and destroy it.
#include <QDialog>
#include <array>
#include <functional>

class QAction;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;
namespace My_txtFrmt {
class TxtFrmt;
}

class FrmConf : public QDialog {
    Q_OBJECT
public:
    // menuItem: the caller's menu item ("&Configurazione"), disabled while the window is open.
    explicit FrmConf(QAction* menuItem = nullptr, QWidget* parent = nullptr);
    ~FrmConf() override;

    // Load step: OpenForm, the defaults into CfgParams, LeggConf when the file exists, the boxes.
    void load();
    // Unload step: ClosForm (once).
    void unload();

    // "Con&ferma" and "Ann&ulla" (also what their buttons run).
    void cmdConf_Click();
    void cmdAnnu_Click();
    // The browse buttons: 0 the database file (ScelFile), 1 the export folder (ScelCart).
    void cmdExplore_Click(int index);

    // True when the user confirmed.
    bool x_conf = false;
    // Conferma checks the paths: a database file that does not exist is confirmed only when the
    // user says so, a missing export folder is offered for creation (set on the first start).
    bool checkPaths = false;

    std::array<QLabel*, 9> lbllabels{};
    std::array<My_txtFrmt::TxtFrmt*, 9> txtFlds{};
    std::array<QPushButton*, 2> cmdExplore{};
    QWidget* picCntr = nullptr;
    QPushButton* cmdConf = nullptr;
    QPushButton* cmdAnnu = nullptr;
    QLabel* lblHelp = nullptr;
    // The Windows prefixes of the catalogue's folders and the local folders that reach them:
    // column 0 the prefix, column 1 the folder; the last row is always empty, for a new pair.
    QLabel* lblPercorsi = nullptr;
    QTableWidget* grdPercorsi = nullptr;

    // Designed size in twips.
    static constexpr int kDesignWidth = 8025;
    static constexpr int kDesignHeight = 7365; // the rows, the mapping table and the buttons

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void layoutRows();
    // The help strip: the credential store's problem, then whether the upload is encrypted.
    void updateHelp();
    // The path checks of Conferma; false keeps the window open.
    bool pathsAccepted();
    // Keeps one empty row at the end of the mapping table.
    void keepEmptyMappingRow();

    QString credentialProblem_;

    QAction* menuItem_ = nullptr;
    bool loaded_ = false;
    bool unloaded_ = false;
};

// Runs the settings window modally and returns x_conf. Tests replace the runner so no real modal
// loop opens (the runner gets the loaded window and plays the user's part).
using ConfDialogRunner = std::function<bool(FrmConf&)>;
bool RunConfDialog(FrmConf& window);
ConfDialogRunner setConfDialogRunner(ConfDialogRunner runner);
