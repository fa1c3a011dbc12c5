/*
 * Switches the window between its layouts and stores the language choice. The current state is
 * read from the widgets themselves, and what the side panel was before full screen travels as a
 * dynamic property on the panel.
 */
#include "viewoptions.h"

#include "app/language.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/settingsstore.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

namespace {
constexpr char visibleBeforeFullscreen[] = "visibleBeforeFullscreen";
}

void toggleSidePanel(QWidget *sidePanel, QPushButton *panelToggleButton)
{
    // isHidden tells the panel's own state, even while the window around it is not shown.
    const bool wasHidden = sidePanel->isHidden();
    sidePanel->setVisible(wasHidden);
    panelToggleButton->setText(wasHidden ? MainWindow::tr("收起面板") : MainWindow::tr("展开面板"));
}

void toggleFullScreen(QMainWindow *window, QWidget *headerBar, QWidget *sidePanel,
                      QPushButton *panelToggleButton, QPushButton *fullScreenButton)
{
    // Taken once, before the window changes state, because every step below depends on the
    // direction of the switch.
    const bool leaving = window->isFullScreen();
    if (leaving) {
        window->showNormal();
    } else {
        // Must be saved before the panel is hidden below. A panel that was open stores true and
        // reappears on leaving; a closed one stores false and stays closed.
        sidePanel->setProperty(visibleBeforeFullscreen, !sidePanel->isHidden());
        window->showFullScreen();
    }
    headerBar->setVisible(leaving);
    window->statusBar()->setVisible(leaving);
    panelToggleButton->setVisible(leaving);
    // An absent property (full screen entered by the window system) reads false.
    sidePanel->setVisible(leaving && sidePanel->property(visibleBeforeFullscreen).toBool());
    fullScreenButton->setText(leaving ? MainWindow::tr("全屏预览") : MainWindow::tr("退出全屏 (Esc)"));
}

void chooseDisplayLanguage(QWidget *window, const QString &language)
{
    if (language == storedDisplayLanguage())
        return;
    // The result decides just which notice appears.
    const bool stored = writeSetting(Settings::language, language);
    // The notice promises the language for the next start, which only a
    // stored choice keeps.
    QMessageBox::information(window, MainWindow::tr("语言设置"),
                             stored ? MainWindow::tr("界面语言将在重新启动软件后生效。")
                                    : MainWindow::tr("保存失败：无法写入本机设置"));
}
