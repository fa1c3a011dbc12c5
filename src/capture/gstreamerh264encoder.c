/*
 * An H.264 encoder for GStreamer's encodebin that always encodes 4:2:0 and
 * never holds up the stream it is fed from.
 *
 * Qt's GStreamer back end records through encodebin with a profile that only
 * names "video/x-h264". encodebin then lets x264enc keep the camera's chroma,
 * so a YUY2 camera gives H.264 High 4:2:2, which browsers, QuickTime and most
 * phones refuse. Registered with a rank above x264enc, this bin is the encoder
 * encodebin picks:
 *
 *   queue (leaky, a few frames) ! videoconvert ! capsfilter (I420 or NV12)
 *     ! x264enc (veryfast, constant quality)
 *
 * The leaky queue drops frames when the encoder falls behind instead of
 * blocking the camera's stream (and with it the preview); the frames that do
 * pass keep their capture time, so a recording lasts as long as it was
 * recorded.
 */

#include "capture/gstreamerh264encoder.h"

#include <gst/gst.h>

#define ORVANTA_H264_ENCODER_NAME "orvantah264enc"

/* Frames the encoder may lag behind before the oldest are dropped. */
#define ORVANTA_H264_QUEUE_FRAMES 8
/* x264's constant-quality factor: 21 is what Qt's FFmpeg back end uses for
 * QMediaRecorder::HighQuality. */
#define ORVANTA_H264_QUALITY 21

#define ORVANTA_TYPE_H264_ENCODER (orvanta_h264_encoder_get_type ())
G_DECLARE_FINAL_TYPE (OrvantaH264Encoder, orvanta_h264_encoder, ORVANTA,
    H264_ENCODER, GstBin)

struct _OrvantaH264Encoder
{
  GstBin parent;
};

G_DEFINE_TYPE (OrvantaH264Encoder, orvanta_h264_encoder, GST_TYPE_BIN)

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS ("video/x-raw"));

/* What x264enc gives for 8-bit 4:2:0 input. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-h264, "
        "stream-format = (string) { avc, byte-stream }, "
        "alignment = (string) au, "
        "profile = (string) { high, main, constrained-baseline, baseline }"));

static void
orvanta_h264_encoder_init (OrvantaH264Encoder * self)
{
  GstElement *queue = gst_element_factory_make ("queue", NULL);
  GstElement *convert = gst_element_factory_make ("videoconvert", NULL);
  GstElement *filter = gst_element_factory_make ("capsfilter", NULL);
  GstElement *encoder = gst_element_factory_make ("x264enc", NULL);

  if (!queue || !convert || !filter || !encoder) {
    /* Without its parts the bin has no pads and encodebin cannot link it;
     * registration checks for them first, so this is not expected. */
    g_clear_object (&queue);
    g_clear_object (&convert);
    g_clear_object (&filter);
    g_clear_object (&encoder);
    return;
  }

  /* leaky=downstream (2): the oldest waiting frames go first */
  g_object_set (queue, "max-size-buffers", ORVANTA_H264_QUEUE_FRAMES,
      "max-size-bytes", 0, "max-size-time", (guint64) 0, "silent", TRUE, NULL);
  gst_util_set_object_arg (G_OBJECT (queue), "leaky", "downstream");

  GstCaps *chroma420 = gst_caps_from_string ("video/x-raw, "
      "format = (string) { I420, NV12 }");
  g_object_set (filter, "caps", chroma420, NULL);
  gst_caps_unref (chroma420);

  gst_util_set_object_arg (G_OBJECT (encoder), "speed-preset", "veryfast");
  gst_util_set_object_arg (G_OBJECT (encoder), "pass", "qual");
  g_object_set (encoder, "quantizer", ORVANTA_H264_QUALITY, NULL);

  gst_bin_add_many (GST_BIN (self), queue, convert, filter, encoder, NULL);
  gst_element_link_many (queue, convert, filter, encoder, NULL);

  GstPad *sink = gst_element_get_static_pad (queue, "sink");
  GstPad *src = gst_element_get_static_pad (encoder, "src");
  gst_element_add_pad (GST_ELEMENT (self),
      gst_ghost_pad_new_from_template ("sink", sink,
          gst_static_pad_template_get (&sink_template)));
  gst_element_add_pad (GST_ELEMENT (self),
      gst_ghost_pad_new_from_template ("src", src,
          gst_static_pad_template_get (&src_template)));
  gst_object_unref (sink);
  gst_object_unref (src);
}

static void
orvanta_h264_encoder_class_init (OrvantaH264EncoderClass * klass)
{
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  gst_element_class_add_static_pad_template (element_class, &sink_template);
  gst_element_class_add_static_pad_template (element_class, &src_template);
  gst_element_class_set_static_metadata (element_class,
      "Orvanta H.264 encoder", "Codec/Encoder/Video",
      "x264enc fed 4:2:0 through a leaky queue", "Orvanta developers");
}

static gboolean
plugin_init (GstPlugin * plugin)
{
  return gst_element_register (plugin, ORVANTA_H264_ENCODER_NAME,
      GST_RANK_PRIMARY + 1, ORVANTA_TYPE_H264_ENCODER);
}

static gboolean
elements_available (void)
{
  static const char *const parts[] = { "queue", "videoconvert", "capsfilter",
    "x264enc"
  };
  for (gsize i = 0; i < G_N_ELEMENTS (parts); ++i) {
    GstElementFactory *factory = gst_element_factory_find (parts[i]);
    if (factory == NULL)
      return FALSE;
    gst_object_unref (factory);
  }
  return TRUE;
}

int
orvanta_register_gstreamer_h264_encoder (void)
{
  static int registered = 0;

  if (registered)
    return 1;
  /* Only where Qt's GStreamer back end has started GStreamer: with another
   * back end there is nothing to register with. */
  if (!gst_is_initialized () || !elements_available ())
    return 0;
  registered = gst_plugin_register_static (GST_VERSION_MAJOR,
      GST_VERSION_MINOR, "orvantarecording",
      "Orvanta's recording encoder", plugin_init, "1.0", "Proprietary",
      "Orvanta", "Orvanta", "Orvanta") ? 1 : 0;
  return registered;
}
