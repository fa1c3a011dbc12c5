// The whole window on real V4L2 capture devices (the kernel's vivid driver
// with two devices of one card name), checked against what v4l2-ctl reads
// from the same devices. CI runs it as root in a qemu guest with vivid loaded
// and udevd running (tests/vm/run-vividcheck); it unplugs and replugs the
// devices itself (sysfs unbind, rmmod/modprobe with VIVID_PARAMETERS).
//
//   orvanta_vividcheck [Qt Test options]
//
// Prints what it sees with the prefix "vividcheck:", so that a failed run in
// CI can be read, and runs of several back ends compared line by line.
//
// The snapshot and the recording are written into the isolated home, which
// goes away at the end; with VIVIDCHECK_KEEP set to a folder they are copied
// there, to be probed outside the guest.
//
// A further check is one more private slot, declared where it should run:
// the test functions run in declaration order, on one window and on the
// devices the earlier ones left behind. The helpers below (run, readControl,
// listControls, probeVideo, captureNodes, ...) read the devices and files.

#include "guestcommands.h"
#include "isolatedenvironment.h"
#include "../controlpanelrows.h"
#include "mainwindowtestaccess.h"
#include "recordingprobe.h"
#include "windowtimeline.h"
#include "preview/videopreviewwidget.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QStandardPaths>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>
#include <QTabWidget>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

#include <unistd.h>

namespace {

// These badge texts are compared whole, with equality and not with a search, so they have to match
// the window's own strings character for character, including the two spaces after the dot. A
// change of wording in the window makes the waits below run to their full timeout.
const QString previewReady = QStringLiteral("●  预览正常");
const QString deviceChanged = QStringLiteral("●  设备变化");
const QString disconnected = QStringLiteral("●  未连接");
// Software-emulated machines start a pipeline slowly.
constexpr int sessionTimeoutMs = 60000;

void say(const QString &text)
{
    GuestCommands::say("vividcheck", text);
}

using GuestCommands::Run;
using GuestCommands::run;
using GuestCommands::videoNodesHeldOpen;
using GuestCommands::vividDevices;
using GuestCommands::writeSysfs;

// The path a status text such as "截图已保存：<path>" names, or empty.
QString savedPath(const QString &status, const QString &prefix)
{
    // The prefix is cut off and the rest is taken as the path. Any other status, a failure message
    // for instance, gives an empty string, and the callers use that emptiness as their sign that
    // nothing was saved.
    return status.startsWith(prefix) ? status.mid(prefix.size()) : QString();
}

// Copies a file the window wrote to the folder named by VIVIDCHECK_KEEP.
void keep(const QString &path)
{
    // With the variable unset the function does nothing, so the checks can call it without asking
    // first whether a folder was given.
    const QString folder = QString::fromLocal8Bit(qgetenv("VIVIDCHECK_KEEP"));
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    // The back end's name goes in front of the file name, so that runs with different back ends
    // can share one folder without replacing each other's files. An unset variable gives names
    // such as default-more-controls.png.
    const QString backend = QString::fromLocal8Bit(qgetenv("QT_MEDIA_BACKEND"));
    const QString target = QDir(folder).filePath(
            (backend.isEmpty() ? QStringLiteral("default") : backend) + QLatin1Char('-') + QFileInfo(path).fileName());
    // QFile::copy refuses to write over an existing file, so a copy left by an earlier run has to
    // go first. The result of the copy is only printed; a failed copy does not fail the check.
    QFile::remove(target);
    say(QStringLiteral("copied %1 to %2: %3").arg(path, target).arg(QFile::copy(path, target)));
}

// The first boxes of an ISO base media file, "type(size)" each.
QString topLevelBoxes(const QString &path)
{
    // Walks from box header to box header by the sizes the headers give, without looking inside a
    // box. A file that cannot be opened gives an empty string, which then fails the callers' tests
    // for the boxes they need.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList boxes;
    qint64 offset = 0;
    // At most eight boxes are listed, which bounds the output for a fragmented file with a long
    // row of them. A header takes eight bytes, so a shorter rest at the end of the file is not
    // read as one.
    while (boxes.size() < 8 && offset + 8 <= file.size()) {
        file.seek(offset);
        const QByteArray head = file.read(8);
        quint64 size = 0;
        // The size is a big-endian 32-bit number: the bytes 00 00 00 20 add up to 32. The cast to
        // quint8 is needed because char may be signed, and a byte above 127 would otherwise set
        // all the higher bits.
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | quint8(head[i]);
        // A size of 1 means that the real size follows the type as a 64-bit number, as in a large
        // mdat box. A size of 0 means that the box runs to the end of the file, so it is worked
        // out from the current offset.
        if (size == 1) {
            size = 0;
            for (char byte : file.read(8))
                size = (size << 8) | quint8(byte);
        } else if (size == 0) {
            size = quint64(file.size() - offset);
        }
        boxes.append(QStringLiteral("%1(%2)").arg(QString::fromLatin1(head.mid(4, 4))).arg(size));
        // A box cannot be smaller than its own header. With such a size the next offset would fall
        // inside the header just read, so the walk ends here, after the odd box has been listed
        // for the reader.
        if (size < 8)
            break;
        offset += qint64(size);
    }
    return boxes.join(QLatin1Char(' '));
}

// The video capture nodes, in numeric order (/dev/video0, /dev/video1, ...),
// with their card names.
QList<QPair<QString, QString>> captureNodes()
{
    QList<QPair<QString, QString>> nodes;
    // Device nodes are neither regular files nor folders, and entryList leaves them out unless
    // QDir::System is asked for.
    QStringList names = QDir(QStringLiteral("/dev")).entryList({ QStringLiteral("video*") }, QDir::System);
    // The text after the five letters of "video" is compared as a number, so video10 comes after
    // video2 and not before it. Callers that take the first node of a card rely on this order.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    for (const QString &name : names) {
        const QString path = QStringLiteral("/dev/") + name;
        // Each node costs one run of v4l2-ctl, so every call of this function looks at the devices
        // afresh. That matters after an unplug, when an older answer would name nodes that are
        // gone.
        const Run info = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), path, QStringLiteral("--info") });
        const QRegularExpression cardLine(QStringLiteral("Card type\\s*:\\s*(.*)"));
        const QRegularExpressionMatch match = cardLine.match(info.output);
        // A node is taken when its report has a card line and speaks of video capture. A node that
        // vanished between the listing and the query gives neither and is passed over.
        if (match.hasMatch() && info.output.contains(QLatin1String("Video Capture")))
            nodes.append({ path, match.captured(1).trimmed() });
    }
    return nodes;
}

// The first capture node whose card name is the given one, e.g. /dev/video0.
QString nodeOfCard(const QString &card)
{
    // Several devices may share the card name; the one with the lowest node number wins, because
    // captureNodes sorts by number. An empty string means that no capture node has the name, which
    // the first check tests for.
    for (const auto &node : captureNodes()) {
        if (node.second == card)
            return node.first;
    }
    return {};
}

