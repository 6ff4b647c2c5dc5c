#pragma once
// Runs one of the built programs (or a system tool) to its end, as the batch tests do.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace testsupport {

struct RunOptions {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QByteArray input;           // written to standard input, which is then closed
    bool mergeChannels = false; // standard error into `output` with standard output, in order
    int timeoutMs = 120000;
};

struct Ran {
    int exitCode = -1; // -1: it did not end by itself in time, or crashed
    QString out;
    QString err;
    QString output; // with mergeChannels: both channels as they came
};

Ran runProcess(const QString& program, const QStringList& args, const RunOptions& options = {});

} // namespace testsupport
