#pragma once
// The "current error" the error report describes: a number, a description, the component that
// raised it and the last system error code (errno here) of the most recent external call.
#include <QString>
#include <cerrno>
#include <exception>

namespace platform {

class AppError : public std::exception {
public:
    AppError(qint32 number, QString description, QString source = QStringLiteral("put_KORVALIS"),
             qint32 systemError = errno)
        : number_(number), description_(std::move(description)), source_(std::move(source)), systemError_(systemError),
          what_(description_.toUtf8())
    {}

    qint32 number() const { return number_; }
    const QString& description() const { return description_; }
    const QString& source() const { return source_; }
    qint32 systemError() const { return systemError_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    qint32 number_;
    QString description_;
    QString source_;
    qint32 systemError_;
    QByteArray what_;
};

// Runs a step whose failure has nothing to report: a close after a failure, a layout step on a
// window too small for it, a hint whose loss changes nothing (a count for a progress bar) or a
// look-up whose failure the next step reports in full. False when it failed. The one place such
// a failure is passed over; every use says why nothing is lost. Not for a step that may fail for
// a reason the user should hear of: that goes through the failure policy (RunStep).
template <class Step>
bool IgnoreFailure(Step&& step)
{
    try {
        step();
        return true;
    } catch (const AppError&) {
        return false;
    }
}

// Runs a step for which one failure, error `number`, only means there is nothing to do (error
// 3265: a column a table may lack): false when that failure happened. Any other failure reaches
// the caller.
template <class Step>
bool PassOverError(qint32 number, Step&& step)
{
    try {
        step();
        return true;
    } catch (const AppError& e) {
        if (e.number() != number)
            throw;
        return false;
    }
}

} // namespace platform