// What ffprobe reads from a video file's first video stream: codec_name,
// pix_fmt, width, height, nb_read_frames (frames decoded), and the file's
// format_name and duration (seconds). Empty without ffprobe.
QHash<QString, QString> probeVideo(const QString &path)
{
    QHash<QString, QString> fields;
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        return fields;
    // With -count_frames the whole stream is decoded, so nb_read_frames counts frames that really
    // could be read and not what the header claims. The output format without wrappers gives plain
    // key=value lines, which the loop below takes apart.
    const Run probe = run(ffprobe, { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                                     QStringLiteral("v:0"), QStringLiteral("-count_frames"), QStringLiteral("-show_entries"),
                                     QStringLiteral("stream=codec_name,pix_fmt,width,height,nb_read_frames:"
                                                    "format=format_name,duration"),
                                     QStringLiteral("-of"), QStringLiteral("default=noprint_wrappers=1"), path });
    say(QStringLiteral("ffprobe %1 -> exit %2\n%3").arg(path).arg(probe.exitCode).arg(probe.output));
    for (const QString &line : probe.output.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The line is split at its first equals sign, so a value may itself contain one. Lines
        // with no sign, or with nothing before it, such as a message from the tool, are skipped.
        if (equals > 0)
            fields.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return fields;
}

// One line of the listing in numbers. A field the line does not have stays 0, as the range of a
// boolean does, so the range is fit for normalized and nativeOf only for controls that list a
// minimum and a maximum.
struct V4l2Control
{
    qint64 minimum = 0;
    qint64 maximum = 0;
    qint64 value = 0;
    // The word or words after "flags=", up to the first white space, or empty when the line has
    // none. Callers look for a flag with contains, not with equality.
    QString flags;
};

// The controls of a node as v4l2-ctl --list-ctrls reports them.
QHash<QString, V4l2Control> listControls(const QString &node)
{
    QHash<QString, V4l2Control> controls;
    const Run listing = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--list-ctrls") });
    // Name, hexadecimal id, type in parentheses, and the rest after the colon. Class headings and
    // blank lines do not have this shape, and the loop skips them.
    const QRegularExpression line(QStringLiteral("^\\s*(\\w+)\\s+0x[0-9a-f]+\\s+\\((\\w+)\\)\\s*:(.*)$"));
    for (const QString &text : listing.output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch match = line.match(text);
        if (!match.hasMatch())
            continue;
        V4l2Control control;
        const QString fields = match.captured(3);
        // Finds one number by its name in the rest of the line, negative ones included. When the
        // name is not there the capture is empty and converts to 0, so no error has to be handled
        // for controls without a range.
        const auto field = [&](const QString &name) {
            const QRegularExpression pattern(name + QStringLiteral("=(-?\\d+)"));
            return pattern.match(fields).captured(1).toLongLong();
        };
        control.minimum = field(QStringLiteral("min"));
        control.maximum = field(QStringLiteral("max"));
        control.value = field(QStringLiteral("value"));
        const QRegularExpression flags(QStringLiteral("flags=(\\S+)"));
        control.flags = flags.match(fields).captured(1);
        controls.insert(match.captured(1), control);
    }
    return controls;
}

// A control as v4l2-ctl --list-ctrls-menus lists it: its short name (the
// driver's name lower-cased, every run of other characters one "_"), id,
// type, the fields after the colon, the class heading it is listed under,
// and a menu's items as "<index>: <text>" (an integer menu's number only).
struct ListedControl
{
    QString name;
    quint32 id = 0;
    QString type;
    QString fields;
    QString heading;
    QStringList items;
};

// Reads the listing as a small state machine: an unindented line sets the heading, a control line
// opens a new entry under that heading, and an item line is added to the entry opened last. The
// order of the result is v4l2-ctl's order.
QList<ListedControl> listControlsWithMenus(const QString &node)
{
    const Run listing =
            run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--list-ctrls-menus") });
    const QRegularExpression controlLine(QStringLiteral("^\\s*(\\w+)\\s+0x([0-9a-f]+)\\s+\\((\\w+)\\)\\s*:(.*)$"));
    // The text is matched lazily so that the optional hexadecimal tail stays out of it: an integer
    // menu's "8: 128 (0x80)" is captured as 8 and 128. The items then compare equal to the index
    // and name that the panel's descriptors hold.
    const QRegularExpression itemLine(QStringLiteral("^\\s+(\\d+):\\s+(.*?)(?:\\s+\\(0x[0-9a-f]+\\))?$"));
    QList<ListedControl> controls;
    QString heading;
    for (const QString &line : listing.output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch control = controlLine.match(line);
        const QRegularExpressionMatch item = itemLine.match(line);
        if (control.hasMatch()) {
            // The pattern captures the id without its 0x, so the base has to be given; a plain
            // toUInt would stop at the first letter and return 0.
            controls.append({ control.captured(1), control.captured(2).toUInt(nullptr, 16), control.captured(3),
                              control.captured(4), heading, {} });
        } else if (item.hasMatch() && !controls.isEmpty()) {
            // An item line carries no control name and belongs to the control printed right above
            // it. The test for an empty list keeps last() from being called before there is a
            // control.
            controls.last().items.append(item.captured(1) + QStringLiteral(": ") + item.captured(2));
        } else if (!line.trimmed().isEmpty() && !line.front().isSpace()) {
            // The heading stays in force for all the control lines up to the next one, for example
            // "User Controls".
            heading = line.trimmed();
        }
    }
    return controls;
}

// v4l2-ctl's short name of a control's name (name2var in v4l2-ctl-common.cpp).
QString shortName(const QString &name)
{
    // An underscore is not written when a separator is met but just before the next letter or
    // digit. "White Balance, Automatic" therefore becomes white_balance_automatic, with one
    // underscore for the comma and the space together, and none can end up at the start or the
    // end.
    QString result;
    bool separate = false;
    for (const QChar c : name) {
        // Letters outside ASCII count as separators, although isLetterOrNumber accepts them.
        if (c.isLetterOrNumber() && c.unicode() < 128) {
            if (separate)
                result += QLatin1Char('_');
            separate = false;
            result += c.toLower();
        } else if (!result.isEmpty()) {
            separate = true;
        }
    }
    return result;
}

// The kinds v4l2-ctl names in parentheses that the panel shows.
std::optional<ControlType> controlTypeNamed(const QString &type)
{
    static const QHash<QString, ControlType> types{
        { QStringLiteral("int"), ControlType::Integer },      { QStringLiteral("int64"), ControlType::Integer64 },
        { QStringLiteral("bool"), ControlType::Boolean },     { QStringLiteral("menu"), ControlType::Menu },
        { QStringLiteral("intmenu"), ControlType::IntegerMenu }, { QStringLiteral("button"), ControlType::Button },
        { QStringLiteral("str"), ControlType::String },       { QStringLiteral("bitmask"), ControlType::Bitmask },
    };
    const auto found = types.constFind(type);
    // A kind that is not in the table gives no value, and the check on descriptors leaves such a
    // control out instead of failing on it.
    return found == types.cend() ? std::nullopt : std::optional<ControlType>(*found);
}

QString typeName(ControlType type)
{
    // The list is indexed by the enumerator's number, so its order has to follow the order in
    // which ControlType declares its kinds. A number past the end gives an empty string and not a
    // crash.
    static const QStringList names{ QStringLiteral("integer"), QStringLiteral("64-bit integer"), QStringLiteral("boolean"),
                                    QStringLiteral("menu"),    QStringLiteral("integer menu"),   QStringLiteral("button"),
                                    QStringLiteral("string"),  QStringLiteral("bitmask") };
    return names.value(int(type));
}

// The id the back end gives a control beyond the twelve.
ControlId extraId(quint32 v4l2Id)
{
    // Eight hexadecimal digits, padded with zeros on the left: 0x980900 becomes v4l2-00980900. The
    // text has to be built exactly as the back end builds it, since descriptors are looked up by
    // the whole id.
    return ControlId(QStringLiteral("v4l2-%1").arg(v4l2Id, 8, 16, QLatin1Char('0')));
}

qint64 readControl(const QString &node, const QString &name)
{
    // Asks the driver itself, through a separate process, so the answer does not depend on
    // anything the window believes. A reply without a colon, such as an error message, yields 0,
    // so the printed line is what tells a real 0 from a failed read.
    const Run get = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--get-ctrl=") + name });
    say(QStringLiteral("v4l2-ctl -d %1 --get-ctrl=%2 -> %3").arg(node, name, get.output));
    // "brightness: 128", "menu: 4 (Menu Item 4)"
    return get.output.section(QLatin1Char(':'), 1).trimmed().section(QLatin1Char(' '), 0, 0).toLongLong();
}

qint64 normalized(const V4l2Control &control)
{
    // Maps the driver's range to the panel's 0 to 1000, rounded to the nearest. In a range of 0 to
    // 255 the value 128 gives 501.96 and so 502. The maximum has to lie above the minimum, as the
    // width of the range is the divisor.
    return std::llround(double(control.value - control.minimum) / double(control.maximum - control.minimum) * 1000.0);
}

qint64 nativeOf(const V4l2Control &control, int normalizedValue)
{
    // The way back from the panel's scale: 750 in a range of 0 to 255 gives 191.25 and so 191. The
    // two functions are not exact inverses, since 191 maps to 749; a check that reads a value back
    // must compare on the scale it computed for.
    return control.minimum + std::llround(normalizedValue / 1000.0 * double(control.maximum - control.minimum));
}

// The panel's row names and the V4L2 controls they stand for.
const QList<QPair<QString, QString>> rowControls{
    { QStringLiteral("亮度"), QStringLiteral("brightness") },
    { QStringLiteral("对比度"), QStringLiteral("contrast") },
    { QStringLiteral("色相"), QStringLiteral("hue") },
    { QStringLiteral("饱和度"), QStringLiteral("saturation") },
    { QStringLiteral("锐度"), QStringLiteral("sharpness") },
    { QStringLiteral("Gamma"), QStringLiteral("gamma") },
    { QStringLiteral("白平衡"), QStringLiteral("white_balance_temperature") },
    { QStringLiteral("背光补偿"), QStringLiteral("backlight_compensation") },
    { QStringLiteral("增益"), QStringLiteral("gain") },
    { QStringLiteral("变焦"), QStringLiteral("zoom_absolute") },
    { QStringLiteral("曝光"), QStringLiteral("exposure_absolute") },
    { QStringLiteral("对焦"), QStringLiteral("focus_absolute") },
};

// The automatic switches of the rows, which have no row of their own.
const QStringList automaticSwitches{ QStringLiteral("gain_automatic"), QStringLiteral("white_balance_automatic"),
                                     QStringLiteral("auto_exposure"), QStringLiteral("focus_automatic_continuous") };

QString controlOfRow(const QString &name)
{
    // The list is short, so it is searched in order. A row name that is not in it gives an empty
    // string, and looking that up in a control listing yields a V4l2Control with every number 0.
    for (const auto &pair : rowControls) {
        if (pair.first == name)
            return pair.second;
    }
    return {};
}

using namespace PanelRows;

QStringList labelsOf(QLayout *layout)
{
    QStringList texts;
    for (int i = 0; i < layout->count(); ++i) {
        // Only labels placed directly in the layout are found. Spacers and nested layouts have no
        // widget, and qobject_cast turns that null into null, so they need no test of their own.
        if (auto *label = qobject_cast<QLabel *>(layout->itemAt(i)->widget()))
            texts.append(label->text());
    }
    return texts;
}

} // namespace

// The checks drive the window through its widgets and read the device back with v4l2-ctl, so the
// two sides of each comparison come from different processes. Before reading back, a check waits
// for the preview badge or for controlsAnswered, because the window works asynchronously and an
// early read would see the old state.
class VividCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void listsOneRowPerCaptureNode();
    void previewStreams();
    void panelShowsTheDriverControls();
    void valueWidgetsWriteTheDevice_data();
    void valueWidgetsWriteTheDevice();
    // Needs the gain under automatic control when it starts and leaves it so again.
    void automaticGainSwitches();
    void presetsRoundTrip();
    void everyControlIsDescribedAsTheDriverNamesIt();
    void menuItemsAreTheDriversOwn();
    void otherControlsWrittenReadBack_data();
    void otherControlsWrittenReadBack();
    void sameNamedCamerasAreBoundToTheirOwnNodes_data();
    // The last row of its data chooses the first node, so the checks after it find the window back
    // on the camera it started with.
    void sameNamedCamerasAreBoundToTheirOwnNodes();
    void snapshotIsSaved();
    void recordingIsSaved();
    void automaticFormatIsTheLargestAt30Fps();
    void frozenStreamIsNoticedAndRecovered();
    void cameraStreamedByAnotherProgramComesBack();
    void recordingCutByUnplugKeepsWhatWasRecorded();
    // This one unloads and reloads the driver, so the controls start from the driver's own values
    // again for the check that follows.
    void unplugReleasesTheNodeAndReplugReturns();
    void panelFollowsTheDeviceAndThePresetReturnsOnReplug();

private:
    // The rows are looked up in the layouts at each call and not stored, so a check that runs
    // after a camera change does not work on widgets of an earlier panel.
    QList<Row> allRows();
    Row rowNamed(const QString &name);
    void showWindow(const QString &heading);
    // Whether every request the window asked of the camera's controls has
    // been answered, waiting as long as a session may take.
    bool controlsAnswered();

    // The window and the access object live through the whole run. The access object works on the
    // window, so it is declared after it and also let go before it in cleanupTestCase.
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowTestAccess> access;
    QString card = QStringLiteral("vivid");
    // Each check that changes the camera has to update this, or the later ones would read the
    // controls of a device the window no longer shows.
    QString node; // of the camera the window runs
};

void VividCheck::initTestCase()
{
    say(QStringLiteral("QT_MEDIA_BACKEND=%1").arg(QString::fromLocal8Bit(qgetenv("QT_MEDIA_BACKEND"))));
    say(QStringLiteral("v4l2-ctl --list-devices:\n") + run(QStringLiteral("v4l2-ctl"), { QStringLiteral("--list-devices") }).output);
    window = std::make_unique<MainWindow>();
    access = std::make_unique<MainWindowTestAccess>(MainWindowTestAccess{ *window });
    window->show();
    // The nodes share one card name and the window starts on the first of them, so the first node
    // of the card is the one to compare with. Nothing is verified here; listsOneRowPerCaptureNode
    // fails when the node is empty.
    node = nodeOfCard(card);
    say(QStringLiteral("capture node of card \"%1\": %2").arg(card, node));
}

void VividCheck::cleanupTestCase()
{
    // The access object goes first, as it refers to the window that the next line destroys.
    access.reset();
    window.reset();
}

QList<Row> VividCheck::allRows()
{
    // Colour rows come before lens rows. panelShowsTheDriverControls compares this sequence with
    // the order of rowControls, so the table and the two layouts have to agree.
    return rowsOf(access->colorControlsLayout()) + rowsOf(access->lensControlsLayout());
}

Row VividCheck::rowNamed(const QString &name)
{
    // When no row has the name, the widget of the result is null, which callers verify before they
    // touch the row's other members.
    return findRow(*access, name);
}

bool VividCheck::controlsAnswered()
{
    // Both conditions are needed. An idle channel may simply not have been asked anything yet, as
    // right after a camera was opened, and a camera whose controls are known may still have a
    // write under way. The wait runs the event loop, so answers from the worker can arrive; on a
    // timeout the result is false.
    return QTest::qWaitFor(
            [this] { return access->controlKeeper()->hasControls() && access->controlChannel().isIdle(); },
            sessionTimeoutMs);
}

void VividCheck::showWindow(const QString &heading)
{
    say(heading);
    say(QStringLiteral("  badge: %1").arg(access->connectionBadge()->text()));
    say(QStringLiteral("  status: %1").arg(access->statusLabel()->text()));
    say(QStringLiteral("  colour group labels: %1").arg(labelsOf(access->colorControlsLayout()).join(QStringLiteral(" | "))));
    // The automatic switch is tested with isVisibleTo its row. A plain isVisible would report it
    // hidden whenever the row's tab is not the one in front.
    for (const Row &row : allRows()) {
        say(QStringLiteral("  row %1: spin=%2 slider=%3 auto=%4%5 valueEnabled=%6")
                    .arg(row.name->text())
                    .arg(row.spinBox->value())
                    .arg(row.slider->value())
                    .arg(row.automatic->isVisibleTo(row.widget) ? QStringLiteral("shown") : QStringLiteral("hidden"),
                         row.automatic->isChecked() ? QStringLiteral(",checked") : QString())
                    .arg(row.slider->isEnabled()));
    }
}

