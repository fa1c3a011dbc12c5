#include "mainwindow.h"

#include "app/appidentity.h"
#include "hardware/controlkeeper.h"
#include "hardware/controlpanel.h"
#include "mainwindow/settingsstore.h"
#include "mainwindow/viewoptions.h"
#include "preview/videopreviewwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QVideoSink>

namespace {
// A tab page that scrolls vertically only; its content never widens the panel.
QScrollArea *makeScrollPage(QWidget *content)
{
    auto *page = new QScrollArea;
    page->setWidgetResizable(true);
    page->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    page->setFrameShape(QFrame::NoFrame);
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    page->setWidget(content);
    return page;
}

// Tab and group titles treat "&" as a shortcut marker; the English titles
// ("Photo & video", ...) mean a plain ampersand.
QString literalTitle(const QString &title)
{
    QString escaped = title;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void selectRowWithData(QComboBox *combo, const QVariant &data)
{
    const int row = combo->findData(data);
    combo->setCurrentIndex(row >= 0 ? row : 0);
}
} // namespace

void MainWindow::buildUi()
{
    const QString version = QString::fromLatin1(AppIdentity::version);
    const QString buildId = QString::fromLatin1(AppIdentity::buildId);

    // 1. Window
    setWindowTitle(tr("Orvanta v%1 (%2)").arg(version, buildId));
    resize(1180, 720);

    // 2. Status bar
    auto *versionLabel = new QLabel(tr("版本 v%1 · %2").arg(version, buildId));
    statusBar()->addPermanentWidget(versionLabel);

    // 3. Root and header
    auto *appRoot = new QWidget;
    appRoot->setObjectName(QStringLiteral("appRoot"));
    auto *rootLayout = new QVBoxLayout(appRoot);
    rootLayout->setContentsMargins(18, 14, 18, 16);
    rootLayout->setSpacing(14);

    auto *headerBar = new QFrame;
    headerBar->setObjectName(QStringLiteral("headerBar"));
    auto *headerLayout = new QHBoxLayout(headerBar);
    headerLayout->setContentsMargins(18, 12, 18, 12);
    auto *titleColumn = new QVBoxLayout;
    titleColumn->setSpacing(2);
    auto *appTitle = new QLabel(tr("Orvanta"));
    appTitle->setObjectName(QStringLiteral("appTitle"));
    auto *appSubtitle = new QLabel(tr("专业 USB 摄像头预览与参数控制"));
    appSubtitle->setObjectName(QStringLiteral("appSubtitle"));
    titleColumn->addWidget(appTitle);
    titleColumn->addWidget(appSubtitle);
    headerLayout->addLayout(titleColumn);
    headerLayout->addStretch();

    auto *languageCombo = new QComboBox;
    languageCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    languageCombo->setToolTip(tr("选择界面语言（重启后生效）"));
    languageCombo->addItem(tr("跟随系统"), QStringLiteral("system"));
    languageCombo->addItem(tr("简体中文"), QStringLiteral("zh_CN"));
    languageCombo->addItem(QStringLiteral("English"), QStringLiteral("en_US"));
    selectRowWithData(languageCombo, readSetting(Settings::language));
    headerLayout->addWidget(languageCombo);

    connectionBadge = new QLabel;
    connectionBadge->setObjectName(QStringLiteral("connectionBadge"));
    setConnectionBadge(ConnectionState::Connecting);
    headerLayout->addWidget(connectionBadge);
    rootLayout->addWidget(headerBar);

    // 4. Content row and preview column
    auto *contentRow = new QHBoxLayout;
    contentRow->setSpacing(14);
    auto *previewColumn = new QVBoxLayout;
    preview = new VideoPreviewWidget;
    connect(preview->videoSink(), &QVideoSink::videoFrameChanged, this, &MainWindow::handleVideoFrame);
    auto *previewToolbar = new QHBoxLayout;
    previewToolbar->addStretch();
    auto *fullScreenButton = new QPushButton(tr("全屏预览"));
    auto *panelToggleButton = new QPushButton(tr("收起面板"));
    previewToolbar->addWidget(fullScreenButton);
    previewToolbar->addWidget(panelToggleButton);
    previewColumn->addLayout(previewToolbar);
    previewColumn->addWidget(preview, 1);
    contentRow->addLayout(previewColumn, 1);

    // 5. Side panel with the camera group
    auto *sidePanel = new QFrame;
    sidePanel->setObjectName(QStringLiteral("sidePanel"));
    sidePanel->setMinimumWidth(320);
    sidePanel->setMaximumWidth(390);
    auto *sideLayout = new QVBoxLayout(sidePanel);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    sideLayout->setSpacing(10);

    auto *cameraGroup = new QGroupBox(literalTitle(tr("摄像头")));
    auto *cameraGrid = new QGridLayout(cameraGroup);
    cameraGrid->setColumnStretch(1, 1);
    cameraCombo = new QComboBox;
    formatCombo = new QComboBox;
    formatCombo->setToolTip(tr("分辨率与帧率"));
    for (QComboBox *combo : { cameraCombo, formatCombo })
        combo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    cameraGrid->addWidget(new QLabel(tr("设备")), 0, 0);
    cameraGrid->addWidget(cameraCombo, 0, 1);
    cameraGrid->addWidget(new QLabel(tr("画质")), 1, 0);
    cameraGrid->addWidget(formatCombo, 1, 1);
    auto *cameraButtons = new QHBoxLayout;
    auto *refreshButton = new QPushButton(tr("刷新设备"));
    previewButton = new QPushButton(tr("启动预览"));
    previewButton->setObjectName(QStringLiteral("primaryButton"));
    cameraButtons->addWidget(refreshButton);
    cameraButtons->addWidget(previewButton);
    cameraGrid->addLayout(cameraButtons, 2, 0, 1, 2);
    sideLayout->addWidget(cameraGroup);

    connect(panelToggleButton, &QPushButton::clicked, this,
            [sidePanel, panelToggleButton] { toggleSidePanel(sidePanel, panelToggleButton); });
    connect(fullScreenButton, &QPushButton::clicked, this,
            [this, headerBar, sidePanel, panelToggleButton, fullScreenButton] {
                toggleFullScreen(this, headerBar, sidePanel, panelToggleButton, fullScreenButton);
            });
    auto *escapeShortcut = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escapeShortcut->setContext(Qt::WindowShortcut);
    connect(escapeShortcut, &QShortcut::activated, this,
            [this, headerBar, sidePanel, panelToggleButton, fullScreenButton] {
                if (isFullScreen())
                    toggleFullScreen(this, headerBar, sidePanel, panelToggleButton, fullScreenButton);
            });

    // 6. Tabs of the side panel
    auto *controlTabs = new QTabWidget;
    controlTabs->setObjectName(QStringLiteral("controlTabs"));
    auto *controlsPage = new QWidget;
    auto *controlsLayout = new QVBoxLayout(controlsPage);
    controlsLayout->setContentsMargins(0, 8, 0, 0);
    auto *parameterTabs = new QTabWidget;
    parameterTabs->setObjectName(QStringLiteral("parameterTabs"));
    auto *exposureContent = new QWidget;
    auto *lensContent = new QWidget;
    QScrollArea *exposurePage = makeScrollPage(exposureContent);
    QScrollArea *lensPage = makeScrollPage(lensContent);
    parameterTabs->addTab(exposurePage, literalTitle(tr("曝光与色彩")));
    parameterTabs->addTab(lensPage, literalTitle(tr("对焦与变焦")));
    // Every other control of the camera, shown while it has some.
    auto *otherContent = new QWidget;
    const int otherTab = parameterTabs->addTab(makeScrollPage(otherContent), literalTitle(tr("更多参数")));
    parameterTabs->setTabVisible(otherTab, false);
    controlsLayout->addWidget(parameterTabs, 1);

    // 7. Capture page
    auto *capturePage = new QWidget;
    auto *captureLayout = new QVBoxLayout(capturePage);
    captureLayout->setContentsMargins(0, 8, 0, 0);
    auto *captureGroup = new QGroupBox(literalTitle(tr("截图与录像")));
    auto *captureGroupLayout = new QVBoxLayout(captureGroup);
    auto *captureButtons = new QHBoxLayout;
    snapshotButton = new QPushButton(tr("截图"));
    recordButton = new QPushButton(tr("开始录像"));
    recordButton->setObjectName(QStringLiteral("recordButton"));
    captureButtons->addWidget(snapshotButton);
    captureButtons->addWidget(recordButton);
    captureGroupLayout->addLayout(captureButtons);
    recordingStatusLabel = new QLabel(tr("未在录像"));
    recordingStatusLabel->setObjectName(QStringLiteral("recordingStatus"));
    connect(recorder.get(), &QMediaRecorder::durationChanged, this, &MainWindow::showRecordingDuration);
    captureGroupLayout->addWidget(recordingStatusLabel);
    auto *folderButtons = new QHBoxLayout;
    auto *picturesFolderButton = new QPushButton(tr("图片文件夹"));
    auto *videosFolderButton = new QPushButton(tr("视频文件夹"));
    folderButtons->addWidget(picturesFolderButton);
    folderButtons->addWidget(videosFolderButton);
    captureGroupLayout->addLayout(folderButtons);
    auto *diagnosticsButton = new QPushButton(tr("导出诊断信息"));
    diagnosticsButton->setToolTip(tr("保存软件、系统和摄像头状态，便于排查问题"));
    captureGroupLayout->addWidget(diagnosticsButton);

    mirrorCheck = new QCheckBox(tr("左右镜像"));
    flipCheck = new QCheckBox(tr("上下翻转"));
    rotationCombo = new QComboBox;
    rotationCombo->addItem(tr("不旋转"), 0);
    rotationCombo->addItem(tr("顺时针 90°"), 90);
    rotationCombo->addItem(tr("旋转 180°"), 180);
    rotationCombo->addItem(tr("顺时针 270°"), 270);
    auto *orientationGroup = new QGroupBox(literalTitle(tr("画面方向")));
    auto *orientationLayout = new QVBoxLayout(orientationGroup);
    orientationLayout->addWidget(mirrorCheck);
    orientationLayout->addWidget(flipCheck);
    orientationLayout->addWidget(new QLabel(tr("画面旋转")));
    orientationLayout->addWidget(rotationCombo);
    captureLayout->addWidget(captureGroup);
    captureLayout->addWidget(orientationGroup);
    captureLayout->addStretch();

    // 8. Scroll pages, preset bar, tabs
    auto *exposureLayout = new QVBoxLayout(exposureContent);
    exposureLayout->setContentsMargins(0, 0, 4, 0);
    exposureLayout->setSpacing(8);
    auto *exposureGroup = new QGroupBox(literalTitle(tr("曝光补偿")));
    auto *exposureGroupLayout = new QVBoxLayout(exposureGroup);
    auto *exposureRow = new QHBoxLayout;
    exposureRow->addWidget(new QLabel(tr("曝光补偿")));
    exposureRow->addStretch();
    exposureValueLabel = new QLabel(QStringLiteral("--"));
    exposureRow->addWidget(exposureValueLabel);
    exposureGroupLayout->addLayout(exposureRow);
    exposureSlider = new QSlider(Qt::Horizontal);
    exposureGroupLayout->addWidget(exposureSlider);
    exposureLayout->addWidget(exposureGroup);

    auto *colorGroup = new QGroupBox(literalTitle(tr("色彩与曝光")));
    colorControlsLayout = new QVBoxLayout(colorGroup);
    colorControlsLayout->addWidget(new QLabel(tr("选择摄像头后读取硬件参数")));
    colorGroup->setVisible(controlKeeper->channel().isAvailable());
    exposureLayout->addWidget(colorGroup);
    exposureLayout->addStretch();

    auto *lensLayout = new QVBoxLayout(lensContent);
    lensLayout->setContentsMargins(0, 0, 4, 0);
    auto *zoomGroup = new QGroupBox(literalTitle(tr("变焦")));
    auto *zoomGroupLayout = new QVBoxLayout(zoomGroup);
    zoomValueLabel = new QLabel(QStringLiteral("--"));
    zoomSlider = new QSlider(Qt::Horizontal);
    zoomGroupLayout->addWidget(zoomValueLabel);
    zoomGroupLayout->addWidget(zoomSlider);
    lensLayout->addWidget(zoomGroup);
    auto *lensGroup = new QGroupBox(literalTitle(tr("镜头控制")));
    lensControlsLayout = new QVBoxLayout(lensGroup);
    lensLayout->addWidget(lensGroup);
    lensLayout->addStretch();

    auto *otherControlsLayout = new QVBoxLayout(otherContent);
    otherControlsLayout->setContentsMargins(0, 0, 4, 0);
    controlPanel = new ControlPanel(controlKeeper->channel(),
                                    ControlPanelPlaces{ colorControlsLayout, lensControlsLayout, otherControlsLayout }, this);
    connect(controlPanel, &ControlPanel::otherControlsShown, this,
            [parameterTabs, otherTab](bool shown) { parameterTabs->setTabVisible(otherTab, shown); });

    presetBar = new QWidget;
    auto *presetLayout = new QGridLayout(presetBar);
    presetLayout->setContentsMargins(0, 4, 0, 0);
    auto *saveControlsButton = new QPushButton(tr("保存参数"));
    saveControlsButton->setToolTip(tr("保存当前摄像头的参数"));
    auto *applyControlsButton = new QPushButton(tr("应用参数"));
    applyControlsButton->setToolTip(tr("应用之前保存的参数"));
    auto *restoreControlsButton = new QPushButton(tr("恢复初始设置"));
    restoreControlsButton->setToolTip(tr("恢复本次打开摄像头时的参数和自动模式"));
    presetLayout->addWidget(saveControlsButton, 0, 0);
    presetLayout->addWidget(applyControlsButton, 0, 1);
    presetLayout->addWidget(restoreControlsButton, 1, 0, 1, 2);
    applyOnConnectCheck = new QCheckBox(tr("连接时自动应用"));
    applyOnConnectCheck->setToolTip(tr("每次连接此摄像头时自动应用保存的参数"));
    keepSettingsCheck = new QCheckBox(tr("保持参数"));
    keepSettingsCheck->setToolTip(tr("参数被其他程序或摄像头改动时改回保存的数值"));
    presetLayout->addWidget(applyOnConnectCheck, 2, 0);
    presetLayout->addWidget(keepSettingsCheck, 2, 1);
    connect(applyOnConnectCheck, &QCheckBox::toggled, this, [this](bool on) {
        storePresetOption(applyOnConnectCheck, on);
    });
    connect(keepSettingsCheck, &QCheckBox::toggled, this, [this](bool on) {
        storePresetOption(keepSettingsCheck, on);
    });
    connect(saveControlsButton, &QPushButton::clicked, this, &MainWindow::saveNativePreset);
    connect(applyControlsButton, &QPushButton::clicked, this, &MainWindow::loadNativePreset);
    connect(restoreControlsButton, &QPushButton::clicked, this, &MainWindow::resetNativeControls);
    presetBar->setEnabled(false);
    controlsLayout->addWidget(presetBar);
    // An application setting, not the camera's: it stays enabled without one.
    keepInBackgroundCheck = new QCheckBox(tr("关闭窗口后在后台保持参数"));
    keepInBackgroundCheck->setToolTip(
            tr("关闭窗口后继续运行：摄像头连接或系统唤醒时自动应用保存的参数，并在登录时启动"));
    keepInBackgroundCheck->setChecked(readSetting(Settings::keepInBackground));
    keepInBackgroundCheck->setVisible(controlKeeper->channel().isAvailable());
    connect(keepInBackgroundCheck, &QCheckBox::toggled, this, &MainWindow::storeKeepInBackground);
    controlsLayout->addWidget(keepInBackgroundCheck);

    controlTabs->addTab(controlsPage, literalTitle(tr("参数设置")));
    controlTabs->addTab(capturePage, literalTitle(tr("拍摄与画面")));

    // 9. Assemble
    sideLayout->addWidget(controlTabs, 1);
    statusLabel = new QLabel(tr("正在查找摄像头…"));
    statusLabel->setObjectName(QStringLiteral("statusCard"));
    statusLabel->setWordWrap(true);
    sideLayout->addWidget(statusLabel);
    contentRow->addWidget(sidePanel);
    rootLayout->addLayout(contentRow, 1);
    setCentralWidget(appRoot);

    // 10. Camera, capture and diagnostics actions
    connect(refreshButton, &QPushButton::clicked, this, &MainWindow::refreshDevices);
    connect(cameraCombo, &QComboBox::currentIndexChanged, this, &MainWindow::selectCamera);
    connect(formatCombo, &QComboBox::currentIndexChanged, this, &MainWindow::selectFormat);
    connect(previewButton, &QPushButton::clicked, this, &MainWindow::toggleCamera);
    connect(snapshotButton, &QPushButton::clicked, this, &MainWindow::takeSnapshot);
    connect(recordButton, &QPushButton::clicked, this, &MainWindow::toggleRecording);
    connect(picturesFolderButton, &QPushButton::clicked, this, &MainWindow::openPicturesFolder);
    connect(videosFolderButton, &QPushButton::clicked, this, &MainWindow::openMoviesFolder);
    connect(diagnosticsButton, &QPushButton::clicked, this, &MainWindow::exportDiagnostics);

    // 11. View options, language and the remembered tab
    connect(languageCombo, &QComboBox::currentIndexChanged, this, [this, languageCombo](int index) {
        chooseDisplayLanguage(this, languageCombo->itemData(index).toString());
    });
    // The option applies either way; the user learns that the next start
    // will not have it.
    const auto reportIfNotStored = [this](bool stored) {
        if (!stored)
            statusLabel->setText(tr("未能保存画面设置：无法写入本机设置"));
    };
    connect(mirrorCheck, &QCheckBox::toggled, this, [this, reportIfNotStored](bool checked) {
        preview->setMirrored(checked);
        reportIfNotStored(writeSetting(Settings::mirrored, checked));
    });
    connect(flipCheck, &QCheckBox::toggled, this, [this, reportIfNotStored](bool checked) {
        preview->setFlippedVertically(checked);
        reportIfNotStored(writeSetting(Settings::flippedVertically, checked));
    });
    connect(rotationCombo, &QComboBox::currentIndexChanged, this, [this, reportIfNotStored](int index) {
        const int degrees = rotationCombo->itemData(index).toInt();
        preview->setRotation(degrees);
        reportIfNotStored(writeSetting(Settings::rotation, degrees));
    });
    connect(recorder.get(), &QMediaRecorder::recorderStateChanged, this, &MainWindow::updateRecorderState);
    connect(recorder.get(), &QMediaRecorder::errorOccurred, this, &MainWindow::showRecorderError);
    connect(controlTabs, &QTabWidget::currentChanged, this,
            [](int index) { storeSetting(Settings::lastControlTab, index); });

    // 12. Restore the view options through the widgets, so the handlers above
    // apply a stored value that differs from the default.
    mirrorCheck->setChecked(readSetting(Settings::mirrored));
    flipCheck->setChecked(readSetting(Settings::flippedVertically));
    selectRowWithData(rotationCombo, readSetting(Settings::rotation));
    controlTabs->setCurrentIndex(readSetting(Settings::lastControlTab));

    // 13. Generic exposure compensation and zoom
    connect(exposureSlider, &QSlider::valueChanged, this, &MainWindow::applyExposureCompensation);
    connect(zoomSlider, &QSlider::valueChanged, this, &MainWindow::applyZoom);
}
