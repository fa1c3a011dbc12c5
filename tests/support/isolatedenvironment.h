#pragma once

#include <QtTest/QTest>

// Points HOME and the XDG folders (the runtime folder included) at a fresh
// temporary folder, so settings, pictures, movies, documents and the
// single-instance socket of a test never touch the user's own.
// Call before the application object exists.
void isolateUserEnvironment();

// The temporary home made by isolateUserEnvironment().
QString isolatedHome();

// Removes every settings key of the application's store.
void clearSettings();

// QTEST_MAIN with an isolated user environment and the application identity
// that start-up gives the real program.
#define ORVANTA_TEST_MAIN(TestObject) ORVANTA_TEST_MAIN_PREPARED(TestObject, (void)0)

// The same, running `prepare` first (before the application object exists),
// for example to choose the simulated cameras present at start.
#define ORVANTA_TEST_MAIN_PREPARED(TestObject, prepare)                                            \
    int main(int argc, char *argv[])                                                               \
    {                                                                                              \
        isolateUserEnvironment();                                                                  \
        prepare;                                                                                   \
        QApplication app(argc, argv);                                                              \
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));                           \
        QCoreApplication::setOrganizationName(QStringLiteral("Brackwater"));                       \
        QCoreApplication::setApplicationVersion(QStringLiteral("0.9.4"));                          \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestObject tc;                                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
