#pragma once

#include <QString>
#include <QStringList>

namespace kvt::host {

// What a start of kvt does with its command line, decided before anything else happens. KVT takes
// no configuration from its arguments, so anything it does not know is passed on rather than
// refused; only the version and the help are answered here, on the console, without a window and
// without asking a running KVT for anything.
enum class StartAction {
    // Start KVT, or hand the start over to the KVT that runs already.
    Run,
    // Print versionText() and exit.
    ShowVersion,
    // Print helpText() and exit.
    ShowHelp,
};

// The process's arguments, the program first, read without QCoreApplication.
QStringList startArguments(int argc, char** argv);

StartAction startAction(const QStringList& arguments);

// "KVT 1.0.0" and a line end.
QString versionText();

// The usage line, what kvt does and its options. The usage line names the program as it was
// started when a QCoreApplication exists.
QString helpText();

} // namespace kvt::host
