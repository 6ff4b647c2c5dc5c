/*
 * Implements the program's user interaction on Qt widgets: message boxes, folder and file pickers,
 * the wait window and program exit. It also provides helpers that install the Italian Qt
 * translation, the classic dialog style and the classic font. Messages and the file dialog's
 * create question go through the same message method, which parents each box to the active modal
 * or active window and lifts it above a visible wait window. The wait window is created by the
 * first waitShow and updated by waitMessage and waitProgress, which do nothing without it.
 * waitClose or the destructor deletes it.
 */
#include "shell/qt_interaction.h"

#include "core/app_paths.h"
#include "shell/frm_wait.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace shell {

// Tries the folders in order and installs the first qtbase_it that loads, returning false when
// none does; each translator that fails to load is deleted rather than left parented to the app.
bool installItalianTranslation(QApplication& app)
{
    // The copy installed with the program first, then Qt's own.
    const QStringList folders = {joinPath(dataFolder(), QStringLiteral("translations")),
                                 QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QStringLiteral("/usr/share/qt6/translations")};
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        if (translator->load(QStringLiteral("qtbase_it"), folder)) {
            QApplication::installTranslator(translator);
            return true;
        }
        delete translator;
    }
    return false;
}

namespace {

// Buttons in the classic order (Interrompi, Riprova, Ignora; OK before Annulla) and without
// icons, as the program's message boxes always looked.
class ClassicStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override
    {
        if (hint == SH_DialogButtonLayout)
            return QDialogButtonBox::WinLayout;
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// An Abort / Retry / Ignore box cannot be escaped: one of the three must be chosen.
class NoEscape : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* ev) override
    {
        // Escape is swallowed and every close request is ignored, so with the close button also
        // removed the box ends only through one of its buttons.
        if (ev->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(ev)->key() == Qt::Key_Escape)
            return true;
        if (ev->type() == QEvent::Close) {
            ev->ignore();
            return true;
        }
        return false;
    }
};

} // namespace

void applyClassicStyle(QApplication& app)
{
    Q_UNUSED(app);
    // Wraps the current style, found by its name, so only the two hints above change and
    // everything else looks as before.
    QApplication::setStyle(new ClassicStyle(QApplication::style()->name()));
}

void applyClassicFont(QApplication& app)
{
    QFont font = app.font();
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("MS Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                      QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    // The first family present on the system is used, at 8 points.
    font.setPointSize(8);
    QApplication::setFont(font);
}

// Lets a label wrap inside long paths. In a word longer than 30 characters, a zero-width break is
// placed after each single slash or backslash that is not the word's last character. The doubled
// backslash at the start of a network path gets a word joiner instead, so it never splits.
// Example: a 40-character path with three single slashes inside it gets three break points, while
// "see /tmp" is untouched because its word is short.
QString wrappableText(const QString& text)
{
    constexpr QChar kWordJoiner(0x2060);
    constexpr QChar kBreakHere(0x200B);
    // Words shorter than this wrap as words.
    constexpr qsizetype kLongWord = 30;
    QString out;
    out.reserve(text.size() + text.size() / 8);
    qsizetype wordStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // wordStart moves past each space, so the length test below measures only the word that
        // holds the separator.
        if (c.isSpace())
            wordStart = i + 1;
        out += c;
        if (c != u'/' && c != u'\\')
            continue;
        const bool nextIsSeparator = i + 1 < text.size() && text.at(i + 1) == c;
        const bool afterSeparator = i > 0 && text.at(i - 1) == c;
        if (c == u'\\' && nextIsSeparator) {
            out += kWordJoiner; // the two backslashes that open a network path stay together
            continue;
        }
        qsizetype wordEnd = i;
        while (wordEnd < text.size() && !text.at(wordEnd).isSpace())
            ++wordEnd;
        // Doubled separators get no break, and neither does a separator that ends the word.
        if (wordEnd - wordStart > kLongWord && !nextIsSeparator && !afterSeparator && i + 1 < wordEnd)
            out += kBreakHere;
    }
    return out;
}

