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

// Runs a step whose failure has nothing to report (a layout step on a window too small for it,
// a column a table may lack, a close after a failure): false when it failed. The one place such
// a failure is passed over.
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

} // namespace platform
