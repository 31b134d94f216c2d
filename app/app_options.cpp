/*
 * Turns the monitor's arguments into AppOptions with QCommandLineParser, and supplies the --help
 * text. parse_app_options declares the monitor's four options, then Qt's own options as hidden
 * ones, so the parser accepts them instead of reporting them as unknown. A placeholder program
 * name goes in front of the arguments before parsing. The first failure sets error and returns at
 * once, leaving every later field at its default.
 */
#include "app/app_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

namespace vantor {
namespace {

// The options QGuiApplication and QApplication take out of the command line themselves.
const char* const qt_options_with_value[] = {"platform",      "platformpluginpath",
                                             "platformtheme", "plugin",
                                             "qmljsdebugger", "qwindowgeometry",
                                             "qwindowicon",   "qwindowtitle",
                                             "session",       "display",
                                             "geometry",      "title",
                                             "name",          "visual",
                                             "ncols",         "style",
                                             "stylesheet",    "graphicssystem"};
// These take no value. Declaring them without one keeps "-reverse" from swallowing the next
// argument as its value.
const char* const qt_flags[] = {"reverse", "nograb",      "dograb",     "sync",
                                "cmap",    "widgetcount", "testability"};

} // namespace

AppOptions parse_app_options(const std::vector<std::string>& args) {
    QCommandLineParser parser;
    // "-platform offscreen" is one option with a value, as Qt reads it, not "-p -l -a ...".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // With single-dash word mode, "-h", "-help" and "--help" all set this option.
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption autostart(QStringLiteral("autostart"));
    // --home takes a value, so a bare "--home" at the end of the line is a parse error rather than
    // a flag.
    const QCommandLineOption home(QStringLiteral("home"), QString(), QStringLiteral("DIR"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(autostart);
    parser.addOption(home);
    // Qt's options are only accepted here and their values are never read. Hiding them keeps them
    // out of the parser's help text.
    for (const char* name : qt_options_with_value) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : qt_flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // QCommandLineParser::parse skips the first element as the program name, so a fixed one is put
    // in front of the real arguments.
    QStringList list{QStringLiteral("vantor-monitor")};
    for (const std::string& arg : args) {
        list << QString::fromStdString(arg);
    }

    AppOptions options;
    // An unknown option, or a value missing after --home or a Qt option, ends here with the
    // parser's own text.
    if (!parser.parse(list)) {
        options.error = parser.errorText().toStdString();
        return options;
    }
    // Any plain argument is an error, and only the first one is named.
    if (!parser.positionalArguments().isEmpty()) {
        options.error =
            "unexpected argument '" + parser.positionalArguments().front().toStdString() + "'";
        return options;
    }
    options.help = parser.isSet(help);
    options.version = parser.isSet(version);
    options.autostart = parser.isSet(autostart);
    // "--home=" parses with an empty value, so emptiness is refused here explicitly.
    if (parser.isSet(home)) {
        const QString value = parser.value(home);
        if (value.isEmpty()) {
            options.error = "--home needs a directory";
            return options;
        }
        // toStdString gives the path as UTF-8.
        options.home = value.toStdString();
    }
    return options;
}

// Fixed text with no parsing; the caller decides where to print it.
std::string app_usage() {
    return "usage: vantor-monitor [--home DIR] [--autostart] [--help] [--version]\n"
           "\n"
           "The operator's desk monitor of an ID-card access-control installation: shows every\n"
           "card swipe that the receive service reports, with the person's card data, photo and\n"
           "sound, and opens the door, keeps memos and the white and black lists.\n"
           "\n"
           "  --home DIR   the program directory: config.ini, msg.txt, img/, tmp/, stat/ and the\n"
           "               list files live there.  Without it, the directory of the executable.\n"
           "               An installed monitor is started with --home /var/lib/vantor-monitor.\n"
           "  --autostart  started at a logon by the autostart entry: for an account that is no\n"
           "               member of the program directory's group, end at once with one line\n"
           "               on standard error instead of showing the window\n"
           "  --help       print this text and exit\n"
           "  --version    print the version and exit\n"
           "\n"
           "At start the monitor says, in a message box and in the log, when the program "
           "directory\n"
           "does not exist (it then ends), cannot be written, or has no config.ini; a missing\n"
           "config.ini is laid out from the installed sample when the directory can be written.\n"
           "Settings are in config.ini (see vantor-admin keys); vantor-admin check --home DIR\n"
           "finds the mistakes of an installation.  Qt's own options (-platform, -display, ...)\n"
           "are accepted.\n"
           "\n"
           "The program directory belongs to the operators' group, and no other account can read\n"
           "it.  As root the monitor refuses a program directory or config.ini that another\n"
           "account can change: start it as a member of the group.\n"
           "\n"
           "Exit status: 0 when the window was closed (or, with --autostart, the account is no\n"
           "member), 1 when the program directory does not exist or root refuses it, 2 on a wrong\n"
           "command line.\n";
}

} // namespace vantor
