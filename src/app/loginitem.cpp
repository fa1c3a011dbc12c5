#include "app/loginitem.h"

#include "app/appidentity.h"
#include "app/commandline.h"
#include "app/wholefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {
// The characters a desktop entry's Exec key reserves in an argument.
const QString reservedInExec = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Those that are escaped with a backslash inside a quoted argument.
const QString escapedInQuotes = QStringLiteral("\"`$\\");

QString backgroundArgument()
{
    return QStringLiteral("--") + QLatin1String(CommandLine::backgroundOption);
}

// The escapes of a desktop entry's string values.
QString escapedStringValue(const QString &value)
{
    QString escaped;
    for (const QChar c : value) {
        if (c == QLatin1Char('\\'))
            escaped += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            escaped += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            escaped += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            escaped += QStringLiteral("\\r");
        else
            escaped += c;
    }
    return escaped;
}

QByteArray xdgAutostartEntry(const QString &executable)
{
    const QString exec = desktopEntryExecArgument(executable) + QLatin1Char(' ') + backgroundArgument();
    const QStringList lines{
        QStringLiteral("[Desktop Entry]"),
        QStringLiteral("Type=Application"),
        QStringLiteral("Name=Orvanta"),
        QStringLiteral("Comment=Keeps the camera settings saved in Orvanta"),
        QStringLiteral("Comment[zh_CN]=在后台保持 Orvanta 中保存的摄像头参数"),
        QStringLiteral("Icon=") + QLatin1String(AppIdentity::desktopFileName),
        QStringLiteral("Exec=") + exec,
        // A program removed since is not started (nor reported).
        QStringLiteral("TryExec=") + escapedStringValue(executable),
        QStringLiteral("Terminal=false"),
        QStringLiteral("NoDisplay=true"),
        QStringLiteral("X-GNOME-Autostart-enabled=true"),
    };
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

QByteArray launchAgentPropertyList(const QString &executable)
{
    QByteArray plist;
    QXmlStreamWriter xml(&plist);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(-1); // a tab, as Apple's own files
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("dict"));
    const auto key = [&xml](const QString &name) { xml.writeTextElement(QStringLiteral("key"), name); };
    const auto string = [&xml](const QString &text) { xml.writeTextElement(QStringLiteral("string"), text); };
    key(QStringLiteral("Label"));
    string(QLatin1String(AppIdentity::desktopFileName));
    key(QStringLiteral("ProgramArguments"));
    xml.writeStartElement(QStringLiteral("array"));
    string(executable);
    string(backgroundArgument());
    xml.writeEndElement();
    key(QStringLiteral("RunAtLoad"));
    xml.writeEmptyElement(QStringLiteral("true"));
    // Started in the user's graphical session only, where the tray and the
    // window can appear, with the priority of an application.
    key(QStringLiteral("LimitLoadToSessionType"));
    string(QStringLiteral("Aqua"));
    key(QStringLiteral("ProcessType"));
    string(QStringLiteral("Interactive"));
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return plist;
}
} // namespace

LoginItemKind platformLoginItemKind()
{
#if defined(Q_OS_MACOS)
    return LoginItemKind::LaunchAgent;
#else
    return LoginItemKind::XdgAutostartEntry;
#endif
}

QString loginItemPath(LoginItemKind kind)
{
    const QString name = QLatin1String(AppIdentity::desktopFileName);
    if (kind == LoginItemKind::LaunchAgent)
        return QDir::homePath() + QStringLiteral("/Library/LaunchAgents/") + name + QStringLiteral(".plist");
    // $XDG_CONFIG_HOME, else ~/.config.
    const QString configHome = qEnvironmentVariableIsEmpty("XDG_CONFIG_HOME")
            ? QDir::homePath() + QStringLiteral("/.config")
            : qEnvironmentVariable("XDG_CONFIG_HOME");
    return configHome + QStringLiteral("/autostart/") + name + QStringLiteral(".desktop");
}

QByteArray loginItemContents(LoginItemKind kind, const QString &executable)
{
    return kind == LoginItemKind::LaunchAgent ? launchAgentPropertyList(executable) : xdgAutostartEntry(executable);
}

QString desktopEntryExecArgument(const QString &argument)
{
    QString quoted = argument;
    const bool needsQuotes = argument.isEmpty()
            || std::any_of(argument.cbegin(), argument.cend(), [](QChar c) { return reservedInExec.contains(c); });
    if (needsQuotes) {
        quoted = QStringLiteral("\"");
        for (const QChar c : argument) {
            if (escapedInQuotes.contains(c))
                quoted += QLatin1Char('\\');
            quoted += c;
        }
        quoted += QLatin1Char('"');
    }
    // A lone '%' would start a field code.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return escapedStringValue(quoted);
}

bool writeLoginItem(LoginItemKind kind, const QString &executable)
{
    const QString path = loginItemPath(kind);
    const QByteArray contents = loginItemContents(kind, executable);
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == contents)
        return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        return false;
    return commitWholeFile(file);
}

bool removeLoginItem(LoginItemKind kind)
{
    const QString path = loginItemPath(kind);
    return !QFileInfo::exists(path) || QFile::remove(path);
}

bool setStartsAtLogin(bool on)
{
    const LoginItemKind kind = platformLoginItemKind();
    return on ? writeLoginItem(kind, QCoreApplication::applicationFilePath()) : removeLoginItem(kind);
}
