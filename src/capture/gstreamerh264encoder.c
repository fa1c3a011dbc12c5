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
 *     ! x264enc (veryfast, no look-ahead, constant quality)
 *
 * The leaky queue drops frames when the encoder falls behind instead of
 * blocking the camera's stream (and with it the preview); the frames that do
 * pass keep their capture time, so a recording lasts as long as it was
 * recorded.
 *
 * Placed in encodebin, the bin also asks the MPEG-4 muxer beside it to write
 * the file in one-second fragments while recording and to turn it into a
 * plain MP4 when the recording ends. Qt's back end ends a recording whose
 * camera reports an error (a USB camera pulled out) without letting the
 * muxer finish: a plain MP4 then lacks its index ("moov atom not found"),
 * while the fragments written so far stay playable.
 */

#include "capture/gstreamerh264encoder.h"

#include <gst/gst.h>

#define ORVANTA_H264_ENCODER_NAME "orvantah264enc"

/* Frames that may wait for the encoder before new ones are turned away. */
#define ORVANTA_H264_QUEUE_FRAMES 8
/* x264's constant-quality factor: 21 is what Qt's FFmpeg back end uses for
 * QMediaRecorder::HighQuality. */
#define ORVANTA_H264_QUALITY 21
/* At most this much of a recording is lost when it is cut off. */
#define ORVANTA_MP4_FRAGMENT_MS 1000

#define ORVANTA_TYPE_H264_ENCODER (orvanta_h264_encoder_get_type ())
G_DECLARE_FINAL_TYPE (OrvantaH264Encoder, orvanta_h264_encoder, ORVANTA,
    H264_ENCODER, GstBin)

struct _OrvantaH264Encoder
{
  GstBin parent;
};

G_DEFINE_TYPE (OrvantaH264Encoder, orvanta_h264_encoder, GST_TYPE_BIN)

/* The encoders that exist, for orvanta_abort_gstreamer_recordings(). */
static GMutex live_encoders_lock;
static GList *live_encoders;

static GstStaticPadTemplate sink_template = GST_STATIC_PAD_TEMPLATE ("sink",
    GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS ("video/x-raw"));

/* What x264enc gives for 8-bit 4:2:0 input. */
static GstStaticPadTemplate src_template = GST_STATIC_PAD_TEMPLATE ("src",
    GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS ("video/x-h264, "
        "stream-format = (string) { avc, byte-stream }, "
        "alignment = (string) au, "
        "profile = (string) { high, main, constrained-baseline, baseline }"));

static gboolean
has_enum_value (GObject * object, const gchar * property, const gchar * nick)
{
  GParamSpec *spec =
      g_object_class_find_property (G_OBJECT_GET_CLASS (object), property);
  if (spec == NULL || !G_IS_PARAM_SPEC_ENUM (spec))
    return FALSE;
  return g_enum_get_value_by_nick (G_PARAM_SPEC_ENUM (spec)->enum_class,
      nick) != NULL;
}

static void
fragment_mp4_muxer (const GValue * item, gpointer user_data)
{
  GstElement *element = g_value_get_object (item);
  GstElementFactory *factory = gst_element_get_factory (element);
  (void) user_data;

  if (factory == NULL || (g_strcmp0 (GST_OBJECT_NAME (factory), "mp4mux") != 0
          && g_strcmp0 (GST_OBJECT_NAME (factory), "qtmux") != 0))
    return;
  /* the finalising mode came with GStreamer 1.20; without it a fragmented
   * file would stay fragmented, and the muxer is left as it is */
  if (!has_enum_value (G_OBJECT (element), "fragment-mode",
          "first-moov-then-finalise"))
    return;
  gst_util_set_object_arg (G_OBJECT (element), "fragment-mode",
      "first-moov-then-finalise");
  g_object_set (element, "fragment-duration", ORVANTA_MP4_FRAGMENT_MS, NULL);
}

/* Before anything starts, the muxer beside the encoder in encodebin is set
 * up; a bin changes the state of its sinks first, so the muxer is then ready
 * but has not started a file yet. */
