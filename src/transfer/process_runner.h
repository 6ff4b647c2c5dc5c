#pragma once
// EsegAtte: run one command line in a working folder and wait for it, at most a time limit.
#include <QString>
#include <QStringList>

// Results of EsegAtte.
enum EsegAtteResult : qint32 {
    EsegAtteEnded = 0,     // the process ended within the limit, whatever its exit status
    EsegAtteTimeout = 258, // the limit passed; the process is left running
    EsegAtteFailed = -1,   // it could not be started, or the wait failed
};

// What a run reports beside its result.
struct EsegAtteDetails {
    // The exit status when the process ended: its exit code, or 128 + signal number when a
    // signal ended it; -1 when it did not end within the limit or never started.
    int exitStatus = -1;
    // Why it could not be started (empty otherwise); for the caller's log, never shown as is.
    QString startError;
};

// Splits a command line into the program and its arguments: blanks and tabs separate, double
// quotes group (and are dropped); "" gives an empty argument.
QStringList splitCommandLine(const QString& commandLine);

// Full path of the program a command line names: a name with a "/" is taken as it is;
// otherwise the program's private folder (privateProgramFolder) is looked at first, then its own
// folder, then every folder of PATH.
// Empty when no executable file is found.
QString findProgram(const QString& name);

// Runs the command line (no shell involved) with `workFolder` as its current folder and the
// caller's environment plus `extraEnvironment` ("NAME=value" entries, which override), and
// waits at most `timeLimit` milliseconds (-1: no limit). The window style has no effect here.
// Returns 0, 258 or -1 (see EsegAtteResult); a process still running at the limit keeps
// running on its own.
qint32 EsegAtte(const QString& commandLine, const QString& workFolder, qint32 windowStyle, qint32 timeLimit,
                const QStringList& extraEnvironment = {}, EsegAtteDetails* details = nullptr);
