#include "host/command_line.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>

#ifdef Q_OS_WIN
#include "host/windows/win_host.h"
#endif

namespace kvt::host {

namespace {

const QString kHelp = QStringLiteral("help");
const QString kVersion = QStringLiteral("version");

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(QStringLiteral(
        "KVT - Download Accelerator.\n"
        "Starts KVT, or brings the window of the KVT that runs already to the front.\n"
        "Qt's own options (such as -platform) work as in any Qt program; other arguments are "
        "ignored."));
    // "-reverse" or "-platformtheme" are Qt options, not bundles of -r -e -v or -h: single-dash
    // words are whole option names.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Help and version are added by hand: Qt's built-in help also offers --help-all, whose list
    // of Qt options needs the GUI application that these answers are given without.
    parser.addOption(QCommandLineOption({QStringLiteral("h"), kHelp, QStringLiteral("?")},
                                        QStringLiteral("Displays this help and exits.")));
    parser.addOption(QCommandLineOption({QStringLiteral("v"), kVersion},
                                        QStringLiteral("Displays the version and exits.")));
}

} // namespace

QStringList startArguments(int argc, char** argv) {
    QStringList arguments;
#ifdef Q_OS_WIN
    // The UTF-16 command line, as the application gets it; argv is in the ANSI code page.
    arguments.append(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("kvt"));
    for (const std::string& argument : win::commandLineArguments())
        arguments.append(QString::fromStdString(argument));
#else
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
#endif
    return arguments;
}

StartAction startAction(const QStringList& arguments) {
    QCommandLineParser parser;
    describe(parser);
    // Unknown options make parse() answer false; the known ones are still recognised, and the
    // unknown ones are not kvt's to refuse.
    parser.parse(arguments);
    if (parser.isSet(kHelp))
        return StartAction::ShowHelp;
    if (parser.isSet(kVersion))
        return StartAction::ShowVersion;
    return StartAction::Run;
}

QString versionText() {
    return QStringLiteral("KVT %1\n").arg(QStringLiteral(KVT_VERSION));
}

QString helpText() {
    QCommandLineParser parser;
    describe(parser);
    return parser.helpText();
}

} // namespace kvt::host