void VividCheck::listsOneRowPerCaptureNode()
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    say(QStringLiteral("videoInputs: %1").arg(inputs.size()));
    for (const QCameraDevice &device : inputs) {
        say(QStringLiteral("  id=%1 description=\"%2\" default=%3 formats=%4")
                    .arg(QString::fromUtf8(device.id()), device.description())
                    .arg(device.isDefault())
                    .arg(device.videoFormats().size()));
    }
    QStringList rows;
    QStringList rowNodes;
    for (int i = 0; i < access->cameraCombo()->count(); ++i) {
        rows.append(QStringLiteral("\"%1\"").arg(access->cameraCombo()->itemText(i)));
        // The item's data is the camera's id, and it is compared with the node paths below. The
        // check therefore holds only where the back end uses the path as the id.
        rowNodes.append(QString::fromUtf8(access->cameraCombo()->itemData(i).toByteArray()));
    }
    say(QStringLiteral("camera combo: %1 row(s): %2, ids %3")
                .arg(rows.size())
                .arg(rows.join(QStringLiteral(", ")), rowNodes.join(QLatin1Char(' '))));

    QStringList nodes;
    QStringList cards;
    for (const auto &captureNode : captureNodes()) {
        nodes.append(captureNode.first);
        cards.append(captureNode.second);
    }
    say(QStringLiteral("capture nodes: %1 (cards %2)").arg(nodes.join(QLatin1Char(' ')), cards.join(QLatin1Char(' '))));
    QVERIFY(!node.isEmpty());
    // Without two devices of one name the checks on telling them apart would pass without having
    // tested anything, so the guest's setup is verified first.
    QVERIFY2(cards.count(card) >= 2, "the guest should have two devices of one card name");

    // One row per node, each known by its node, and no two that read alike.
    QStringList sortedRowNodes = rowNodes;
    // The combo box follows the order of the back end and captureNodes that of the numbers. Both
    // lists are sorted as text, so that only their contents are compared.
    sortedRowNodes.sort();
    QStringList sortedNodes = nodes;
    sortedNodes.sort();
    QCOMPARE(sortedRowNodes, sortedNodes);
    QStringList texts;
    for (int i = 0; i < access->cameraCombo()->count(); ++i) {
        texts.append(access->cameraCombo()->itemText(i));
        // The two lists were just found to hold the same nodes, so indexOf finds each one and at()
        // is given a valid index. The text only has to begin with the card name, which leaves room
        // for what tells twins apart.
        QVERIFY2(texts.last().startsWith(cards.at(nodes.indexOf(rowNodes.at(i)))), qPrintable(texts.last()));
    }
    // A set drops duplicates, so it is as large as the list only when no two rows read the same.
    QCOMPARE(QSet<QString>(texts.begin(), texts.end()).size(), texts.size());
}

void VividCheck::previewStreams()
{
    // The comparison is repeated while the event loop runs, until the badge says that pictures
    // arrive. Later checks build on this first session being up.
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    say(QStringLiteral("badge: %1").arg(access->connectionBadge()->text()));
    say(QStringLiteral("status: %1").arg(access->statusLabel()->text()));
    say(QStringLiteral("format: %1").arg(access->formatCombo()->currentText()));
    say(QStringLiteral("current device: \"%1\" id=%2")
                .arg(access->currentDeviceName(), QString::fromUtf8(access->currentDeviceId())));
    // The status has to consist of the message and a frame size and nothing else; the anchors at
    // both ends make a text with an added warning fail.
    const QRegularExpression frameSize(QStringLiteral("^预览正常：\\d+ × \\d+$"));
    QVERIFY2(frameSize.match(access->statusLabel()->text()).hasMatch(), qPrintable(access->statusLabel()->text()));
}

void VividCheck::panelShowsTheDriverControls()
{
    // The controls are read on the channel's worker, after the preview started or meanwhile.
    QVERIFY(controlsAnswered());
    showWindow(QStringLiteral("panel after the preview started:"));
    const QHash<QString, V4l2Control> controls = listControls(node);
    say(QStringLiteral("v4l2-ctl -d %1 --list-ctrls:\n%2")
                .arg(node, run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--list-ctrls") }).output));

    // The expected names are gathered in the order of the table, so the comparison covers the
    // order of the rows as well as their presence. A control the driver marks read-only is
    // expected to have no row.
    QStringList expected;
    for (const auto &pair : rowControls) {
        if (controls.contains(pair.second) && !controls.value(pair.second).flags.contains(QLatin1String("read-only")))
            expected.append(pair.first);
    }
    QStringList shown;
    for (const Row &row : allRows())
        shown.append(row.name->text());
    QCOMPARE(shown, expected);
    QVERIFY(access->presetBar()->isEnabled());

    for (const Row &row : allRows()) {
        // A control under automatic mode (vivid's gain) changes by itself.
        if (row.automatic->isChecked())
            continue;
        // The row's name leads to the driver's control, whose value from the listing is put on the
        // panel's scale. The spin box and the slider are compared separately, since one could be
        // filled and the other forgotten.
        const V4l2Control control = controls.value(controlOfRow(row.name->text()));
        QCOMPARE(qint64(row.spinBox->value()), normalized(control));
        QCOMPARE(qint64(row.slider->value()), normalized(control));
    }
    const Row gain = rowNamed(QStringLiteral("增益"));
    QVERIFY(gain.widget);
    QVERIFY(gain.automatic->isVisibleTo(gain.widget));
    QCOMPARE(gain.automatic->isChecked(), controls.value(QStringLiteral("gain_automatic")).value == 1);
    // The slider may be used exactly when the automatic mode is off, so the two states are
    // compared as opposites, whichever the driver starts with.
    QCOMPARE(gain.slider->isEnabled(), !gain.automatic->isChecked());
}

void VividCheck::valueWidgetsWriteTheDevice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("useSlider");
    QTest::addColumn<int>("value");

    // Each row goes through one of the two widgets, and the values cover both ends of the scale.
    // In a range of 0 to 255, 750 stands for 191 and 250 for 64; 0 and 1000 have to reach the
    // driver's own minimum and maximum without being off by one.
    QTest::newRow("brightness slider") << QStringLiteral("亮度") << true << 750;
    QTest::newRow("contrast spin box") << QStringLiteral("对比度") << false << 250;
    QTest::newRow("saturation slider to minimum") << QStringLiteral("饱和度") << true << 0;
    QTest::newRow("hue spin box to maximum") << QStringLiteral("色相") << false << 1000;
}

void VividCheck::valueWidgetsWriteTheDevice()
{
    QFETCH(QString, name);
    QFETCH(bool, useSlider);
    QFETCH(int, value);

    const Row row = rowNamed(name);
    QVERIFY(row.widget);
    // The status line is remembered because an ordinary change of a value must leave it alone. At
    // the end it has to be the same text, so an error note about the write would show up here.
    const QString status = access->statusLabel()->text();
    if (useSlider)
        row.slider->setValue(value);
    else
        row.spinBox->setValue(value);
    // Setting the widget only queues the write. Without this wait v4l2-ctl could read the device
    // before the value has reached it.
    QVERIFY(controlsAnswered());

    const V4l2Control control = listControls(node).value(controlOfRow(name));
    const qint64 readBack = readControl(node, controlOfRow(name));
    say(QStringLiteral("%1 set to %2 through the %3: device reads %4 (range %5..%6), the row shows %7")
                .arg(name)
                .arg(value)
                .arg(useSlider ? QStringLiteral("slider") : QStringLiteral("spin box"))
                .arg(readBack)
                .arg(control.minimum)
                .arg(control.maximum)
                .arg(row.slider->value()));
    // Only the range is taken from the listing for the expected number. The value in the same
    // listing comes from the device and would make the comparison prove nothing.
    QCOMPARE(readBack, nativeOf(control, value));
    // Whichever widget was moved, the other has to follow it.
    QCOMPARE(row.spinBox->value(), row.slider->value());
    QCOMPARE(access->statusLabel()->text(), status);
}

void VividCheck::automaticGainSwitches()
{
    Row gain = rowNamed(QStringLiteral("增益"));
    QVERIFY(gain.widget);
    // The check starts from the driver's automatic mode and verifies it, because unchecking a
    // switch that is already off would send nothing and the rest would test no change.
    QVERIFY(gain.automatic->isChecked());
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 1);

    gain.automatic->setChecked(false);
    QVERIFY(controlsAnswered());
    say(QStringLiteral("自动 unchecked: slider enabled=%1, status \"%2\"")
                .arg(gain.slider->isEnabled())
                .arg(access->statusLabel()->text()));
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 0);
    QVERIFY(gain.slider->isEnabled());
    QVERIFY(gain.spinBox->isEnabled());
    // The panel and the driver have to agree: the slider became usable, and the driver no longer
    // marks the gain as inactive.
    QVERIFY(!listControls(node).value(QStringLiteral("gain")).flags.contains(QLatin1String("inactive")));

    // The driver tells this window of its own switch (a flags event for gain
    // with the gain of that moment); the value written after it stays.
    gain.slider->setValue(600);
    QVERIFY(controlsAnswered());
    const V4l2Control control = listControls(node).value(QStringLiteral("gain"));
    QCOMPARE(readControl(node, QStringLiteral("gain")), nativeOf(control, 600));
    // Time for the events the driver queued to be taken in; a stale value from
    // them would show by now.
    QTest::qWait(500);
    // The slider is compared with the value in the listing taken before the pause. In a range of 0
    // to 255 the 600 is written as 153, which maps back to exactly 600.
    QCOMPARE(qint64(gain.slider->value()), normalized(control));

    gain.automatic->setChecked(true);
    QVERIFY(controlsAnswered());
    say(QStringLiteral("自动 checked: slider enabled=%1").arg(gain.slider->isEnabled()));
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 1);
    QVERIFY(!gain.slider->isEnabled());
    // The driver marks the gain inactive again, which also leaves the device in the state the
    // check began with.
    QVERIFY(listControls(node).value(QStringLiteral("gain")).flags.contains(QLatin1String("inactive")));
}