static GstStateChangeReturn
orvanta_h264_encoder_change_state (GstElement * element,
    GstStateChange transition)
{
  if (transition == GST_STATE_CHANGE_NULL_TO_READY) {
    GstObject *parent = gst_object_get_parent (GST_OBJECT (element));
    if (parent != NULL && GST_IS_BIN (parent)) {
      GstIterator *elements = gst_bin_iterate_elements (GST_BIN (parent));
      gst_iterator_foreach (elements, fragment_mp4_muxer, NULL);
      gst_iterator_free (elements);
    }
    if (parent != NULL)
      gst_object_unref (parent);
  }
  return GST_ELEMENT_CLASS (orvanta_h264_encoder_parent_class)->change_state
      (element, transition);
}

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

  /* A full queue turns new frames away. Dropping the oldest instead would
   * lose the first frames of every recording while the encoder starts up. */
  g_object_set (queue, "max-size-buffers", ORVANTA_H264_QUEUE_FRAMES,
      "max-size-bytes", 0, "max-size-time", (guint64) 0, "silent", TRUE, NULL);
  gst_util_set_object_arg (G_OBJECT (queue), "leaky", "upstream");

  GstCaps *chroma420 = gst_caps_from_string ("video/x-raw, "
      "format = (string) { I420, NV12 }");
  g_object_set (filter, "caps", chroma420, NULL);
  gst_caps_unref (chroma420);

  gst_util_set_object_arg (G_OBJECT (encoder), "speed-preset", "veryfast");
  /* No look-ahead: x264 takes one frame at a time, so when it falls behind
   * the frames dropped are spread evenly instead of in runs of a second. */
  gst_util_set_object_arg (G_OBJECT (encoder), "tune", "zerolatency");
  gst_util_set_object_arg (G_OBJECT (encoder), "pass", "qual");
  g_object_set (encoder, "quantizer", ORVANTA_H264_QUALITY, NULL);

  gst_bin_add_many (GST_BIN (self), queue, convert, filter, encoder, NULL);
  gst_element_link_many (queue, convert, filter, encoder, NULL);

  /* The class's own templates: gst_static_pad_template_get() would make a
   * floating template per pad that the ghost pad never sinks, two left
   * behind by every recording (pad templates are flagged as possibly leaked,
   * so GST_TRACERS=leaks does not list them). */
  GstElementClass *klass = GST_ELEMENT_GET_CLASS (self);
  GstPad *sink = gst_element_get_static_pad (queue, "sink");
  GstPad *src = gst_element_get_static_pad (encoder, "src");
  gst_element_add_pad (GST_ELEMENT (self),
      gst_ghost_pad_new_from_template ("sink", sink,
          gst_element_class_get_pad_template (klass, "sink")));
  gst_element_add_pad (GST_ELEMENT (self),
      gst_ghost_pad_new_from_template ("src", src,
          gst_element_class_get_pad_template (klass, "src")));
  gst_object_unref (sink);
  gst_object_unref (src);

  g_mutex_lock (&live_encoders_lock);
  live_encoders = g_list_prepend (live_encoders, self);
  g_mutex_unlock (&live_encoders_lock);
}

/* Out of the list as its last reference goes, while it still holds it: by
 * finalize the count is already zero, and an abort in that moment would post
 * on an object being freed. Dispose may run more than once. */
static void
orvanta_h264_encoder_dispose (GObject * object)
{
  g_mutex_lock (&live_encoders_lock);
  live_encoders = g_list_remove (live_encoders, object);
  g_mutex_unlock (&live_encoders_lock);
  G_OBJECT_CLASS (orvanta_h264_encoder_parent_class)->dispose (object);
}

static void
orvanta_h264_encoder_class_init (OrvantaH264EncoderClass * klass)
{
  GstElementClass *element_class = GST_ELEMENT_CLASS (klass);

  G_OBJECT_CLASS (klass)->dispose = orvanta_h264_encoder_dispose;
  element_class->change_state = orvanta_h264_encoder_change_state;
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

static gpointer
take_reference (gconstpointer object, gpointer user_data)
{
  (void) user_data;
  return gst_object_ref ((gpointer) object);
}

int
orvanta_abort_gstreamer_recordings (void)
{
  /* The errors are posted outside the lock: a handler of the bus that takes
   * a pipeline down at once would dispose an encoder, which takes it. */
  g_mutex_lock (&live_encoders_lock);
  GList *encoders = g_list_copy_deep (live_encoders, take_reference, NULL);
  g_mutex_unlock (&live_encoders_lock);

  int aborted = 0;
  for (GList * item = encoders; item; item = item->next, ++aborted) {
    GST_ELEMENT_ERROR (item->data, STREAM, FAILED,
        ("The recording did not finish in time."),
        ("the application gave up waiting for the end of the stream"));
  }
  g_list_free_full (encoders, gst_object_unref);
  return aborted;
}
