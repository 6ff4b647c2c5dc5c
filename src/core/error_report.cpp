/*
 * Builds and shows the program's error report. GestErroText assembles the lines with passwords
 * masked, and GestErro shows them in an Abort, Retry, Ignore box on an interaction and turns the
 * answer into a GestErroResult. The failure policies wrap GestErro: AskTheUser uses a given
 * interaction, while programPolicy's policy looks up the installed one at every call.
 */
#include "core/error_report.h"

#include "core/config.h"
#include "platform/interaction.h"

#include <QRegularExpression>

#include <cerrno>
#include <cstdlib>

QString maskSecrets(QString text)
{
    // The value runs up to the next semicolon or line end, so "Server=x;PWD=abc;" becomes
    // "Server=x;PWD=****;"; the name and "=" are kept through group 1, and letter case is ignored.
    static const QRegularExpression re(QStringLiteral("((?:Database\\s+Password|Password|PWD)\\s*=)[^;\\r\\n]*"),
                                       QRegularExpression::CaseInsensitiveOption);
    return text.replace(re, QStringLiteral("\\1****"));
}

QString GestErroCaption() { return QString::fromLatin1(kProductName) + QStringLiteral(": Errore non previsto."); }

QString GestErroText(const QString& module, const QString& routine, const QString& query,
                     const platform::AppError& error)
{
    const QString crlf = QStringLiteral("\r\n");
    // Only the description and the query pass through maskSecrets; module, routine and source are
    // shown as given.
    QString text = QStringLiteral("Errore %1 %2").arg(error.number()).arg(maskSecrets(error.description())) + crlf +
                   QStringLiteral("nel modulo: ") + module + QStringLiteral(",") + crlf +
                   QStringLiteral("alla routine: ") + routine + QStringLiteral(",") + crlf +
                   QStringLiteral("generato da: ") + error.source() + QStringLiteral(",") + crlf +
                   QStringLiteral("errore DLL: ") + QString::number(error.systemError());
    // A query of blanks only adds no line, so such a report ends at the DLL error number.
    if (!query.trimmed().isEmpty())
        text += QStringLiteral(",") + crlf + QStringLiteral("Query: ") + maskSecrets(query);
    return text;
}

short GestErro(const QString& module, const QString& routine, const QString& query, const platform::AppError& error)
{
    return GestErro(platform::interaction(), module, routine, query, error);
}

short GestErro(platform::Interaction& ui, const QString& module, const QString& routine, const QString& query,
               const platform::AppError& error)
{
    const QString text = GestErroText(module, routine, query, error);
    const platform::MsgAnswer answer =
        ui.message(text, platform::MsgButtons::AbortRetryIgnore, platform::MsgIcon::Critical, GestErroCaption());
    errno = 0; // the current error is cleared once reported
    switch (answer) {
    case platform::MsgAnswer::Retry: return GestErroRetry;
    case platform::MsgAnswer::Ignore: return GestErroIgnore;
    // Any answer other than Retry or Ignore, Abort included, counts as Abort.
    default: return GestErroAbort;
    }
}

namespace core {

UnansweredQuestion::UnansweredQuestion(const QString& text)
    : std::logic_error("a question no one may answer here: " + text.toStdString()), text_(text)
{}

GestErroResult AskTheUser::stepFailed(const QString& module, const QString& routine, const QString& query,
                                      const platform::AppError& error)
{
    return GestErroResult(GestErro(ui_, module, routine, query, error));
}

void AskTheUser::abort()
{
    ui_.abortProgram(kAbortStatus);
    std::_Exit(kAbortStatus); // not reached: abortProgram does not return
}

namespace {

// The windows' policy on whichever interaction is installed when it is used.
class InstalledInteractionPolicy final : public FailurePolicy {
public:
    GestErroResult stepFailed(const QString& module, const QString& routine, const QString& query,
                              const platform::AppError& error) override
    {
        // A new AskTheUser is made on each call, so an interaction installed after programPolicy
        // was first used is still the one asked.
        return AskTheUser(platform::interaction()).stepFailed(module, routine, query, error);
    }
    [[noreturn]] void abort() override
    {
        AskTheUser(platform::interaction()).abort();
        std::_Exit(kAbortStatus); // not reached
    }
};

} // namespace

FailurePolicy& programPolicy()
{
    // One policy for the whole program, built on first use; a function-local static is initialised
    // once even when several threads reach it together.
    static InstalledInteractionPolicy policy;
    return policy;
}

} // namespace core