void VividCheck::presetsRoundTrip()
{
    QPushButton *save = presetButton(*access, QStringLiteral("保存参数"));
    QPushButton *apply = presetButton(*access, QStringLiteral("应用参数"));
    QPushButton *restore = presetButton(*access, QStringLiteral("恢复初始设置"));
    // A button that was not found is null, and the clicks below would go through that pointer.
    QVERIFY(save && apply && restore);
    QVERIFY(access->presetBar()->isEnabled());

    rowNamed(QStringLiteral("亮度")).slider->setValue(200);
    // The switch to manual is answered before the gain is set. Under the automatic mode the gain
    // changes by itself, and the number saved below would not be the one chosen here.
    rowNamed(QStringLiteral("增益")).automatic->setChecked(false);
    QVERIFY(controlsAnswered());
    rowNamed(QStringLiteral("增益")).slider->setValue(300);
    QVERIFY(controlsAnswered());
    // What the device holds now is the yardstick for the preset. Comparing with these readings
    // later, and not with 200 and 300, keeps the rounding between the two scales out of it.
    const QHash<QString, V4l2Control> saved = listControls(node);

    save->click();
    say(QStringLiteral("保存参数 -> \"%1\"").arg(access->statusLabel()->text()));
    QVERIFY(access->statusLabel()->text().startsWith(QStringLiteral("保存成功：已保存“%1”").arg(card)));

    // Change everything the preset holds, through the panel.
    rowNamed(QStringLiteral("亮度")).slider->setValue(900);
    // With the automatic mode on again the preset has to undo two things, the brightness and the
    // mode. Its gain can only hold when the mode is switched off along with it, which the readings
    // after applying show.
    rowNamed(QStringLiteral("增益")).automatic->setChecked(true);
    QVERIFY(controlsAnswered());
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 1);

    // Applying ends some time after the click, and its only sign is a new status text. The old
    // text is kept so that the wait can see the change; controlsAnswered alone might return before
    // the writes have begun.
    const QString beforeApply = access->statusLabel()->text();
    apply->click();
    QTRY_VERIFY_WITH_TIMEOUT(access->statusLabel()->text() != beforeApply, sessionTimeoutMs);
    QVERIFY(controlsAnswered());
    say(QStringLiteral("应用参数 -> \"%1\"").arg(access->statusLabel()->text()));
    // The status is compared from its start, so further words after the success message are
    // allowed.
    QVERIFY(access->statusLabel()->text().startsWith(QStringLiteral("应用成功")));
    QCOMPARE(readControl(node, QStringLiteral("brightness")), saved.value(QStringLiteral("brightness")).value);
    QCOMPARE(readControl(node, QStringLiteral("gain")), saved.value(QStringLiteral("gain")).value);
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 0);
    QCOMPARE(qint64(rowNamed(QStringLiteral("亮度")).slider->value()), normalized(saved.value(QStringLiteral("brightness"))));
    QVERIFY(!rowNamed(QStringLiteral("增益")).automatic->isChecked());
    showWindow(QStringLiteral("panel after 应用参数:"));

    const QString beforeRestore = access->statusLabel()->text();
    restore->click();
    QTRY_VERIFY_WITH_TIMEOUT(access->statusLabel()->text() != beforeRestore, sessionTimeoutMs);
    QVERIFY(controlsAnswered());
    say(QStringLiteral("恢复初始设置 -> \"%1\"").arg(access->statusLabel()->text()));
    QVERIFY(access->statusLabel()->text().startsWith(QStringLiteral("恢复成功")));
    const QHash<QString, V4l2Control> restored = listControls(node);
    for (const auto &pair : rowControls) {
        if (restored.contains(pair.second))
            say(QStringLiteral("  %1 after restore: %2").arg(pair.second).arg(restored.value(pair.second).value));
    }
    // These are the numbers the vivid driver starts its controls with, written out and not read
    // from the device, so that a restore to wrong values cannot confirm itself. Hue is centred on
    // 0, the other three on 128.
    QCOMPARE(readControl(node, QStringLiteral("brightness")), 128);
    QCOMPARE(readControl(node, QStringLiteral("contrast")), 128);
    QCOMPARE(readControl(node, QStringLiteral("saturation")), 128);
    QCOMPARE(readControl(node, QStringLiteral("hue")), 0);
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 1);
    showWindow(QStringLiteral("panel after 恢复初始设置:"));
}

// --- every control of the camera ----------------------------------------------

// Each control v4l2-ctl lists, of a kind the panel shows, has a descriptor of
// that kind, named as the driver names it and grouped under its class; the
// controls behind the twelve rows and their automatic switches are not listed
// twice. vivid offers every kind.
void VividCheck::everyControlIsDescribedAsTheDriverNamesIt()
{
    QVERIFY(controlsAnswered());
    const QList<NativeControlDescriptor> controls = access->controlChannel().controls();
    for (const NativeControlDescriptor &descriptor : controls) {
        // The key marks the controls beyond the twelve; those with a row of their own are left out
        // of the printout.
        if (descriptor.key != extraControlKey)
            continue;
        QStringList flags;
        if (descriptor.readOnly)
            flags.append(QStringLiteral("read-only"));
        if (descriptor.inactive)
            flags.append(QStringLiteral("inactive"));
        if (descriptor.isVolatile)
            flags.append(QStringLiteral("volatile"));
        say(QStringLiteral("control %1: %2 \"%3\" in \"%4\", %5..%6, value %7%8%9")
                    .arg(descriptor.id.text(), typeName(descriptor.type), descriptor.label, descriptor.group)
                    .arg(descriptor.minimum)
                    .arg(descriptor.maximum)
                    .arg(descriptor.type == ControlType::String ? QStringLiteral("\"%1\"").arg(descriptor.text)
                                                                : QString::number(descriptor.value))
                    .arg(flags.isEmpty() ? QString() : QStringLiteral(", ") + flags.join(QLatin1Char(' ')))
                    .arg(descriptor.menuItems.isEmpty() ? QString()
                                                        : QStringLiteral(", %1 items").arg(descriptor.menuItems.size())));
    }

    const QList<ListedControl> listed = listControlsWithMenus(node);
    say(QStringLiteral("v4l2-ctl -d %1 --list-ctrls-menus: %2 controls").arg(node).arg(listed.size()));
    QStringList rowNames;
    for (const auto &pair : rowControls)
        rowNames.append(pair.second);
    // Collects each kind that was actually compared. The loop over all eight kinds further down
    // then proves that none of them was only skipped, which an empty listing would otherwise
    // allow.
    QSet<int> kinds;
    QSet<QString> expectedIds;
    for (const ListedControl &control : listed) {
        const std::optional<ControlType> type = controlTypeNamed(control.type);
        const QString what = QStringLiteral("%1 (%2, %3)").arg(control.name, control.type, control.fields.trimmed());
        // Left out are kinds the panel does not show, arrays, which v4l2-ctl marks with dims=,
        // disabled controls, and those that the twelve rows and their switches already cover. Each
        // is printed, so a control skipped by accident can be found in the log.
        if (!type || control.fields.contains(QLatin1String("dims=")) || control.fields.contains(QLatin1String("disabled"))
            || rowNames.contains(control.name) || automaticSwitches.contains(control.name)) {
            say(QStringLiteral("  not described: %1 under \"%2\"").arg(what, control.heading));
            continue;
        }
        const NativeControlDescriptor *descriptor = findControl(controls, extraId(control.id));
        QVERIFY2(descriptor, qPrintable(what));
        QCOMPARE(typeName(descriptor->type), typeName(*type));
        // v4l2-ctl prints the short name and the descriptor holds the driver's full one, so the
        // full one is shortened by the same rule before the two are compared.
        QCOMPARE(shortName(descriptor->label), control.name);
        QCOMPARE(descriptor->group, control.heading);
        kinds.insert(int(*type));
        expectedIds.insert(descriptor->id.text());
    }
    for (const ControlType type : { ControlType::Integer, ControlType::Integer64, ControlType::Boolean, ControlType::Menu,
                                    ControlType::IntegerMenu, ControlType::Button, ControlType::String,
                                    ControlType::Bitmask })
        QVERIFY2(kinds.contains(int(type)), qPrintable(typeName(type)));
    // And nothing beyond what the driver lists.
    QSet<QString> describedIds;
    for (const NativeControlDescriptor &descriptor : controls) {
        if (descriptor.key == extraControlKey)
            describedIds.insert(descriptor.id.text());
    }
    // The loop above showed that every listed control has a descriptor. The equality of the sets
    // shows the other direction too: a descriptor for a control that should have been left out
    // makes them differ.
    QCOMPARE(describedIds, expectedIds);

    // Each has its row in the panel under the driver's name, on the tab of
    // the other controls; the tab as it looks is kept for a reader.
    QStringList rowLabels;
    for (QWidget *row : window->findChildren<QWidget *>(QStringLiteral("otherControlRow"))) {
        // The first label of a row is taken for its name; other labels in it, such as one for a
        // value, may follow.
        const QList<QLabel *> labels = row->findChildren<QLabel *>();
        if (!labels.isEmpty())
            rowLabels.append(labels.first()->text());
    }
    for (const NativeControlDescriptor &descriptor : controls) {
        if (descriptor.key == extraControlKey)
            QVERIFY2(rowLabels.contains(descriptor.label), qPrintable(descriptor.label));
    }
    auto *tabs = window->findChild<QTabWidget *>(QStringLiteral("parameterTabs"));
    QVERIFY(tabs);
    // The tab in front is remembered and put back after the picture is taken, so the later checks
    // meet the window as the earlier ones left it.
    const int shownTab = tabs->currentIndex();
    // The tab of the other controls is expected to be the last, and the comparison of its title
    // makes the check fail instead of photographing some other tab.
    tabs->setCurrentIndex(tabs->count() - 1);
    QCOMPARE(tabs->tabText(tabs->currentIndex()), QStringLiteral("更多参数"));
    const QString shot = QDir::temp().filePath(QStringLiteral("more-controls.png"));
    QVERIFY(window->grab().save(shot));
    keep(shot);
    tabs->setCurrentIndex(shownTab);
}

void VividCheck::menuItemsAreTheDriversOwn()
{
    QVERIFY(controlsAnswered());
    const QList<NativeControlDescriptor> controls = access->controlChannel().controls();
    int menus = 0;
    for (const ListedControl &control : listControlsWithMenus(node)) {
        const NativeControlDescriptor *descriptor = findControl(controls, extraId(control.id));
        // Controls behind the twelve rows have no descriptor under such an id, so automatic
        // exposure, a menu as well, is passed over here like the kinds without items.
        if (!descriptor || (descriptor->type != ControlType::Menu && descriptor->type != ControlType::IntegerMenu))
            continue;
        QStringList items;
        for (const ControlMenuItem &item : descriptor->menuItems)
            items.append(QStringLiteral("%1: %2").arg(item.index).arg(item.name));
        say(QStringLiteral("%1 \"%2\": %3").arg(control.name, descriptor->label, items.join(QStringLiteral(" | "))));
        // The index is part of each text, so a menu with holes has to show the same gaps as the
        // driver, and not just the same items in a row.
        QCOMPARE(items, control.items);
        ++menus;
    }
    // Guards against a pass with nothing compared. The two to expect are vivid's menu and its
    // integer menu.
    QVERIFY(menus >= 2);
}

void VividCheck::otherControlsWrittenReadBack_data()
{
    QTest::addColumn<QString>("name"); // as v4l2-ctl names it
    QTest::addColumn<qint64>("value");

    QTest::newRow("menu choice") << QStringLiteral("menu") << qint64(4);
    // The value of an integer menu is the index of the item, here 8, and not the number that the
    // item stands for.
    QTest::newRow("integer menu choice") << QStringLiteral("integer_menu") << qint64(8);
    QTest::newRow("boolean") << QStringLiteral("boolean") << qint64(0);
    QTest::newRow("integer") << QStringLiteral("integer_32_bits") << qint64(-123456);
    // The number is 1099511627779, which does not fit in 32 bits. Cut to 32 bits it would be 3, so
    // the low part tells a truncated value from one that was never written.
    QTest::newRow("64-bit integer") << QStringLiteral("integer_64_bits") << (qint64(1) << 40) + 3;
}

// Through the window's own channel, as the panel writes; v4l2-ctl reads it back.
void VividCheck::otherControlsWrittenReadBack()
{
    QFETCH(QString, name);
    QFETCH(qint64, value);

    QVERIFY(controlsAnswered());
    // No control has the id 0, so it can stand for a name that was not found, which the next
    // verification reports.
    quint32 id = 0;
    for (const ListedControl &control : listControlsWithMenus(node)) {
        if (control.name == name)
            id = control.id;
    }
    QVERIFY2(id, qPrintable(name));
    const qint64 before = readControl(node, name);

    access->controlChannel().setValue(extraId(id), value);
    QVERIFY(controlsAnswered());

    // Two separate results: the driver holds the value, and the channel's own list, which the
    // panel is filled from, has taken it in as well.
    QCOMPARE(readControl(node, name), value);
    const QList<NativeControlDescriptor> controls = access->controlChannel().controls();
    QCOMPARE(findControl(controls, extraId(id))->value, value);
    say(QStringLiteral("%1: %2 -> %3 through the channel, read back with v4l2-ctl").arg(name).arg(before).arg(value));
}

