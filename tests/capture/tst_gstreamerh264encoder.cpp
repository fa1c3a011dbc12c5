// The H.264 encoder Qt's GStreamer back end records through: what every
// recording leaves behind, and which encoders an abort can reach.

#include "capture/gstreamerh264encoder.h"

#include <QtTest>

#include <gst/gst.h>

namespace {
constexpr char encoderName[] = "orvantah264enc";

void countFinalized(gpointer counter, GObject *)
{
    ++*static_cast<int *>(counter);
}

struct AbortDuringDispose
{
    int reached = -1;
};

void abortWhileDisposing(GstBin *, GstElement *, gpointer data)
{
    auto *abort = static_cast<AbortDuringDispose *>(data);
    if (abort->reached < 0)
        abort->reached = orvanta_abort_gstreamer_recordings();
}
} // namespace

class TestGStreamerH264Encoder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void encoderLeavesNoPadTemplateBehind();
    void abortReachesOnlyEncodersThatAreNotGoing();
};

void TestGStreamerH264Encoder::initTestCase()
{
    gst_init(nullptr, nullptr);
    if (!orvanta_register_gstreamer_h264_encoder())
        QSKIP("x264enc or another part of the encoder is missing here");
}

void TestGStreamerH264Encoder::encoderLeavesNoPadTemplateBehind()
{
    // GStreamer flags pad templates as possibly leaked, so GST_TRACERS=leaks
    // lists none: what outlives the encoder is watched directly.
    GstElement *encoder = gst_element_factory_make(encoderName, nullptr);
    QVERIFY(encoder);
    gst_object_ref_sink(encoder);
    int watched = 0;
    int finalized = 0;
    for (const char *name : { "sink", "src" }) {
        GstPad *pad = gst_element_get_static_pad(encoder, name);
        QVERIFY(pad);
        GstPadTemplate *padTemplate = gst_pad_get_pad_template(pad);
        QVERIFY(padTemplate);
        // Its class keeps its own templates as long as the program runs.
        if (padTemplate != gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(encoder), name)) {
            g_object_weak_ref(G_OBJECT(padTemplate), countFinalized, &finalized);
            ++watched;
        }
        gst_object_unref(padTemplate);
        gst_object_unref(pad);
    }
    gst_object_unref(encoder);
    QCOMPARE(finalized, watched);
}

void TestGStreamerH264Encoder::abortReachesOnlyEncodersThatAreNotGoing()
{
    GstElement *encoder = gst_element_factory_make(encoderName, nullptr);
    QVERIFY(encoder);
    gst_object_ref_sink(encoder);
    QCOMPARE(orvanta_abort_gstreamer_recordings(), 1);

    // A bin empties itself while its last reference goes: an abort at that
    // moment must find nothing to post on.
    AbortDuringDispose abort;
    g_signal_connect(encoder, "element-removed", G_CALLBACK(abortWhileDisposing), &abort);
    gst_object_unref(encoder);
    QCOMPARE(abort.reached, 0);
    QCOMPARE(orvanta_abort_gstreamer_recordings(), 0);
}

QTEST_GUILESS_MAIN(TestGStreamerH264Encoder)
#include "tst_gstreamerh264encoder.moc"
