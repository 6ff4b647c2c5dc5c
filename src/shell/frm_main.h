#pragma once
// frmMain: the MDI main window "Put KORVALIS / Utility Esportazione FIle KORVALIS".
#include <QIcon>
#include <QMainWindow>
#include <array>
#include <functional>

class QAction;
class QLabel;
class QMdiArea;
class QMenu;
class QStatusBar;
class QTimer;

class FrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit FrmMain(QWidget* parent = nullptr);
    ~FrmMain() override;

    // The load step, run before the window is first shown: geometry, version panel, OpenConn.
    void load();

    // The job windows of "&Gestione". Their libraries install an opener each (the program's
    // main does it); an opener creates a new window and shows it as a child window, e.g. with
    // ShowChildForm(window, frmMain.mnuGestPrep).
    enum class Job { Prep, Tras, Copy };
    using JobOpener = std::function<void(FrmMain&)>;
    static void setJobOpener(Job job, JobOpener opener);

    // Menu actions.
    void mnuFileConf_Click();
    void mnuWindowTileHorizontal_Click();
    void mnuWindowTileVertical_Click();
    void mnuWindowArrangeIcons_Click();

    // Width and height of the client area (the MDI area) in twips.
    int ScaleWidth() const;
    int ScaleHeight() const;

    QMdiArea* mdiArea = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuFileConf = nullptr;
    QAction* mnuFileExit = nullptr;
    QMenu* mnuGest = nullptr;
    QAction* mnuGestPrep = nullptr;
    QAction* mnuGestTras = nullptr;
    QAction* mnuGestCopy = nullptr;
    QMenu* mnuWindow = nullptr;
    QAction* mnuWindowCascade = nullptr;
    QAction* mnuWindowTileHorizontal = nullptr;
    QAction* mnuWindowTileVertical = nullptr;
    QAction* mnuWindowArrangeIcons = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpAbout = nullptr;
    QStatusBar* StatusBar = nullptr;
    std::array<QLabel*, 8> Panels{}; // Panels[0] is panel 1

    // The stored main-window bounds in twips (section "Settings", defaults 1000, 1000, 6500, 6500).
    static QRect storedGeometry();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildStatusBar();
    void fillWindowList();
    void openJob(Job job);
    void updateClock();
    void setCapsLock(bool on);

    QTimer* clock_ = nullptr;
    QList<QAction*> windowListActions_;
};

// The program's icon (drawn, nothing loaded), used by the main window and its child windows.
QIcon programIcon();

// The one main window (null before it is created and after it is gone).
FrmMain* frmMain();