void VividCheck::sameNamedCamerasAreBoundToTheirOwnNodes_data()
{
    QTest::addColumn<int>("nodeIndex"); // among the capture nodes of the card
    QTest::addColumn<int>("value");

    // The second first: the window started on the first.
    QTest::newRow("second vivid") << 1 << 300;
    QTest::newRow("first vivid again") << 0 << 700;
}

void VividCheck::sameNamedCamerasAreBoundToTheirOwnNodes()
{
    QFETCH(int, nodeIndex);
    QFETCH(int, value);

    QStringList twins;
    for (const auto &captureNode : captureNodes()) {
        if (captureNode.second == card)
            twins.append(captureNode.first);
    }
    QVERIFY(twins.size() >= 2);
    const QString chosen = twins.at(nodeIndex);
    // With two nodes the indices are 0 and 1, so 1 minus the one gives the other.
    const QString other = twins.at(1 - nodeIndex);

    // The item data is the node path as bytes, hence the encoded name. A result of -1 means that
    // the camera is not in the list.
    const int row = access->cameraCombo()->findData(QFile::encodeName(chosen));
    QVERIFY2(row >= 0, qPrintable(chosen));
    access->cameraCombo()->setCurrentIndex(row);
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    QVERIFY(controlsAnswered());
    // The later checks read the controls of the camera that is now running.
    node = chosen;
    say(QStringLiteral("chose \"%1\" (%2): camera %3, controls' note \"%4\"")
                .arg(access->cameraCombo()->currentText(), chosen,
                     QString::fromUtf8(access->camera()->cameraDevice().id()), access->controlChannel().lastError()));
    QCOMPARE(access->currentDeviceId(), QFile::encodeName(chosen));
    QCOMPARE(access->currentDeviceName(), card);
    // An empty note means that the channel found the controls of this camera without having to
    // explain anything.
    QCOMPARE(access->controlChannel().lastError(), QString());

    // The panel shows the chosen node's values and writes to it alone.
    const V4l2Control before = listControls(chosen).value(QStringLiteral("brightness"));
    // The twin's value before the write. A write that went to the wrong device of the same name
    // would show as a change here, even if the panel itself looked right.
    const qint64 otherBefore = readControl(other, QStringLiteral("brightness"));
    const Row brightness = rowNamed(QStringLiteral("亮度"));
    QVERIFY(brightness.widget);
    QCOMPARE(qint64(brightness.slider->value()), normalized(before));
    brightness.slider->setValue(value);
    QVERIFY(controlsAnswered());
    QCOMPARE(readControl(chosen, QStringLiteral("brightness")), nativeOf(before, value));
    QCOMPARE(readControl(other, QStringLiteral("brightness")), otherBefore);
}

