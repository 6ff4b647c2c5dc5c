/*
 * Starts the program with the given environment, feeds the input and closes standard input, then
 * waits up to the limit; on timeout the process is killed and a default Ran (exit code -1, empty
 * texts) comes back.
 */
#include "process_run.h"

#include <QProcess>

namespace testsupport {

Ran runProcess(const QString& program, const QStringList& args, const RunOptions& options)
{
    QProcess p;
    p.setProcessEnvironment(options.env);
    if (options.mergeChannels)
        p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (p.waitForStarted(30000)) {
        p.write(options.input);
        p.closeWriteChannel();
    }
    Ran r;
    if (!p.waitForFinished(options.timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    // With merged channels standard error stays empty, so output equals out.
    r.output = r.out + r.err;
    return r;
}

} // namespace testsupport
