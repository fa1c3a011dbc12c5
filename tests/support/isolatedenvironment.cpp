#include "isolatedenvironment.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdlib>

namespace {
QTemporaryDir *homeFolder()
{
    // Removed at exit, after every settings object of the run is gone.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/orvanta-test-XXXXXX"));
    return &folder;
}

void setEnvironment(const char *name, const QString &value)
{
    qputenv(name, QFile::encodeName(value));
}
} // namespace

void isolateUserEnvironment()
{
    const QString home = homeFolder()->path();
    setEnvironment("HOME", home);
    setEnvironment("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    setEnvironment("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    setEnvironment("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    QDir(home).mkpath(QStringLiteral(".config"));
    QDir(home).mkpath(QStringLiteral(".local/share"));
    QDir(home).mkpath(QStringLiteral(".cache"));
    // The single-instance lock and socket of any Orvanta a test starts live
    // here, apart from those of a user's Orvanta and of other tests.
    const QString runtime = home + QStringLiteral("/runtime");
    QDir(home).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    setEnvironment("XDG_RUNTIME_DIR", runtime);
}

QString isolatedHome()
{
    return homeFolder()->path();
}

void clearSettings()
{
    QSettings settings;
    settings.clear();
    settings.sync();
}