void VividCheck::snapshotIsSaved()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    const QString prefix = QStringLiteral("截图已保存：");
    const QString folder = access->mediaDirectory(QStandardPaths::PicturesLocation);
    say(QStringLiteral("pictures folder: %1").arg(folder));
    QCOMPARE(access->snapshotButton()->text(), QStringLiteral("截图"));

    access->snapshotButton()->click();
    // The wait also ends on the failure message. The check then fails at once with the reason the
    // window gives, and not after a minute of waiting for a success that cannot come.
    QTRY_VERIFY_WITH_TIMEOUT(access->statusLabel()->text().startsWith(prefix)
                                     || access->statusLabel()->text().startsWith(QStringLiteral("截图失败")),
                             sessionTimeoutMs);
    say(QStringLiteral("截图 -> \"%1\"").arg(access->statusLabel()->text()));
    const QString path = savedPath(access->statusLabel()->text(), prefix);
    QVERIFY2(!path.isEmpty(), qPrintable(access->statusLabel()->text()));
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    QVERIFY(path.endsWith(QLatin1String(".png")));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // These are the eight bytes every PNG file starts with. The name alone would not show that the
    // picture was written in that format.
    QCOMPARE(file.peek(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    file.close();
    // Decoding the whole file shows that it was finished, which its first bytes cannot tell.
    const QImage image(path);
    say(QStringLiteral("snapshot: %1 bytes, %2 x %3, format %4")
                .arg(QFileInfo(path).size())
                .arg(image.width())
                .arg(image.height())
                .arg(int(image.format())));
    QVERIFY(!image.isNull());
    keep(path);
}

void VividCheck::recordingIsSaved()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    const QString prefix = QStringLiteral("录像已保存：");
    const QString folder = access->mediaDirectory(QStandardPaths::MoviesLocation);
    say(QStringLiteral("movies folder: %1").arg(folder));
    QMediaRecorder *recorder = access->recorder();
    QVERIFY(recorder);

    WindowTimeline timeline(access->connectionBadge(), access->statusLabel());
    timeline.restart();
    const QMetaObject::Connection errors =
            connect(recorder, &QMediaRecorder::errorOccurred, this, [](QMediaRecorder::Error error, const QString &text) {
                say(QStringLiteral("recorder error %1: %2").arg(int(error)).arg(text));
            });
    // The window removes a finished file it does not count as a recording;
    // a second name for it keeps what the back end wrote, for the report.
    QString writtenCopy;
    // The lambda refers to variables of this function, so the connection has to end before they
    // do. The recorder belongs to the window and outlives the check.
    const QMetaObject::Connection states = connect(
            recorder, &QMediaRecorder::recorderStateChanged, this, [&](QMediaRecorder::RecorderState state) {
                const QString location = recorder->actualLocation().toLocalFile();
                say(QStringLiteral("recorder state %1: actual location %2, exists %3, %4 bytes, duration %5 ms, "
                                   "movies folder: %6, status \"%7\"")
                            .arg(int(state))
                            .arg(recorder->actualLocation().toString())
                            .arg(QFileInfo::exists(location))
                            .arg(QFileInfo(location).size())
                            .arg(recorder->duration())
                            .arg(QDir(folder).entryList(QDir::Files).join(QLatin1Char(' ')),
                                 access->statusLabel()->text()));
            });
    // The verification macros leave the function with a return, so the report is put into a guard
    // that runs on every way out. It is declared after the timeline and the other variables it
    // uses and is therefore destroyed before them.
    const auto showTimeline = qScopeGuard([&] {
        disconnect(errors);
        disconnect(states);
        if (!writtenCopy.isEmpty()) {
            say(QStringLiteral("what the back end wrote (kept as %1): %2 bytes, boxes %3")
                        .arg(writtenCopy)
                        .arg(QFileInfo(writtenCopy).size())
                        .arg(topLevelBoxes(writtenCopy)));
            keep(writtenCopy);
            QFile::remove(writtenCopy);
        }
        // Also files the back end wrote under another name than asked for.
        for (const QString &name : QDir(folder).entryList(QDir::Files)) {
            const QString path = QDir(folder).filePath(name);
            say(QStringLiteral("in the movies folder: %1, %2 bytes, boxes %3")
                        .arg(name)
                        .arg(QFileInfo(path).size())
                        .arg(topLevelBoxes(path)));
            keep(path);
        }
        for (const WindowTimeline::Entry &entry : timeline.entries())
            say(QStringLiteral("  %1 ms: %2 | %3").arg(entry.elapsedMs).arg(entry.badge, entry.status));
    });

    QCOMPARE(access->recordButton()->text(), QStringLiteral("开始录像"));
    // From the press, and from the moment the recorder says it records: the
    // file's length lies between the two (frames taken while the encoder
    // starts may be in it).
    QElapsedTimer pressClock;
    QElapsedTimer recordingClock;
    const QMetaObject::Connection recordingStarts = connect(
            recorder, &QMediaRecorder::recorderStateChanged, this, [&recordingClock](QMediaRecorder::RecorderState state) {
                // Only the first change to the recording state starts the clock; a later one must
                // not restart it and shorten the measured time.
                if (state == QMediaRecorder::RecordingState && !recordingClock.isValid())
                    recordingClock.start();
            });
    // The camera's own clock over the same time, from its frames' times: the
    // file keeps that clock, and vivid under software emulation delivers its
    // frames faster than the guest's clock runs (about 31 a second at 30 fps).
    qint64 firstFrameTime = -1;
    qint64 lastFrameTime = -1;
    const QMetaObject::Connection frameTimes = connect(
            access->preview()->videoSink(), &QVideoSink::videoFrameChanged, this, [&](const QVideoFrame &frame) {
                // A negative start time means that the frame carries none. Taking it in would put
                // the beginning of the measured span at a wrong place.
                if (frame.startTime() < 0)
                    return;
                if (firstFrameTime < 0)
                    firstFrameTime = frame.startTime();
                lastFrameTime = frame.startTime();
            });
    // Started before the click, so that the time the encoder takes to start is inside the longer
    // of the two measures.
    pressClock.start();
    access->recordButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(access->recordButton()->text(), QStringLiteral("停止录像"), sessionTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(recordingClock.isValid(), sessionTimeoutMs);
    disconnect(recordingStarts);
    const QMediaFormat format = recorder->mediaFormat();
    // The place the window asked for. The finished file is compared with it at the end, as a back
    // end may choose another name.
    const QString requested = recorder->outputLocation().toLocalFile();
    say(QStringLiteral("recording to %1, format %2 / %3")
                .arg(requested,
                     QMediaFormat::fileFormatName(format.fileFormat()),
                     QMediaFormat::videoCodecName(format.videoCodec())));
    // About five seconds of recorded video, by the recorder's own clock.
    QTRY_VERIFY_WITH_TIMEOUT(recorder->duration() >= 5000, sessionTimeoutMs);
    say(QStringLiteral("while recording: \"%1\", \"%2\", duration %3 ms")
                .arg(access->statusLabel()->text(), access->recordingStatusLabel()->text())
                .arg(recorder->duration()));
    const QString recording = recorder->actualLocation().toLocalFile();
    // A hard link is a second name for the same data: when the window removes its file, the data
    // stays until this name is gone too. Hard links cannot cross file systems, so the link is put
    // into the isolated home, where the recording is written.
    writtenCopy = QDir(isolatedHome()).filePath(QStringLiteral("written-") + QFileInfo(recording).fileName());
    say(QStringLiteral("actual location while recording: %1, %2 bytes so far, second name %3: %4")
                .arg(recording)
                .arg(QFileInfo(recording).size())
                .arg(writtenCopy)
                .arg(::link(QFile::encodeName(recording).constData(), QFile::encodeName(writtenCopy).constData()) == 0));

    access->recordButton()->click();
    // Read right after the click, so it counts from the first recording state to the stop and is
    // the shorter bound for the file's length.
    const qreal recordedSeconds = recordingClock.elapsed() / 1000.0;
    disconnect(frameTimes);
    // Frame times are in microseconds: a span of 5100000 is 5.1 seconds. With fewer than two timed
    // frames there is no span, and the 0 leaves the decision to the wall clock below.
    const qreal cameraSeconds = lastFrameTime > firstFrameTime ? (lastFrameTime - firstFrameTime) / 1e6 : 0;
    say(QStringLiteral("the camera's clock over the same time: %1 s").arg(cameraSeconds));
    // The longer bound is whichever clock ran further. With a camera clock ahead of the guest's, a
    // file that follows the camera would otherwise look too long.
    const qreal sincePressSeconds = qMax(pressClock.elapsed() / 1000.0, cameraSeconds);
    QTRY_COMPARE_WITH_TIMEOUT(access->recordButton()->text(), QStringLiteral("开始录像"), sessionTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(access->statusLabel()->text().startsWith(prefix)
                                     || access->statusLabel()->text().startsWith(QStringLiteral("录像失败"))
                                     || access->statusLabel()->text().startsWith(QStringLiteral("录像错误")),
                             sessionTimeoutMs);
    say(QStringLiteral("停止录像 -> \"%1\"").arg(access->statusLabel()->text()));
    const QString path = savedPath(access->statusLabel()->text(), prefix);
    QVERIFY2(!path.isEmpty(), qPrintable(access->statusLabel()->text()));
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    QVERIFY(path.endsWith(QLatin1String(".mp4")));

    const QString boxes = topLevelBoxes(path);
    say(QStringLiteral("recording: %1 bytes, boxes %2").arg(QFileInfo(path).size()).arg(boxes));
    // The file type box comes first, the media data box holds the frames, and the moov box holds
    // the index a player needs. A recording that was cut before its end typically has no moov, so
    // finding it shows that the file was closed properly.
    QVERIFY2(boxes.startsWith(QLatin1String("ftyp(")), qPrintable(boxes));
    QVERIFY2(boxes.contains(QLatin1String("moov(")), qPrintable(boxes));
    QVERIFY2(boxes.contains(QLatin1String("mdat(")), qPrintable(boxes));

    // The file is the one the window asked for, and it holds frames.
    QCOMPARE(QFileInfo(path).absoluteFilePath(), QFileInfo(requested).absoluteFilePath());
    const QHash<QString, QString> video = probeVideo(path);
    QVERIFY2(!video.isEmpty(), "ffprobe is needed to read the recording");
    QVERIFY2(video.value(QStringLiteral("nb_read_frames")).toInt() > 0, qPrintable(path));
    QVERIFY(video.value(QStringLiteral("duration")).toDouble() > 0);
    keep(path);
    // H.264 in 4:2:0, as long as it was recorded, at no more frames a second
    // than the camera's. Without FFmpeg's tools here, the kept copy is probed
    // outside with the same checks.
    if (recordingProbeAvailable()) {
        // A camera format may state no rate, which reads as 0. The limit is then 60 frames a
        // second, since a limit of 0 would reject every file.
        const qreal cameraRate = access->camera() && access->camera()->cameraFormat().maxFrameRate() > 0
                ? access->camera()->cameraFormat().maxFrameRate()
                : 60;
        say(QStringLiteral("recorded for %1 s (%2 s since the press) from a camera of at most %3 fps")
                    .arg(recordedSeconds)
                    .arg(sincePressSeconds)
                    .arg(cameraRate));
        verifyPlayableMp4(path, QSize(), recordedSeconds, cameraRate, sincePressSeconds);
    } else {
        say(QStringLiteral("no ffprobe here; recorded for %1 s (%2 s since the press)")
                    .arg(recordedSeconds)
                    .arg(sincePressSeconds));
    }
}

// The device is pulled out (unbound) while a recording runs: the recording
// ends by itself, the card says what became of it, and a file it names opens.
void VividCheck::recordingCutByUnplugKeepsWhatWasRecorded()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    QMediaRecorder *recorder = access->recorder();
    WindowTimeline timeline(access->connectionBadge(), access->statusLabel());
    timeline.restart();
    const auto showTimeline = qScopeGuard([&] {
        for (const WindowTimeline::Entry &entry : timeline.entries())
            say(QStringLiteral("  %1 ms: %2 | %3").arg(entry.elapsedMs).arg(entry.badge, entry.status));
    });

    access->recordButton()->click();
    // Some seconds have to be in the file before the cut, or there would be nothing to keep and
    // the branch for a kept file would never be tried.
    QTRY_VERIFY_WITH_TIMEOUT(recorder->duration() >= 3000, sessionTimeoutMs);
    const QString path = recorder->actualLocation().toLocalFile();
    const QString driver = QStringLiteral("/sys/bus/platform/drivers/vivid");
    // The driver's folder has one link for each bound device, named vivid. and a number. The first
    // name is taken for the window's camera, which holds because the earlier checks left the
    // window on the first node.
    const QStringList bound = QDir(driver).entryList({ QStringLiteral("vivid.*") }, QDir::AllEntries | QDir::System);
    QVERIFY(!bound.isEmpty());
    // Writing the device's name to this file makes the kernel detach it from the driver while the
    // window still has the node open, as a pulled cable would.
    QVERIFY(writeSysfs(driver + QStringLiteral("/unbind"), bound.first().toLatin1()));
    say(QStringLiteral("unbound %1 while recording %2 (%3 ms)").arg(bound.first(), path).arg(recorder->duration()));

    QTRY_COMPARE_WITH_TIMEOUT(recorder->recorderState(), QMediaRecorder::StoppedState, sessionTimeoutMs);
    // The window goes on to react to the device list; the recording's
    // message comes before or among those of the reconnection.
    QTest::qWait(3000);
    // What the card said about this recording: the last message that names
    // its file or says that it was interrupted.
    QString verdict;
    // The loop does not stop at a match, so the last fitting message wins. An earlier one that
    // names the same file is replaced by the final word on it.
    for (const QString &status : timeline.statuses()) {
        if (status.endsWith(path) || status.startsWith(QStringLiteral("录像中断：")))
            verdict = status;
    }
    say(QStringLiteral("recording after the unplug: \"%1\"; file %2: %3 bytes, boxes %4")
                .arg(verdict, path)
                .arg(QFileInfo(path).size())
                .arg(topLevelBoxes(path)));
    QVERIFY2(!verdict.isEmpty(), qPrintable(access->statusLabel()->text()));
    // Both outcomes are allowed, but the message has to fit the one that happened: a file that
    // exists must be named, and without a file the window has to say that the recording was
    // interrupted.
    if (QFileInfo::exists(path)) {
        // Kept: the card names it, and a player opens it (as few frames as a
        // slow machine got into it before the cut).
        QVERIFY2(verdict.endsWith(path), qPrintable(verdict));
        keep(path);
        if (recordingProbeAvailable()) {
            const QMap<QString, QString> found = probeRecording(path);
            say(QStringLiteral("ffprobe: %1 %2 %3, %4 frames, %5 s")
                        .arg(found.value(QStringLiteral("codec_name")), found.value(QStringLiteral("profile")),
                             found.value(QStringLiteral("pix_fmt")), found.value(QStringLiteral("nb_read_frames")),
                             found.value(QStringLiteral("duration"))));
            QCOMPARE(found.value(QStringLiteral("codec_name")), QStringLiteral("h264"));
            QVERIFY(found.value(QStringLiteral("nb_read_frames")).toInt() > 0);
        }
    } else {
        QVERIFY2(verdict.startsWith(QStringLiteral("录像中断：")), qPrintable(verdict));
    }

    // The device is attached again and the preview awaited, because the next check starts from a
    // running camera.
    QVERIFY(writeSysfs(driver + QStringLiteral("/bind"), bound.first().toLatin1()));
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
}

void VividCheck::unplugReleasesTheNodeAndReplugReturns()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    // The id from before the unplug. After the reload the window has to return to this very
    // camera, and not to its twin of the same name.
    const QByteArray remembered = access->currentDeviceId();
    say(QStringLiteral("camera before the unplug: %1, video nodes held open: %2")
                .arg(QString::fromUtf8(remembered), videoNodesHeldOpen().join(QLatin1Char(' '))));

    WindowTimeline timeline(access->connectionBadge(), access->statusLabel());
    timeline.restart();
    QElapsedTimer clock;
    clock.start();
    // What the back end reported at each change, and what the window showed,
    // also when a check below fails.
    const QMetaObject::Connection listing =
            connect(&access->mediaDevices(), &QMediaDevices::videoInputsChanged, this, [&clock] {
                QStringList names;
                for (const QCameraDevice &device : QMediaDevices::videoInputs())
                    names.append(QStringLiteral("%1 \"%2\"").arg(QString::fromUtf8(device.id()), device.description()));
                say(QStringLiteral("%1 ms: videoInputsChanged, now %2: %3")
                            .arg(clock.elapsed())
                            .arg(names.size())
                            .arg(names.join(QStringLiteral(", "))));
            });
    // Empty parts are skipped, so an unset variable yields an empty list and modprobe gets no
    // empty argument.
    const QStringList parameters =
            QString::fromLocal8Bit(qgetenv("VIVID_PARAMETERS")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // These two record what has been taken away so far. The guard below holds them by reference,
    // so it undoes exactly what is outstanding at the moment the function is left.
    bool unloaded = false;
    QStringList unbound;
    const auto restore = qScopeGuard([&] {
        disconnect(listing);
        for (const WindowTimeline::Entry &entry : timeline.entries())
            say(QStringLiteral("  %1 ms: %2 | %3").arg(entry.elapsedMs).arg(entry.badge, entry.status));
        // Whatever failed, later checks find the devices again.
        if (unloaded)
            run(QStringLiteral("modprobe"), QStringList{ QStringLiteral("vivid") } + parameters);
        for (const QString &device : std::as_const(unbound))
            writeSysfs(QStringLiteral("/sys/bus/platform/drivers/vivid/bind"), device.toLatin1());
    });

    // The kernel refuses to unload a module that is in use, so this is expected to fail while the
    // preview holds a node. Both answers are handled: only after a refusal are the devices unbound
    // instead.
    const Run busyUnload = run(QStringLiteral("rmmod"), { QStringLiteral("vivid") });
    say(QStringLiteral("rmmod vivid while previewing -> exit %1: %2").arg(busyUnload.exitCode).arg(busyUnload.output));
    unloaded = busyUnload.exitCode == 0;
    if (!unloaded) {
        // Unbinding removes the devices under the open handles, as pulling
        // the cable does; the driver stays loaded.
        for (const QString &device : vividDevices()) {
            QVERIFY(writeSysfs(QStringLiteral("/sys/bus/platform/drivers/vivid/unbind"), device.toLatin1()));
            // Noted only after the unbinding succeeded, so that the guard does not try to bind a
            // device that was never detached.
            unbound.append(device);
        }
        say(QStringLiteral("unbound %1").arg(unbound.join(QLatin1Char(' '))));
        QVERIFY(!unbound.isEmpty());
    }

    // The badge may show this state only briefly before the next one. The timeline records each
    // change, so the state is found even if it has already passed.
    QTRY_VERIFY_WITH_TIMEOUT(timeline.badges().contains(deviceChanged), sessionTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), disconnected, sessionTimeoutMs);
    say(QStringLiteral("after unplug: combo rows %1, status \"%2\", colour group labels %3, preset bar enabled %4")
                .arg(access->cameraCombo()->count())
                .arg(access->statusLabel()->text(), labelsOf(access->colorControlsLayout()).join(QStringLiteral(" | ")))
                .arg(access->presetBar()->isEnabled()));

    // Nothing of the removed devices is held any more: the driver unloads
    // while the window is open.
    const QStringList held = videoNodesHeldOpen();
    say(QStringLiteral("video nodes held open after the unplug: %1").arg(held.join(QLatin1Char(' '))));
    QVERIFY2(held.isEmpty(), qPrintable(held.join(QLatin1Char(' '))));
    // The second attempt is the real proof: the kernel lets the module go only when no handle is
    // open. It agrees with the empty list above, but comes from the other side.
    if (!unloaded) {
        const Run idleUnload = run(QStringLiteral("rmmod"), { QStringLiteral("vivid") });
        say(QStringLiteral("rmmod vivid with the window open -> exit %1: %2").arg(idleUnload.exitCode).arg(idleUnload.output));
        QCOMPARE(idleUnload.exitCode, 0);
        unloaded = true;
        // With the driver gone its bind file is gone too; from here on loading the module is what
        // brings the devices back.
        unbound.clear();
    }

    // The same parameters as at the start of the guest, so that the same devices appear and the
    // remembered camera can be found again.
    const Run load = run(QStringLiteral("modprobe"), QStringList{ QStringLiteral("vivid") } + parameters);
    say(QStringLiteral("modprobe vivid %1 -> exit %2 %3").arg(parameters.join(QLatin1Char(' '))).arg(load.exitCode).arg(load.output));
    QCOMPARE(load.exitCode, 0);
    unloaded = false;

    // The remembered camera comes back under its own node and runs again.
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    QCOMPARE(access->currentDeviceId(), remembered);
    node = QString::fromUtf8(remembered);
    QVERIFY(controlsAnswered());
    showWindow(QStringLiteral("panel after the replug (node %1):").arg(node));
    QCOMPARE(access->controlChannel().lastError(), QString());
    const Row brightness = rowNamed(QStringLiteral("亮度"));
    QVERIFY(brightness.widget);
    // A write and its reading show that the controls are attached to the new device, and not to
    // the handle from before the unplug.
    brightness.slider->setValue(100);
    QVERIFY(controlsAnswered());
    QCOMPARE(readControl(node, QStringLiteral("brightness")), nativeOf(listControls(node).value(QStringLiteral("brightness")), 100));
}

