#pragma once
// frmWait: the borderless wait window long runs show on top, with the caller's
// message in Label2, the animation "Loading.gif" from the program's folder, and (an addition) a
// progress bar shown once a caller reports "done of total".
#include <QWidget>

class QLabel;
class QMovie;
class QProgressBar;

class FrmWait : public QWidget {
    Q_OBJECT
public:
    explicit FrmWait(QWidget* parent = nullptr);
    ~FrmWait() override;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Gif89a1 = nullptr;
    QProgressBar* Progress = nullptr;

    // Sets Label2's caption and repaints it at once.
    void setMessage(const QString& text);
    // Shows the progress bar with done of total (total <= 0 hides it) and the count under the
    // message, and repaints both.
    void setProgress(int done, int total);
    // True when Loading.gif was found and plays.
    bool animationLoaded() const;
    // Full path of the animation file: the program's folder and "Loading.gif".
    static QString animationPath();

    // Centres the window on the screen.
    void centre();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QMovie* movie_ = nullptr;
    QString message_; // Label2's caption without the count
};
