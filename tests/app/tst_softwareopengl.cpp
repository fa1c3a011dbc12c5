/*
 * Checks two separate questions: whether a renderer name belongs to software OpenGL, and whether a
 * device folder holds a GPU node. Both functions get their input from the test, with a temporary
 * folder in place of the real device folder, so the results do not depend on the machine's
 * graphics.
 */
#include "app/softwareopengl.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QTest>

class SoftwareOpenGLTest : public QObject
{
    Q_OBJECT

private slots:
    void recognisesSoftwareRenderers_data();
    void recognisesSoftwareRenderers();
    void findsGpuDeviceNodes_data();
    void findsGpuDeviceNodes();
};

void SoftwareOpenGLTest::recognisesSoftwareRenderers_data()
{
    QTest::addColumn<QByteArray>("renderer");
    QTest::addColumn<bool>("software");

    QTest::newRow("Mesa llvmpipe") << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << true;
    QTest::newRow("Mesa softpipe") << QByteArray("softpipe") << true;
    QTest::newRow("Mesa classic swrast") << QByteArray("Software Rasterizer") << true;
    QTest::newRow("SwiftShader") << QByteArray("Google SwiftShader") << true;
    QTest::newRow("Windows generic") << QByteArray("GDI Generic") << true;
    // The match must ignore letter case.
    QTest::newRow("upper case") << QByteArray("LLVMPIPE") << true;
    QTest::newRow("Intel") << QByteArray("Mesa Intel(R) UHD Graphics 620 (KBL GT2)") << false;
    // A real GPU whose name also mentions LLVM, so looking for "llvm" alone would be wrong.
    QTest::newRow("AMD") << QByteArray("AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)") << false;
    QTest::newRow("NVIDIA") << QByteArray("NVIDIA GeForce RTX 3060/PCIe/SSE2") << false;
    QTest::newRow("virtio GPU") << QByteArray("virgl (Intel(R) UHD Graphics)") << false;
    // No name at all does not count as software.
    QTest::newRow("no OpenGL") << QByteArray() << false;
}

void SoftwareOpenGLTest::recognisesSoftwareRenderers()
{
    QFETCH(QByteArray, renderer);
    QFETCH(bool, software);
    QCOMPARE(isSoftwareOpenGLRenderer(renderer), software);
}

void SoftwareOpenGLTest::findsGpuDeviceNodes_data()
{
    QTest::addColumn<QStringList>("nodes");
    QTest::addColumn<bool>("gpu");

    QTest::newRow("no nodes") << QStringList() << false;
    QTest::newRow("DRM card") << QStringList{ "dri/card0" } << true;
    QTest::newRow("DRM render node") << QStringList{ "dri/renderD128" } << true;
    QTest::newRow("NVIDIA without DRM") << QStringList{ "nvidia0", "nvidiactl" } << true;
    // Control nodes do not prove a GPU; compared with the row above, nvidia0 is what makes the
    // difference.
    QTest::newRow("NVIDIA control node only") << QStringList{ "nvidiactl", "nvidia-modeset" } << false;
    // The trailing slash asks for a folder without a file, so dri must hold a node to count.
    QTest::newRow("empty dri folder, other devices") << QStringList{ "dri/", "null", "video0" } << false;
}

void SoftwareOpenGLTest::findsGpuDeviceNodes()
{
    QFETCH(QStringList, nodes);
    QFETCH(bool, gpu);
    QTemporaryDir devices;
    QVERIFY(devices.isValid());
    for (const QString &node : nodes) {
        const QString path = devices.filePath(node);
        // For "dri/card0" this makes dri; for "dri/" the path before the last slash is dri itself,
        // and for "null" it is the temporary folder, which already exists.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        if (!node.endsWith(QLatin1Char('/'))) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
    QCOMPARE(hasGpuDeviceNodes(devices.path()), gpu);
}

QTEST_GUILESS_MAIN(SoftwareOpenGLTest)
#include "tst_softwareopengl.moc"