// --- the picture heals itself --------------------------------------------------

namespace {

// The capture node of the window's camera: its id where that is the node path
// (Qt's FFmpeg back end), else the node of its card.
QString nodeOfCurrentCamera(MainWindowTestAccess &access)
{
    const QString id = QString::fromUtf8(access.currentDeviceId());
    // An id of another form cannot be used as a path, and the card's name then leads to the first
    // node that has it, which with twins need not be the one in use.
    return id.startsWith(QLatin1String("/dev/video")) ? id : nodeOfCard(access.currentDeviceName());
}

// The largest frame size the node delivers at 30 fps or more (29.5 counts),
// from v4l2-ctl --list-formats-ext; every size with its fastest rate is said.
QSize largestSizeAt30Fps(const QString &node)
{
    const Run listing = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--list-formats-ext") });
    const QRegularExpression sizeLine(QStringLiteral("Size: Discrete (\\d+)x(\\d+)"));
    const QRegularExpression rateLine(QStringLiteral("\\(([0-9.]+) fps\\)"));
    // The same size is listed once for each pixel format. The map merges these into one entry with
    // the highest rate of them all, so a size counts when any of its formats is fast enough.
    QMap<QPair<int, int>, double> fastest;
    // The size line comes before its rates, so the last size seen is carried along. It starts as 0
    // by 0, and rates before the first size are ignored.
    QPair<int, int> size;
    for (const QString &line : listing.output.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch sizeMatch = sizeLine.match(line);
        if (sizeMatch.hasMatch()) {
            size = { sizeMatch.captured(1).toInt(), sizeMatch.captured(2).toInt() };
            continue;
        }
        const QRegularExpressionMatch rateMatch = rateLine.match(line);
        if (rateMatch.hasMatch() && size.first > 0)
            fastest[size] = std::max(fastest.value(size), rateMatch.captured(1).toDouble());
    }
    // A new QSize is -1 by -1, whose product is 1, so the first real size already beats it. When
    // no size is fast enough it stays invalid, and the caller tests for that.
    QSize largest;
    for (auto it = fastest.cbegin(); it != fastest.cend(); ++it) {
        say(QStringLiteral("  v4l2-ctl: %1x%2 up to %3 fps").arg(it.key().first).arg(it.key().second).arg(it.value()));
        const QSize candidate(it.key().first, it.key().second);
        // The limit lets 29.97 frames a second pass and keeps 25 out. The products are computed in
        // 64 bits, and of two sizes with equal area the one that comes first in the map stays.
        if (it.value() >= 29.5 && qint64(candidate.width()) * candidate.height() > qint64(largest.width()) * largest.height())
            largest = candidate;
    }
    return largest;
}

// The video nodes this process holds open, "fd 12 -> /dev/video0" each.
QString openVideoNodes()
{
    QStringList held;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // The entries are links to whatever is open, sockets and devices among them. QDir::System is
    // needed for those whose target is not a regular file or cannot be found.
    for (const QString &fd : fds.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        const QString target = QFileInfo(fds.filePath(fd)).symLinkTarget();
        // The kernel adds a note behind the path of a removed node, so only the beginning is
        // compared and a handle on an unplugged device is still counted.
        if (target.startsWith(QLatin1String("/dev/video")))
            held.append(QStringLiteral("fd %1 -> %2").arg(fd, target));
    }
    return held.isEmpty() ? QStringLiteral("none") : held.join(QStringLiteral(", "));
}

} // namespace

void VividCheck::automaticFormatIsTheLargestAt30Fps()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    const QString cameraNode = nodeOfCurrentCamera(*access);
    say(QStringLiteral("formats of %1:").arg(cameraNode));
    const QSize expected = largestSizeAt30Fps(cameraNode);
    say(QStringLiteral("largest size at 30 fps or more: %1x%2").arg(expected.width()).arg(expected.height()));
    QVERIFY(expected.isValid());

    // The automatic row, as a new session starts; chosen again if a retry
    // left the fallback format on.
    QComboBox *formats = access->formatCombo();
    // Row 0 is the automatic choice. The index is set only when it differs, since setting the same
    // one again would change nothing.
    if (formats->currentIndex() != 0)
        formats->setCurrentIndex(0);
    QCOMPARE(formats->currentText(), QStringLiteral("自动（推荐）"));
    const QCameraFormat applied = access->camera()->cameraFormat();
    say(QStringLiteral("applied format: %1x%2, %3-%4 fps, pixel format %5")
                .arg(applied.resolution().width())
                .arg(applied.resolution().height())
                .arg(double(applied.minFrameRate()))
                .arg(double(applied.maxFrameRate()))
                .arg(QVideoFrameFormat::pixelFormatToString(applied.pixelFormat())));
    QCOMPARE(applied.resolution(), expected);
    // The chosen format is one thing, what arrives is another: the frames themselves have to have
    // that size. It is waited for, as a change of format restarts the stream.
    QTRY_COMPARE_WITH_TIMEOUT(access->preview()->lastVideoFrame().size(), expected, sessionTimeoutMs);
    say(QStringLiteral("frames on screen: %1x%2, status \"%3\"")
                .arg(access->preview()->lastVideoFrame().width())
                .arg(access->preview()->lastVideoFrame().height())
                .arg(access->statusLabel()->text()));

    // Rows that read alike name what tells them apart: only formats equal in
    // everything the list shows keep the same text.
    QHash<QString, QList<QCameraFormat>> rowsByText;
    // The rows are grouped by their text, starting at 1 because row 0 stands for no particular
    // format. The sentence at the end then applies to each group: all formats behind one text have
    // to agree with the first.
    for (int row = 1; row < formats->count(); ++row)
        rowsByText[formats->itemText(row)].append(formats->itemData(row).value<QCameraFormat>());
    say(QStringLiteral("format rows: %1, distinct texts: %2").arg(formats->count() - 1).arg(rowsByText.size()));
    for (auto it = rowsByText.cbegin(); it != rowsByText.cend(); ++it) {
        const QCameraFormat first = it.value().constFirst();
        for (const QCameraFormat &format : it.value()) {
            const bool same = format.resolution() == first.resolution() && format.pixelFormat() == first.pixelFormat()
                    && format.minFrameRate() == first.minFrameRate() && format.maxFrameRate() == first.maxFrameRate();
            QVERIFY2(same, qPrintable(QStringLiteral("\"%1\" stands for different formats").arg(it.key())));
        }
    }
}

void VividCheck::frozenStreamIsNoticedAndRecovered()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    const QString cameraNode = nodeOfCurrentCamera(*access);
    // The text has one place for the number of the try; the 2 after the slash is fixed and stands
    // for the most tries the window makes.
    const QString retrying = QStringLiteral("尚未收到画面，正在重新建立摄像头连接（%1/2）…");
    WindowTimeline timeline(access->connectionBadge(), access->statusLabel());
    timeline.restart();
    QElapsedTimer clock;
    clock.start();
    const auto showTimeline = qScopeGuard([&] {
        for (const WindowTimeline::Entry &entry : timeline.entries())
            say(QStringLiteral("  %1 ms: %2 | %3").arg(entry.elapsedMs).arg(entry.badge, entry.status));
        say(QStringLiteral("video nodes held at the end: %1").arg(openVideoNodes()));
    });
    say(QStringLiteral("video nodes held before the disconnect: %1").arg(openVideoNodes()));
    // What the window holds while it retries, also when a check below fails.
    QTimer holdWatch;
    QString lastHeld;
    connect(&holdWatch, &QTimer::timeout, this, [&] {
        const QString held = openVideoNodes();
        // Prints only when the set of open nodes changed, or the log would get ten equal lines a
        // second.
        if (held != lastHeld)
            say(QStringLiteral("%1 ms: video nodes held: %2").arg(clock.elapsed()).arg(held));
        lastHeld = held;
    });
    holdWatch.start(100);

    // vivid's "disconnect" acts like a USB camera that hangs: every ioctl on
    // its nodes fails until the last open handle is closed.
    const Run disconnect = run(QStringLiteral("v4l2-ctl"),
                               { QStringLiteral("-d"), cameraNode, QStringLiteral("-c"), QStringLiteral("disconnect=1") });
    say(QStringLiteral("v4l2-ctl -d %1 -c disconnect=1 -> exit %2 %3").arg(cameraNode).arg(disconnect.exitCode).arg(disconnect.output));
    QCOMPARE(disconnect.exitCode, 0);
    // This answer is only printed, for the record of how the node behaves while it hangs; nothing
    // is verified with it.
    const Run info = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), cameraNode, QStringLiteral("--info") });
    say(QStringLiteral("v4l2-ctl --info while disconnected -> exit %1 %2").arg(info.exitCode).arg(info.output));

    // Noticed within a few seconds, and reopened the way a camera without
    // picture is...
    QTRY_VERIFY_WITH_TIMEOUT(timeline.sawStatus(retrying.arg(1)), sessionTimeoutMs);
    // The timeline keeps when a text was first shown, so the time is that of the event and not of
    // the poll that found it.
    const qint64 noticedAt = timeline.firstTimeOfStatus(retrying.arg(1));
    say(QStringLiteral("noticed after %1 ms").arg(noticedAt));
    QVERIFY(timeline.firstTimeOfBadge(QStringLiteral("●  正在重试")) >= 0);

    // ...until the picture is back by itself.
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    say(QStringLiteral("picture back after %1 ms, retries %2, status \"%3\"")
                .arg(clock.elapsed())
                .arg(access->streamRetryCount())
                .arg(access->statusLabel()->text()));
    // The node answers another program again, which shows that the window did let go of its old
    // handle on the way.
    const Run reconnected = run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), cameraNode, QStringLiteral("--info") });
    QCOMPARE(reconnected.exitCode, 0);

    // The checks after this one find the automatic format again, should the
    // second retry's fallback format have brought the picture back.
    if (access->formatCombo()->currentIndex() != 0) {
        // Choosing another format starts the stream anew, so the next wait holds the check until
        // frames of the new size are on screen.
        access->formatCombo()->setCurrentIndex(0);
        QTRY_COMPARE_WITH_TIMEOUT(access->preview()->lastVideoFrame().size(),
                                  access->camera()->cameraFormat().resolution(), sessionTimeoutMs);
    }
}