QWidget* messageParent()
{
    // A box opened while a modal dialog is up is parented to that dialog, so it stacks above it.
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

// The wait window is created without a parent, so it is deleted here when it is still present.
QtInteraction::~QtInteraction()
{
    if (wait_)
        delete wait_.data();
}

platform::MsgAnswer QtInteraction::message(const QString& text, platform::MsgButtons buttons, platform::MsgIcon icon,
                                           const QString& title)
{
    using platform::MsgAnswer;
    using platform::MsgButtons;
    using platform::MsgIcon;

    QMessageBox box(messageParent());
    box.setWindowTitle(title);
    // Windows line ends become plain line breaks before the long-path breaks are added.
    box.setText(wrappableText(QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))));
    switch (icon) {
    case MsgIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    switch (buttons) {
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MsgButtons::AbortRetryIgnore: {
        // Three buttons of one role keep the classic order Interrompi, Riprova, Ignora.
        const QMessageBox::StandardButton order[3] = {QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
        // The labels are looked up in Qt's QPlatformTheme translation context, so the installed
        // Italian translation supplies the Interrompi, Riprova and Ignora texts.
        const char* texts[3] = {"Abort", "Retry", "Ignore"};
        for (int i = 0; i < 3; ++i) {
            QPushButton* b =
                box.addButton(QCoreApplication::translate("QPlatformTheme", texts[i]), QMessageBox::ActionRole);
            // With custom buttons, exec returns no standard button code, so each button carries
            // its standard code in a property that is read back after exec.
            b->setProperty("putk_answer", int(order[i]));
            if (i == 0)
                box.setDefaultButton(b);
        }
        box.setWindowFlag(Qt::WindowCloseButtonHint, false);
        box.installEventFilter(new NoEscape(&box));
        break;
    }
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MsgButtons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    }
    // The wait window stays on top; a question must not hide behind it.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, wait_ && wait_->isVisible());
    int r = box.exec();
    // Example: clicking Riprova yields the stored QMessageBox::Retry, which is mapped below to
    // MsgAnswer::Retry.
    if (QAbstractButton* clicked = box.clickedButton(); clicked && clicked->property("putk_answer").isValid())
        r = clicked->property("putk_answer").toInt();
    switch (r) {
    case QMessageBox::Ok: return MsgAnswer::Ok;
    case QMessageBox::Cancel: return MsgAnswer::Cancel;
    case QMessageBox::Abort: return MsgAnswer::Abort;
    case QMessageBox::Retry: return MsgAnswer::Retry;
    case QMessageBox::Ignore: return MsgAnswer::Ignore;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    default: break;
    }
    // Closed without a button (Escape or the close box).
    switch (buttons) {
    case MsgButtons::Ok: return MsgAnswer::Ok;
    case MsgButtons::YesNo: return MsgAnswer::No;
    case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
    // For example, OkCancel, YesNoCancel and RetryCancel boxes closed without a button answer
    // Cancel.
    default: return MsgAnswer::Cancel;
    }
}

QString QtInteraction::pickFolder(QWidget* owner, const QString& title)
{
    // The home folder, where a user keeps what they choose (not the file system's root).
    QFileDialog dialog(owner, title, QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    // Qt's own dialog is used, so the Italian label texts below take effect.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Cerca in:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Cartella:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Tipo File:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Seleziona"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Annulla"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return folderPickerPath(dialog.selectedFiles().constFirst());
}

// Example: "/home/u/docs/" is cleaned to "/home/u/docs" and then given native separators.
QString folderPickerPath(const QString& selected)
{
    // The whole path, however long: a path cut short names another folder.
    return QDir::toNativeSeparators(QDir::cleanPath(selected));
}

OpenFileDialog::OpenFileDialog(QWidget* owner, const platform::FileDialogRequest& request)
    : QFileDialog(owner, request.title, request.initialFolder)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::DontResolveSymlinks, true); // a shortcut comes back as itself
    // A name that does not exist yet must be accepted too (a database about to be made); the
    // question below then asks whether to create it.
    setFileMode(QFileDialog::AnyFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setSizeGripEnabled(true);
    setDefaultSuffix(request.defaultSuffix);
    setNameFilters(request.filters);
    // An out-of-range index leaves Qt's default filter choice.
    if (request.selectedFilter >= 0 && request.selectedFilter < request.filters.size())
        selectNameFilter(request.filters.at(request.selectedFilter));
    if (!request.initialName.isEmpty())
        selectFile(request.initialName);
    // The five Italian dialog texts, each set only when not empty.
    const std::pair<QFileDialog::DialogLabel, QString> labels[] = {
        {QFileDialog::Accept, QStringLiteral("Apri")},         {QFileDialog::Reject, QStringLiteral("Annulla")},
        {QFileDialog::LookIn, QStringLiteral("Cerca in:")},    {QFileDialog::FileName, QStringLiteral("Nome File:")},
        {QFileDialog::FileType, QStringLiteral("Tipo File:")},
    };
    for (const auto& [label, text] : labels)
        if (!text.isEmpty())
            setLabelText(label, text);
}

void OpenFileDialog::accept()
{
    const QStringList files = selectedFiles();
    // The create question is asked only for a single selection whose name part is not empty and
    // which does not exist; anything else goes to QFileDialog's own handling.
    if (files.size() == 1) {
        const QFileInfo info(files.constFirst());
        if (!info.exists() && !info.fileName().isEmpty()) {
            const platform::MsgAnswer answer = platform::interaction().message(
                QStringLiteral("%1\nIl file non esiste.\nCrearlo?").arg(info.fileName()), platform::MsgButtons::YesNo,
                platform::MsgIcon::Question, windowTitle());
            // Yes records the path and closes the dialog as accepted through QDialog, skipping
            // QFileDialog's own checks; No returns and leaves the dialog open.
            if (answer == platform::MsgAnswer::Yes) {
                created_ = info.absoluteFilePath();
                QDialog::accept();
            }
            return;
        }
    }
    QFileDialog::accept();
}

QString OpenFileDialog::resultPath() const
{
    // A path confirmed for creation wins. With several files the result is the first one's folder,
    // otherwise it is the single file; every result uses native separators.
    if (!created_.isEmpty())
        return QDir::toNativeSeparators(created_);
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return {};
    if (files.size() > 1)
        return QDir::toNativeSeparators(QFileInfo(files.constFirst()).absolutePath());
    return QDir::toNativeSeparators(files.constFirst());
}

QString QtInteraction::pickFile(QWidget* owner, const platform::FileDialogRequest& request)
{
    OpenFileDialog dialog(owner, request);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.resultPath();
}

void QtInteraction::waitShow(const QString& message)
{
    if (!wait_)
        wait_ = new FrmWait();
    // The window is re-centred and raised on each call, so a repeated waitShow brings it back to
    // the front.
    wait_->centre();
    wait_->show();
    wait_->raise();
    wait_->setMessage(message);
    // Processes pending events except user input, so the window paints now while clicks and keys
    // stay queued until after the job.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtInteraction::waitMessage(const QString& message)
{
    // Without an open wait window the message is dropped.
    if (!wait_)
        return;
    wait_->setMessage(message);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtInteraction::waitProgress(int done, int total)
{
    if (!wait_)
        return;
    wait_->setProgress(done, total);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void QtInteraction::waitClose()
{
    if (!wait_)
        return;
    wait_->hide();
    delete wait_.data();
}

void QtInteraction::abortProgram(int status)
{
    // Flushes every C output stream, then ends the process at once without running exit handlers
    // or destructors.
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace shell
