#pragma once
// frmSelD: the modal window in which the user limits an export run to ranges of activity,
// register and protocol numbers and acquisition days. The run sets x_atti, x_regi and x_prot,
// shows it modally and reads x_conf and the ranges back.
#include "export/selection.h"

#include <QDate>
#include <QDialog>

class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace My_txtFrmt {
class TxtFrmt;
}

namespace exportprep {

class frmSelD : public QDialog {
    Q_OBJECT
public:
    explicit frmSelD(QWidget* parent = nullptr);

    // Set by the run before showing.
    bool x_atti = false;
    bool x_regi = false;
    bool x_prot = false;
    // Set by the window.
    bool x_conf = false;
    qint16 x_aini = 0, x_afin = 0;
    qint16 x_rini = 0, x_rfin = 0;
    double x_pini = 0, x_pfin = 0;
    QDate x_dini, x_dfin;

    QGroupBox* fmeAtti = nullptr;
    QGroupBox* fmeRegi = nullptr;
    QGroupBox* fmeProt = nullptr;
    QGroupBox* fmeData = nullptr;
    My_txtFrmt::TxtFrmt* txtAtti[2] = {};
    My_txtFrmt::TxtFrmt* txtRegi[2] = {};
    My_txtFrmt::TxtFrmt* txtProt[2] = {};
    My_txtFrmt::TxtFrmt* txtData[2] = {};
    QWidget* picCntr = nullptr;
    QPushButton* cmdConf = nullptr;
    QPushButton* cmdAnnu = nullptr;
    QLabel* lblHelp = nullptr;

    // Enables the frames the run allows and sets both dates to today; runs when the window is
    // shown.
    void Form_Activate();
    // "Con&ferma": converts the boxes; a text that is no number or no date is refused with a
    // message and the window stays open.
    void cmdConf_Click();
    // "Ann&ulla".
    void cmdAnnu_Click();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QGroupBox* makeFrame(const QString& caption, int top, const QString& leftLabel, const QString& rightLabel,
                         My_txtFrmt::TxtFrmt** boxes, const QString& boxName);
};

// The selection as the export window asks it: a new frmSelD per run, shown modally.
class WindowSelection : public DocumentSelection {
public:
    explicit WindowSelection(QWidget* owner) : owner_(owner) {}
    std::optional<SelectionRanges> choose(bool activity, bool registerNo, bool protocol) override;

private:
    QWidget* owner_;
};

} // namespace exportprep