// Another program streams the camera the window is then asked to open: Qt's
// back ends report nothing, the camera just gives no picture. The window says
// who has it, without replugging advice, and the picture comes back by itself
// once the other program ends.
void VividCheck::cameraStreamedByAnotherProgramComesBack()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    const QString first = nodeOfCurrentCamera(*access);
    QString held;
    for (const auto &captureNode : captureNodes()) {
        // The twin of the current camera: the same card name but another node. The current one
        // stays free, so that the window can be sent to an occupied camera from a working one.
        if (captureNode.second == card && captureNode.first != first)
            held = captureNode.first;
    }
    QVERIFY(!held.isEmpty());
    const QString inUse = QStringLiteral("摄像头正被其他程序使用。关闭那个程序后会自动恢复。");
    const QString replug = QStringLiteral("USB 摄像头没有返回画面，请重新插拔后再试。");

    QProcess other;
    // Standard output and standard error are joined, so a frame mark or an error message is seen
    // whichever way the tool prints it.
    other.setProcessChannelMode(QProcess::MergedChannels);
    other.start(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), held, QStringLiteral("--stream-mmap") });
    // The other program must not outlive this check, also when a verification fails, or it would
    // keep the second camera occupied for the checks that follow.
    const auto endOther = qScopeGuard([&other] {
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(5000);
        }
    });
    QVERIFY(other.waitForStarted(5000));
    // It prints a "<" for every frame it dequeues.
    QTRY_VERIFY_WITH_TIMEOUT(other.bytesAvailable() > 0 || other.state() == QProcess::NotRunning, 30000);
    const QByteArray streaming = other.readAll();
    say(QStringLiteral("v4l2-ctl -d %1 --stream-mmap: %2").arg(held, QString::fromLocal8Bit(streaming.left(60))));
    // An error message also makes the wait above end. The first character tells the two apart, and
    // only with frames flowing does the other program really own the camera.
    QVERIFY2(streaming.startsWith('<'), streaming.constData());

    // Started only now, so that the statuses of the first camera are not searched for the messages
    // below.
    WindowTimeline timeline(access->connectionBadge(), access->statusLabel());
    timeline.restart();
    const auto showTimeline = qScopeGuard([&] {
        for (const WindowTimeline::Entry &entry : timeline.entries())
            say(QStringLiteral("  %1 ms: %2 | %3").arg(entry.elapsedMs).arg(entry.badge, entry.status));
    });
    access->cameraCombo()->setCurrentIndex(access->cameraCombo()->findData(QFile::encodeName(held)));
    QTRY_VERIFY_WITH_TIMEOUT(timeline.sawStatus(inUse), sessionTimeoutMs);
    QCOMPARE(access->connectionBadge()->text(), QStringLiteral("●  摄像头错误"));
    // Past where the retries would have given up.
    QTest::qWait(12000);
    // The message about the other program has to be still there, and the advice to replug must not
    // have been shown even in passing, for which the whole timeline is searched.
    QCOMPARE(access->statusLabel()->text(), inUse);
    QVERIFY(!timeline.sawStatus(replug));

    other.kill();
    QVERIFY(other.waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    QVERIFY(!timeline.sawStatus(replug));

    // The checks after this one go on with the first camera.
    access->cameraCombo()->setCurrentIndex(access->cameraCombo()->findData(QFile::encodeName(first)));
    // The id is waited for before the badge. The badge already reads as ready from the second
    // camera, so on its own it could pass before the change has taken place.
    QTRY_COMPARE_WITH_TIMEOUT(access->currentDeviceId(), QFile::encodeName(first), sessionTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    QVERIFY(controlsAnswered());
    node = first;
}

// --- settings that stay ------------------------------------------------------

// Another program changes controls: the panel shows it, writing nothing back.
// Then a preset saved with "apply when connected" comes back by itself when
// the devices are unbound and bound again, which resets vivid's controls.
// With "keep settings" an outside change is undone, until it keeps coming back.
void VividCheck::panelFollowsTheDeviceAndThePresetReturnsOnReplug()
{
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    QVERIFY(controlsAnswered());
    node = nodeOfCurrentCamera(*access);
    // The listing is kept for its range; the value in it is out of date as soon as the controls
    // are changed below.
    const V4l2Control brightnessRange = listControls(node).value(QStringLiteral("brightness"));
    const Row brightness = rowNamed(QStringLiteral("亮度"));
    const Row gain = rowNamed(QStringLiteral("增益"));
    QVERIFY(brightness.widget && gain.widget);
    // The automatic mode is switched on first, so that switching it off from outside is a change
    // the panel has to follow.
    gain.automatic->setChecked(true);
    QVERIFY(controlsAnswered());

    V4l2Control outside = brightnessRange;
    // A quarter of the range, in whole numbers: for 0 to 255 it is 63, which the panel shows as
    // 247.
    outside.value = brightnessRange.minimum + (brightnessRange.maximum - brightnessRange.minimum) / 4;
    QElapsedTimer clock;
    clock.start();
    // Both controls are set by a program that is not the window, in one command, so the panel can
    // learn of them only from the driver.
    const Run set = run(QStringLiteral("v4l2-ctl"),
                        { QStringLiteral("-d"), node,
                          QStringLiteral("--set-ctrl=brightness=%1,gain_automatic=0").arg(outside.value) });
    QCOMPARE(set.exitCode, 0);
    QTRY_COMPARE_WITH_TIMEOUT(brightness.slider->value(), int(normalized(outside)), sessionTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!gain.automatic->isChecked(), sessionTimeoutMs);
    say(QStringLiteral("v4l2-ctl --set-ctrl=brightness=%1,gain_automatic=0: the panel showed both after %2 ms")
                .arg(outside.value)
                .arg(clock.elapsed()));
    // The same widget means that the panel was updated in place. If the rows had been rebuilt, the
    // two held here would no longer be the ones on screen.
    QCOMPARE(rowNamed(QStringLiteral("亮度")).widget, brightness.widget); // the same rows
    QCOMPARE(brightness.spinBox->value(), int(normalized(outside)));
    QVERIFY(gain.slider->isEnabled());
    QCOMPARE(readControl(node, QStringLiteral("brightness")), outside.value); // nothing written back
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 0);

    // In a range of 0 to 255 this is 204, which maps back to exactly 800, so the slider can be
    // compared with the plain number after the replug.
    brightness.slider->setValue(800);
    // Controls beyond the twelve are kept in the preset too: a menu choice, a
    // switch and an integer, away from the values vivid starts with.
    QHash<QString, qint64> savedOthers{ { QStringLiteral("menu"), 1 },
                                        { QStringLiteral("boolean"), 0 },
                                        { QStringLiteral("integer_32_bits"), -7 } };
    for (const ListedControl &control : listControlsWithMenus(node)) {
        if (savedOthers.contains(control.name))
            access->controlChannel().setValue(extraId(control.id), savedOthers.value(control.name));
    }
    QVERIFY(controlsAnswered());
    presetButton(*access, QStringLiteral("保存参数"))->click();
    QCheckBox *applyOnConnect = presetOption(*access, QStringLiteral("连接时自动应用"));
    QVERIFY(applyOnConnect);
    // Switched on after saving, so the preset to be applied at the next connection is already
    // there.
    applyOnConnect->setChecked(true);
    const qint64 saved = readControl(node, QStringLiteral("brightness"));
    QCOMPARE(saved, nativeOf(brightnessRange, 800));
    // The device has to hold these values before it is unbound; otherwise finding them afterwards
    // would not show that the preset brought them back.
    for (auto it = savedOthers.cbegin(); it != savedOthers.cend(); ++it)
        QCOMPARE(readControl(node, it.key()), it.value());

    QStringList unbound;
    // Binds what is still detached and switches the option off again, on every way out. After a
    // regular run the list is empty and only the option is left to undo.
    const auto rebind = qScopeGuard([&] {
        for (const QString &device : std::as_const(unbound))
            writeSysfs(QStringLiteral("/sys/bus/platform/drivers/vivid/bind"), device.toLatin1());
        applyOnConnect->setChecked(false);
    });
    for (const QString &device : vividDevices()) {
        QVERIFY(writeSysfs(QStringLiteral("/sys/bus/platform/drivers/vivid/unbind"), device.toLatin1()));
        unbound.append(device);
    }
    // The window has to notice the loss before the devices return. Bound again too soon, they
    // might be met as a camera that was never away, and the preset would have no connection to act
    // on.
    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), disconnected, sessionTimeoutMs);
    for (const QString &device : std::as_const(unbound))
        QVERIFY(writeSysfs(QStringLiteral("/sys/bus/platform/drivers/vivid/bind"), device.toLatin1()));
    say(QStringLiteral("unbound and bound again: %1").arg(unbound.join(QLatin1Char(' '))));
    // All are bound again, so the guard has nothing left to bind.
    unbound.clear();

    QTRY_COMPARE_WITH_TIMEOUT(access->connectionBadge()->text(), previewReady, sessionTimeoutMs);
    node = nodeOfCurrentCamera(*access);
    // The status is searched and not compared whole, so the message may stand beside other text.
    // Waiting for it makes sure that the values read below come after the preset was applied.
    QTRY_VERIFY_WITH_TIMEOUT(access->statusLabel()->text().contains(QStringLiteral("连接时已自动应用保存的参数")),
                             sessionTimeoutMs);
    QVERIFY(controlsAnswered());
    showWindow(QStringLiteral("panel after the replug with apply when connected (node %1):").arg(node));
    QCOMPARE(readControl(node, QStringLiteral("brightness")), saved);
    QCOMPARE(readControl(node, QStringLiteral("gain_automatic")), 0);
    QCOMPARE(rowNamed(QStringLiteral("亮度")).slider->value(), 800);
    for (auto it = savedOthers.cbegin(); it != savedOthers.cend(); ++it)
        QCOMPARE(readControl(node, it.key()), it.value());

    QCheckBox *keepSettings = presetOption(*access, QStringLiteral("保持参数"));
    QVERIFY(keepSettings);
    keepSettings->setChecked(true);
    const auto keepNoMore = qScopeGuard([keepSettings] { keepSettings->setChecked(false); });
    const QString givenUp = QStringLiteral("亮度一再被摄像头或其他程序改动，已停止保持该参数");
    // The first two outside changes have to be undone, the third is left alone and reported. The
    // value 10 lies far from the saved one, so an undone change cannot be mistaken for one that
    // was never made.
    for (int undo = 1; undo <= 3; ++undo) {
        clock.restart();
        QCOMPARE(run(QStringLiteral("v4l2-ctl"), { QStringLiteral("-d"), node, QStringLiteral("--set-ctrl=brightness=10") })
                         .exitCode,
                 0);
        if (undo < 3) {
            // Each undo is awaited before the next change, since two changes in quick succession
            // could be answered by a single undo and the count of three would not be reached.
            QTRY_COMPARE_WITH_TIMEOUT(readControl(node, QStringLiteral("brightness")), saved, sessionTimeoutMs);
            say(QStringLiteral("keep settings: outside change %1 undone after %2 ms").arg(undo).arg(clock.elapsed()));
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(access->statusLabel()->text(), givenUp, sessionTimeoutMs);
    say(QStringLiteral("keep settings: third outside change -> \"%1\"").arg(access->statusLabel()->text()));
    // The device keeps the outside value once the window has given up.
    QCOMPARE(readControl(node, QStringLiteral("brightness")), 10);
    // The panel has to follow the device again and show the outside value: 10 in a range of 0 to
    // 255 is 39 on its scale.
    QTRY_COMPARE_WITH_TIMEOUT(rowNamed(QStringLiteral("亮度")).slider->value(),
                              int(normalized(V4l2Control{ brightnessRange.minimum, brightnessRange.maximum, 10, {} })),
                              sessionTimeoutMs);
}

ORVANTA_TEST_MAIN(VividCheck)

#include "vividcheck.moc"
