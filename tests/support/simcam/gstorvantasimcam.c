/*
 * Simulated cameras for GStreamer: a device provider whose devices look like
 * USB cameras to anything that watches a GstDeviceMonitor (Qt Multimedia's
 * GStreamer back end among them), so the real capture stack runs on machines
 * without camera hardware.
 *
 * Cameras present when the provider is created come from the environment
 * variable ORVANTA_SIMCAM:
 *
 *   ORVANTA_SIMCAM = camera { ";" camera }
 *   camera         = name { "|" field }
 *   field          = "default" | "stall" | "pattern=" PATTERN
 *                  | "description=" TEXT | "photography" | formats
 *   formats        = format { "," format }
 *   format         = PIXELFORMAT ":" WIDTH "x" HEIGHT "@" RATE [ "-" RATE ]
 *   RATE           = INTEGER | INTEGER "/" INTEGER | DECIMAL
 *
 *   ORVANTA_SIMCAM="Desk Camera|default|YUY2:640x480@30,NV12:1920x1080@30;Dead Camera|YUY2:640x480@30|stall"
 *
 * - name: the display name (what Qt reports as the description); unique among
 *   the cameras plugged at one time; it cannot contain '|' or ';'. Spaces
 *   around names and fields are ignored.
 * - description=TEXT: the display name instead of the name, which then only
 *   identifies the camera to the controls below; several cameras may share
 *   one description, like two webcams of one model.
 * - default: the device carries the property is-default=true.
 * - stall: the camera negotiates and starts like any other, but every buffer
 *   is dropped, so no frame ever arrives.
 * - photography: the camera's source offers GStreamer's photography
 *   interface (GstPhotography) with exposure compensation and zoom, as a
 *   camera source with those settings does; where the plugin was built
 *   without GStreamer's photography library the field does nothing.
 * - pattern=PATTERN: a videotestsrc pattern nick (default "smpte", scrolling
 *   sideways so that a live picture is visibly moving; "ball" also moves).
 * - PIXELFORMAT: a GStreamer raw video format name (YUY2, NV12, I420, UYVY,
 *   BGRx, ...); WIDTH x HEIGHT in pixels; RATE in frames per second, and a
 *   range "15-30" stands for a camera that accepts any rate in it (Qt 6.4
 *   reports only its maximum).
 * - A camera without a formats field gets the default formats: YUY2 and NV12
 *   at 640x480@30, 1280x720@30, 1920x1080@30 and 1920x1080@60.
 *
 * With ORVANTA_SIMCAM unset there is one camera, "Orvanta Simulated Camera",
 * default, with the default formats. Set but empty means no camera at all.
 * A camera entry that does not parse is skipped with a warning.
 *
 * Control at run time (the provider is a singleton per factory; reach it with
 * gst_device_provider_factory_get_by_name ("orvantasimcamprovider")):
 *
 *   "plug"        (gchararray camera) -> gboolean  camera in the syntax above
 *   "unplug"      (gchararray name) -> gboolean
 *   "set-stalled" (gchararray name, gboolean stalled) -> gboolean
 *   "fail"        (gchararray name) -> gboolean
 *   "first-dropped" (gchararray name) -> guint64  the capture time (running
 *                 time, ns) the first frame dropped since the camera last
 *                 stalled or was unplugged would have had; GST_CLOCK_TIME_NONE
 *                 while none was dropped
 *   "pull-out"    (gchararray name) -> gboolean
 *   property "cameras" (gchararray, read-only): the plugged cameras, in the
 *   syntax above
 *
 * Stalling takes effect at once, also for sources that already run.
 * Failing makes each running source of the camera post a read error at its
 * next frame and deliver nothing more, as v4l2src does when a USB camera is
 * pulled out, before the system reports the device gone; the camera stays
 * listed until it is unplugged.
 * Unplugging stalls the camera's running sources for good: they keep their
 * state and raise no error, but deliver no further frame.
 * Every frame delivered before a stall or unplug was captured before the
 * first one dropped after it ("first-dropped"), however late it arrives
 * downstream; with one running source per camera that tells the frames apart.
 * Pulling out is how a USB camera leaves: its running sources stop
 * delivering (buffers dropped, events still pass), each source element posts
 * a read error before the call returns, and then the camera is unplugged.
 *
 * Cameras present when the provider starts are handed over without a
 * device-added message, so a monitor, which also reads them with
 * gst_device_provider_get_devices(), learns of each exactly once. Later plugs
 * and unplugs post the usual messages.
 *
 * Only the GStreamer core library is linked; videotestsrc and capsfilter are
 * found by name when a source is created.
 */

#include <gst/gst.h>

#ifdef ORVANTA_SIMCAM_WITH_PHOTOGRAPHY
#define GST_USE_UNSTABLE_API
#include <gst/interfaces/photography.h>
#endif

#include <string.h>

#define SIMCAM_PROVIDER_NAME "orvantasimcamprovider"
#define SIMCAM_ENVIRONMENT "ORVANTA_SIMCAM"
#define SIMCAM_DEFAULT_NAME "Orvanta Simulated Camera"
#define SIMCAM_DEFAULT_FORMATS \
  "YUY2:640x480@30,NV12:640x480@30,YUY2:1280x720@30,NV12:1280x720@30," \
  "YUY2:1920x1080@30,NV12:1920x1080@30,YUY2:1920x1080@60,NV12:1920x1080@60"
#define SIMCAM_DEFAULT_PATTERN "smpte"

GST_DEBUG_CATEGORY_STATIC (simcam_debug);
#define GST_CAT_DEFAULT simcam_debug

/* One camera as the environment or a plug request describes it. */
typedef struct
{
  gchar *name;
  GstCaps *caps;
  gchar *formats;               /* the formats field as given, normalised */
  gchar *pattern;
  gchar *description;           /* the display name; NULL: the name */
  gboolean is_default;
  gboolean stalled;
  gboolean photography;
} SimCamSpec;

static void
simcam_spec_free (SimCamSpec * spec)
{
  if (spec == NULL)
    return;
  g_free (spec->name);
  if (spec->caps)
    gst_caps_unref (spec->caps);
  g_free (spec->formats);
  g_free (spec->pattern);
  g_free (spec->description);
  g_free (spec);
}

static gboolean
parse_rate (const gchar * text, gint * num, gint * den)
{
  gchar *end = NULL;
  const gchar *slash = strchr (text, '/');

  if (*text == '\0')
    return FALSE;
  if (slash != NULL) {
    gint64 n = g_ascii_strtoll (text, &end, 10);
    if (end != slash)
      return FALSE;
    gint64 d = g_ascii_strtoll (slash + 1, &end, 10);
    if (*end != '\0' || n <= 0 || d <= 0 || n > G_MAXINT || d > G_MAXINT)
      return FALSE;
    *num = (gint) n;
    *den = (gint) d;
    return TRUE;
  }
  gdouble value = g_ascii_strtod (text, &end);
  if (*end != '\0' || value <= 0.0 || value > 1000.0)
    return FALSE;
  gst_util_double_to_fraction (value, num, den);
  return TRUE;
}

/* "YUY2:640x480@30" or "NV12:1280x720@15-30" into one caps structure. */
static GstStructure *
parse_format (const gchar * text)
{
  gchar **parts = NULL;
  GstStructure *s = NULL;
  gint width = 0, height = 0;
  gint num = 0, den = 1, max_num = 0, max_den = 1;
  gboolean range = FALSE;
  const gchar *colon = strchr (text, ':');
  const gchar *at = strchr (text, '@');

  if (colon == NULL || at == NULL || at < colon || colon == text)
    return NULL;

  gchar *format = g_strndup (text, colon - text);
  gchar *size = g_strndup (colon + 1, at - colon - 1);
  gchar *rate = g_strdup (at + 1);

  for (const gchar * c = format; *c; ++c) {
    if (!g_ascii_isalnum (*c) && *c != '_')
      goto out;
  }

  parts = g_strsplit (size, "x", 2);
  if (g_strv_length (parts) != 2)
    goto out;
  gchar *end = NULL;
  gint64 w = g_ascii_strtoll (parts[0], &end, 10);
  if (*parts[0] == '\0' || *end != '\0')
    goto out;
  gint64 h = g_ascii_strtoll (parts[1], &end, 10);
  if (*parts[1] == '\0' || *end != '\0')
    goto out;
  if (w <= 0 || h <= 0 || w > 16384 || h > 16384)
    goto out;
  width = (gint) w;
  height = (gint) h;

  gchar *dash = strchr (rate, '-');
  if (dash != NULL) {
    *dash = '\0';
    range = TRUE;
    if (!parse_rate (dash + 1, &max_num, &max_den))
      goto out;
  }
  if (!parse_rate (rate, &num, &den))
    goto out;

  s = gst_structure_new ("video/x-raw", "format", G_TYPE_STRING, format,
      "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, NULL);
  if (range) {
    if (gst_util_fraction_compare (num, den, max_num, max_den) >= 0) {
      gst_structure_free (s);
      s = NULL;
      goto out;
    }
    gst_structure_set (s, "framerate", GST_TYPE_FRACTION_RANGE, num, den,
        max_num, max_den, NULL);
  } else {
    gst_structure_set (s, "framerate", GST_TYPE_FRACTION, num, den, NULL);
  }

out:
  g_strfreev (parts);
  g_free (format);
  g_free (size);
  g_free (rate);
  return s;
}

static GstCaps *
parse_formats (const gchar * text)
{
  gchar **items = g_strsplit (text, ",", -1);
  GstCaps *caps = gst_caps_new_empty ();

  for (gchar ** item = items; *item; ++item) {
    g_strstrip (*item);
    GstStructure *s = parse_format (*item);
    if (s == NULL) {
      gst_caps_unref (caps);
      caps = NULL;
      break;
    }
    /* append, not merge: a camera lists every mode it has, even subsets */
    gst_caps_append_structure (caps, s);
  }
  g_strfreev (items);
  if (caps != NULL && gst_caps_is_empty (caps)) {
    gst_caps_unref (caps);
    caps = NULL;
  }
  return caps;
}

static gboolean
looks_like_formats (const gchar * field)
{
  return strchr (field, ':') != NULL && strchr (field, '@') != NULL;
}

/* Warnings go to the console only for the environment variable: a plug
 * request learns of its failure from the signal's result. */
static SimCamSpec *
parse_camera (const gchar * text, gboolean from_environment)
{
  gchar **fields = g_strsplit (text, "|", -1);
  SimCamSpec *spec = g_new0 (SimCamSpec, 1);
  gboolean ok = TRUE;

  g_strstrip (fields[0]);
  spec->name = g_strdup (fields[0]);
  if (*spec->name == '\0' || strchr (spec->name, ';') != NULL)
    ok = FALSE;

  for (gchar ** field = fields + 1; ok && *field; ++field) {
    g_strstrip (*field);
    if (g_str_equal (*field, "default")) {
      spec->is_default = TRUE;
    } else if (g_str_equal (*field, "stall")) {
      spec->stalled = TRUE;
    } else if (g_str_equal (*field, "photography")) {
      spec->photography = TRUE;
    } else if (g_str_has_prefix (*field, "pattern=")) {
      g_free (spec->pattern);
      spec->pattern = g_strdup (*field + strlen ("pattern="));
      ok = *spec->pattern != '\0';
    } else if (g_str_has_prefix (*field, "description=")) {
      g_free (spec->description);
      spec->description = g_strdup (*field + strlen ("description="));
      ok = *spec->description != '\0';
    } else if (looks_like_formats (*field) && spec->caps == NULL) {
      spec->caps = parse_formats (*field);
      spec->formats = g_strdup (*field);
      ok = spec->caps != NULL;
    } else {
      ok = FALSE;
    }
  }
  g_strfreev (fields);

  if (ok && spec->caps == NULL) {
    spec->formats = g_strdup (SIMCAM_DEFAULT_FORMATS);
    spec->caps = parse_formats (spec->formats);
  }
  if (ok && spec->pattern == NULL)
    spec->pattern = g_strdup (SIMCAM_DEFAULT_PATTERN);
  if (!ok) {
    if (from_environment)
      g_warning ("orvantasimcam: ignoring camera \"%s\" in " SIMCAM_ENVIRONMENT
          " (expected name|default|stall|photography|pattern=NAME|description=TEXT|FORMAT:WxH@RATE,...)",
          text);
    else
      GST_WARNING ("cannot plug camera \"%s\"", text);
    simcam_spec_free (spec);
    return NULL;
  }
  return spec;
}

#ifdef ORVANTA_SIMCAM_WITH_PHOTOGRAPHY
/* ------------------------------------------------------------------------ */
/* The source of a camera with the "photography" field: a bin that offers
 * GstPhotography's exposure compensation, zoom and white balance mode, which
 * Qt's GStreamer back end sets on a camera source that has the interface.
 * The interface's other properties are kept as they are set and do nothing. */

#define ORVANTA_TYPE_SIMCAM_PHOTO_SOURCE (orvanta_simcam_photo_source_get_type ())
G_DECLARE_FINAL_TYPE (OrvantaSimCamPhotoSource, orvanta_simcam_photo_source,
    ORVANTA, SIMCAM_PHOTO_SOURCE, GstBin)

struct _OrvantaSimCamPhotoSource
{
  GstBin parent;
  GValue *settings;             /* one per interface property; object lock */
};

static void orvanta_simcam_photo_source_photography_init (GstPhotographyInterface
    * iface);

G_DEFINE_TYPE_WITH_CODE (OrvantaSimCamPhotoSource, orvanta_simcam_photo_source,
    GST_TYPE_BIN, G_IMPLEMENT_INTERFACE (GST_TYPE_PHOTOGRAPHY,
        orvanta_simcam_photo_source_photography_init))

/* The interface's properties; property id i + 1 is the i-th. */
static GParamSpec **photography_properties;
static guint photography_property_count;

static guint
photography_property_index (const gchar * name)
{
  for (guint i = 0; i < photography_property_count; ++i) {
    if (g_str_equal (photography_properties[i]->name, name))
      return i;
  }
  g_assert_not_reached ();
  return 0;
}

static gboolean
get_setting (GstPhotography * photo, const gchar * name, GValue * value)
{
  OrvantaSimCamPhotoSource *self = ORVANTA_SIMCAM_PHOTO_SOURCE (photo);
  const guint index = photography_property_index (name);
  g_value_init (value, G_PARAM_SPEC_VALUE_TYPE (photography_properties[index]));
  GST_OBJECT_LOCK (self);
  g_value_copy (&self->settings[index], value);
  GST_OBJECT_UNLOCK (self);
  return TRUE;
}

/* What the camera takes, within the interface's range. */
static gboolean
set_setting (GstPhotography * photo, const gchar * name, const GValue * value)
{
  OrvantaSimCamPhotoSource *self = ORVANTA_SIMCAM_PHOTO_SOURCE (photo);
  const guint index = photography_property_index (name);
  GValue taken = G_VALUE_INIT;
  g_value_init (&taken, G_PARAM_SPEC_VALUE_TYPE (photography_properties[index]));
  g_value_copy (value, &taken);
  g_param_value_validate (photography_properties[index], &taken);
  GST_OBJECT_LOCK (self);
  g_value_copy (&taken, &self->settings[index]);
  GST_OBJECT_UNLOCK (self);
  g_value_unset (&taken);
  return TRUE;
}

static gboolean
get_float_setting (GstPhotography * photo, const gchar * name, gfloat * result)
{
  GValue value = G_VALUE_INIT;
  get_setting (photo, name, &value);
  *result = g_value_get_float (&value);
  g_value_unset (&value);
  return TRUE;
}

static gboolean
set_float_setting (GstPhotography * photo, const gchar * name, gfloat setting)
{
  GValue value = G_VALUE_INIT;
  g_value_init (&value, G_TYPE_FLOAT);
  g_value_set_float (&value, setting);
  const gboolean taken = set_setting (photo, name, &value);
  g_value_unset (&value);
  return taken;
}

static gboolean
photo_get_ev_compensation (GstPhotography * photo, gfloat * ev)
{
  return get_float_setting (photo, GST_PHOTOGRAPHY_PROP_EV_COMP, ev);
}

static gboolean
photo_set_ev_compensation (GstPhotography * photo, gfloat ev)
{
  return set_float_setting (photo, GST_PHOTOGRAPHY_PROP_EV_COMP, ev);
}

static gboolean
photo_get_zoom (GstPhotography * photo, gfloat * zoom)
{
  return get_float_setting (photo, GST_PHOTOGRAPHY_PROP_ZOOM, zoom);
}

static gboolean
photo_set_zoom (GstPhotography * photo, gfloat zoom)
{
  return set_float_setting (photo, GST_PHOTOGRAPHY_PROP_ZOOM, zoom);
}

static gboolean
photo_get_white_balance_mode (GstPhotography * photo,
    GstPhotographyWhiteBalanceMode * mode)
{
  GValue value = G_VALUE_INIT;
  get_setting (photo, GST_PHOTOGRAPHY_PROP_WB_MODE, &value);
  *mode = g_value_get_enum (&value);
  g_value_unset (&value);
  return TRUE;
}

static gboolean
photo_set_white_balance_mode (GstPhotography * photo,
    GstPhotographyWhiteBalanceMode mode)
{
  GValue value = G_VALUE_INIT;
  g_value_init (&value, GST_TYPE_PHOTOGRAPHY_WHITE_BALANCE_MODE);
  g_value_set_enum (&value, mode);
  const gboolean taken = set_setting (photo, GST_PHOTOGRAPHY_PROP_WB_MODE,
      &value);
  g_value_unset (&value);
  return taken;
}

static GstPhotographyCaps
photo_get_capabilities (GstPhotography * photo)
{
  (void) photo;
  return GST_PHOTOGRAPHY_CAPS_EV_COMP | GST_PHOTOGRAPHY_CAPS_ZOOM
      | GST_PHOTOGRAPHY_CAPS_WB_MODE;
}

static void
orvanta_simcam_photo_source_photography_init (GstPhotographyInterface * iface)
{
  iface->get_ev_compensation = photo_get_ev_compensation;
  iface->set_ev_compensation = photo_set_ev_compensation;
  iface->get_zoom = photo_get_zoom;
  iface->set_zoom = photo_set_zoom;
  iface->get_white_balance_mode = photo_get_white_balance_mode;
  iface->set_white_balance_mode = photo_set_white_balance_mode;
  iface->get_capabilities = photo_get_capabilities;
}

static void
orvanta_simcam_photo_source_get_property (GObject * object, guint id,
    GValue * value, GParamSpec * pspec)
{
  OrvantaSimCamPhotoSource *self = ORVANTA_SIMCAM_PHOTO_SOURCE (object);
  if (id == 0 || id > photography_property_count) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec);
    return;
  }
  GST_OBJECT_LOCK (self);
  g_value_copy (&self->settings[id - 1], value);
  GST_OBJECT_UNLOCK (self);
}

static void
orvanta_simcam_photo_source_set_property (GObject * object, guint id,
    const GValue * value, GParamSpec * pspec)
{
  if (id == 0 || id > photography_property_count) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec);
    return;
  }
  set_setting (GST_PHOTOGRAPHY (object), photography_properties[id - 1]->name,
      value);
}

static void
orvanta_simcam_photo_source_finalize (GObject * object)
{
  OrvantaSimCamPhotoSource *self = ORVANTA_SIMCAM_PHOTO_SOURCE (object);
  for (guint i = 0; i < photography_property_count; ++i)
    g_value_unset (&self->settings[i]);
  g_free (self->settings);
  G_OBJECT_CLASS (orvanta_simcam_photo_source_parent_class)->finalize (object);
}

static void
orvanta_simcam_photo_source_class_init (OrvantaSimCamPhotoSourceClass * klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS (klass);
  object_class->get_property = orvanta_simcam_photo_source_get_property;
  object_class->set_property = orvanta_simcam_photo_source_set_property;
  object_class->finalize = orvanta_simcam_photo_source_finalize;

  /* A class that implements an interface provides all its properties. */
  gpointer iface = g_type_default_interface_ref (GST_TYPE_PHOTOGRAPHY);
  photography_properties = g_object_interface_list_properties (iface,
      &photography_property_count);
  for (guint i = 0; i < photography_property_count; ++i)
    g_object_class_override_property (object_class, i + 1,
        photography_properties[i]->name);
  g_type_default_interface_unref (iface);
}

static void
orvanta_simcam_photo_source_init (OrvantaSimCamPhotoSource * self)
{
  self->settings = g_new0 (GValue, photography_property_count);
  for (guint i = 0; i < photography_property_count; ++i) {
    g_value_init (&self->settings[i],
        G_PARAM_SPEC_VALUE_TYPE (photography_properties[i]));
    g_param_value_set_default (photography_properties[i], &self->settings[i]);
  }
}
#endif

/* ------------------------------------------------------------------------ */
/* The device: one simulated camera. */

#define ORVANTA_TYPE_SIMCAM_DEVICE (orvanta_simcam_device_get_type ())
G_DECLARE_FINAL_TYPE (OrvantaSimCamDevice, orvanta_simcam_device, ORVANTA,
    SIMCAM_DEVICE, GstDevice)

struct _OrvantaSimCamDevice
{
  GstDevice parent;
  SimCamSpec *spec;
  gint stalled;                 /* atomic; read by the streaming threads */
  gint failed;                  /* atomic; read by the streaming threads */
  GMutex sources_lock;
  GSList *sources;              /* GWeakRef *: the videotestsrc of each element made */
};

G_DEFINE_TYPE (OrvantaSimCamDevice, orvanta_simcam_device, GST_TYPE_DEVICE)

#define SIMCAM_ERROR_POSTED "orvanta-simcam-error-posted"

/* Camera name -> capture time (guint64 *) of the first frame dropped since
 * it stalled; kept past an unplug, so a test can still ask. */
static GMutex first_dropped_lock;
static GHashTable *first_dropped;

/* The running time of the moment, as stamp_capture_time gives frames. */
static GstClockTime
running_time_now (GstPad * pad)
{
  GstClockTime now = GST_CLOCK_TIME_NONE;
  GstElement *element = gst_pad_get_parent_element (pad);
  if (element == NULL)
    return now;
  GstClock *clock = gst_element_get_clock (element);
  if (clock != NULL) {
    const GstClockTime time = gst_clock_get_time (clock);
    const GstClockTime base = gst_element_get_base_time (element);
    now = time > base ? time - base : 0;
    gst_object_unref (clock);
  }
  gst_object_unref (element);
  return now;
}

static void
note_first_dropped (const gchar * name, GstPad * pad)
{
  g_mutex_lock (&first_dropped_lock);
  if (first_dropped == NULL)
    first_dropped = g_hash_table_new_full (g_str_hash, g_str_equal, g_free,
        g_free);
  if (!g_hash_table_contains (first_dropped, name)) {
    const GstClockTime now = running_time_now (pad);
    if (GST_CLOCK_TIME_IS_VALID (now)) {
      guint64 *time = g_new (guint64, 1);
      *time = now;
      g_hash_table_insert (first_dropped, g_strdup (name), time);
    }
  }
  g_mutex_unlock (&first_dropped_lock);
}

/* A new stall, a camera streaming again or plugged anew: no frame of it
 * was dropped yet. */
static void
forget_first_dropped (const gchar * name)
{
  g_mutex_lock (&first_dropped_lock);
  if (first_dropped != NULL)
    g_hash_table_remove (first_dropped, name);
  g_mutex_unlock (&first_dropped_lock);
}

static guint64
first_dropped_of (const gchar * name)
{
  guint64 time = GST_CLOCK_TIME_NONE;
  g_mutex_lock (&first_dropped_lock);
  const guint64 *found = first_dropped ? g_hash_table_lookup (first_dropped,
      name) : NULL;
  if (found != NULL)
    time = *found;
  g_mutex_unlock (&first_dropped_lock);
  return time;
}

/* A real camera stamps each frame with the time it was captured, so a stream
 * held up downstream has fewer frames but keeps its timing; videotestsrc
 * counts frames instead, and a held-up stream would fall behind the clock.
 * The frame gets the pipeline's running time of the moment it leaves. */
static void
stamp_capture_time (GstPad * pad, GstPadProbeInfo * info)
{
  if (!(GST_PAD_PROBE_INFO_TYPE (info) & GST_PAD_PROBE_TYPE_BUFFER))
    return;
  GstElement *element = gst_pad_get_parent_element (pad);
  if (element == NULL)
    return;
  GstClock *clock = gst_element_get_clock (element);
  if (clock != NULL) {
    const GstClockTime now = gst_clock_get_time (clock);
    const GstClockTime base = gst_element_get_base_time (element);
    GstBuffer *buffer = gst_buffer_make_writable (GST_PAD_PROBE_INFO_BUFFER (info));
    GST_BUFFER_PTS (buffer) = now > base ? now - base : 0;
    GST_BUFFER_DTS (buffer) = GST_CLOCK_TIME_NONE;
    GST_PAD_PROBE_INFO_DATA (info) = buffer;
    gst_object_unref (clock);
  }
  gst_object_unref (element);
}

static GstPadProbeReturn
drop_while_stalled (GstPad * pad, GstPadProbeInfo * info, gpointer user_data)
{
  OrvantaSimCamDevice *device = user_data;
  (void) info;
  if (g_atomic_int_get (&device->failed)) {
    /* one error per source, from its streaming thread, like v4l2src */
    if (g_object_get_data (G_OBJECT (pad), SIMCAM_ERROR_POSTED) == NULL) {
      g_object_set_data (G_OBJECT (pad), SIMCAM_ERROR_POSTED,
          GINT_TO_POINTER (1));
      GstElement *element = gst_pad_get_parent_element (pad);
      if (element != NULL) {
        GST_ELEMENT_ERROR (element, RESOURCE, READ,
            ("Could not read from resource."),
            ("the simulated camera \"%s\" was pulled out",
                device->spec->name));
        gst_object_unref (element);
      }
    }
    return GST_PAD_PROBE_DROP;
  }
  if (g_atomic_int_get (&device->stalled)) {
    note_first_dropped (device->spec->name, pad);
    return GST_PAD_PROBE_DROP;
  }
  stamp_capture_time (pad, info);
  return GST_PAD_PROBE_OK;
}

static GstElement *
orvanta_simcam_device_create_element (GstDevice * base, const gchar * name)
{
  OrvantaSimCamDevice *device = ORVANTA_SIMCAM_DEVICE (base);
#ifdef ORVANTA_SIMCAM_WITH_PHOTOGRAPHY
  GstElement *bin = device->spec->photography ?
      g_object_new (ORVANTA_TYPE_SIMCAM_PHOTO_SOURCE, "name", name, NULL) :
      gst_bin_new (name);
#else
  GstElement *bin = gst_bin_new (name);
#endif
  GstElement *source = gst_element_factory_make ("videotestsrc", NULL);
  GstElement *filter = gst_element_factory_make ("capsfilter", NULL);

  if (source == NULL || filter == NULL) {
    g_warning ("orvantasimcam: videotestsrc or capsfilter is missing "
        "(gst-plugins-base and GStreamer core are needed)");
    if (source)
      gst_object_unref (source);
    if (filter)
      gst_object_unref (filter);
    gst_object_unref (bin);
    return NULL;
  }

  g_object_set (source, "is-live", TRUE, NULL);
  gst_util_set_object_arg (G_OBJECT (source), "pattern",
      device->spec->pattern);
  /* a still test card cannot be told from a frozen stream */
  if (g_str_equal (device->spec->pattern, "smpte"))
    g_object_set (source, "horizontal-speed", 4, NULL);
  g_object_set (filter, "caps", device->spec->caps, NULL);

  gst_bin_add_many (GST_BIN (bin), source, filter, NULL);
  if (!gst_element_link (source, filter)) {
    g_warning ("orvantasimcam: videotestsrc cannot produce the formats of "
        "\"%s\"", device->spec->name);
    gst_object_unref (bin);
    return NULL;
  }

  GWeakRef *source_ref = g_new0 (GWeakRef, 1);
  g_weak_ref_init (source_ref, source);
  g_mutex_lock (&device->sources_lock);
  device->sources = g_slist_prepend (device->sources, source_ref);
  g_mutex_unlock (&device->sources_lock);

  GstPad *pad = gst_element_get_static_pad (filter, "src");
  gst_pad_add_probe (pad,
      GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST,
      drop_while_stalled, gst_object_ref (device),
      (GDestroyNotify) gst_object_unref);
  gst_element_add_pad (bin, gst_ghost_pad_new ("src", pad));
  gst_object_unref (pad);
  return bin;
}

static void
free_source_ref (gpointer data)
{
  g_weak_ref_clear (data);
  g_free (data);
}

/* The source elements of this camera that still exist and run. */
static GSList *
running_sources (OrvantaSimCamDevice * device)
{
  GSList *running = NULL;

  g_mutex_lock (&device->sources_lock);
  for (GSList * item = device->sources, *next; item; item = next) {
    next = item->next;
    GstElement *source = g_weak_ref_get (item->data);
    if (source == NULL) {
      free_source_ref (item->data);
      device->sources = g_slist_delete_link (device->sources, item);
      continue;
    }
    if (GST_STATE (source) >= GST_STATE_PAUSED)
      running = g_slist_prepend (running, source);
    else
      gst_object_unref (source);
  }
  g_mutex_unlock (&device->sources_lock);
  return running;
}

static void
orvanta_simcam_device_finalize (GObject * object)
{
  OrvantaSimCamDevice *device = ORVANTA_SIMCAM_DEVICE (object);

  g_slist_free_full (device->sources, free_source_ref);
  g_mutex_clear (&device->sources_lock);
  simcam_spec_free (device->spec);
  G_OBJECT_CLASS (orvanta_simcam_device_parent_class)->finalize (object);
}

static void
orvanta_simcam_device_class_init (OrvantaSimCamDeviceClass * klass)
{
  G_OBJECT_CLASS (klass)->finalize = orvanta_simcam_device_finalize;
  GST_DEVICE_CLASS (klass)->create_element = orvanta_simcam_device_create_element;
}

static void
orvanta_simcam_device_init (OrvantaSimCamDevice * device)
{
  g_mutex_init (&device->sources_lock);
}

/* Takes ownership of spec. */
static OrvantaSimCamDevice *
orvanta_simcam_device_new (SimCamSpec * spec, guint serial)
{
  /* No "device.path": it names a device node, and Qt 6.8's GStreamer back
   * end opens the node of every device that has one and drops the device
   * when that fails. The serial tells a replugged camera from its earlier
   * self. */
  GstStructure *properties = gst_structure_new ("orvanta-simcam-device",
      "orvanta-simcam.serial", G_TYPE_UINT, serial,
      "device.api", G_TYPE_STRING, "orvanta-simcam", NULL);
  /* only on the default camera: some Qt versions move every device that has
   * the field at all to the front of the list */
  if (spec->is_default)
    gst_structure_set (properties, "is-default", G_TYPE_BOOLEAN, TRUE, NULL);

  OrvantaSimCamDevice *device = g_object_new (ORVANTA_TYPE_SIMCAM_DEVICE,
      "display-name", spec->description ? spec->description : spec->name,
      "device-class", "Video/Source",
      "caps", spec->caps, "properties", properties, NULL);
  gst_object_ref_sink (device);
  device->spec = spec;
  device->stalled = spec->stalled;
  gst_structure_free (properties);
  return device;
}

/* ------------------------------------------------------------------------ */
/* The provider. */

#define ORVANTA_TYPE_SIMCAM_PROVIDER (orvanta_simcam_provider_get_type ())
G_DECLARE_FINAL_TYPE (OrvantaSimCamProvider, orvanta_simcam_provider, ORVANTA,
    SIMCAM_PROVIDER, GstDeviceProvider)

struct _OrvantaSimCamProvider
{
  GstDeviceProvider parent;
  GMutex lock;
  GList *cameras;               /* OrvantaSimCamDevice, owned, in plug order */
  gboolean started;
  guint next_serial;
};

G_DEFINE_TYPE (OrvantaSimCamProvider, orvanta_simcam_provider,
    GST_TYPE_DEVICE_PROVIDER)

enum
{
  PROP_0,
  PROP_CAMERAS
};

static OrvantaSimCamDevice *
find_camera_locked (OrvantaSimCamProvider * self, const gchar * name)
{
  for (GList * item = self->cameras; item; item = item->next) {
    OrvantaSimCamDevice *device = item->data;
    if (g_str_equal (device->spec->name, name))
      return device;
  }
  return NULL;
}

static GList *
orvanta_simcam_provider_probe (GstDeviceProvider * provider)
{
  OrvantaSimCamProvider *self = ORVANTA_SIMCAM_PROVIDER (provider);
  GList *devices = NULL;

  g_mutex_lock (&self->lock);
  for (GList * item = self->cameras; item; item = item->next)
    devices = g_list_append (devices, gst_object_ref (item->data));
  g_mutex_unlock (&self->lock);
  return devices;
}

static gboolean
orvanta_simcam_provider_start (GstDeviceProvider * provider)
{
  OrvantaSimCamProvider *self = ORVANTA_SIMCAM_PROVIDER (provider);

  g_mutex_lock (&self->lock);
  for (GList * item = self->cameras; item; item = item->next) {
    GstObject *device = item->data;
    gst_object_set_parent (device, GST_OBJECT (provider));
    GST_OBJECT_LOCK (provider);
    /* get_devices() returns this list reversed, so keep it newest first */
    provider->devices = g_list_prepend (provider->devices, device);
    GST_OBJECT_UNLOCK (provider);
  }
  self->started = TRUE;
  g_mutex_unlock (&self->lock);
  return TRUE;
}

static void
orvanta_simcam_provider_stop (GstDeviceProvider * provider)
{
  OrvantaSimCamProvider *self = ORVANTA_SIMCAM_PROVIDER (provider);

  /* the base class unparents the devices after this returns */
  g_mutex_lock (&self->lock);
  self->started = FALSE;
  g_mutex_unlock (&self->lock);
}

static gboolean
orvanta_simcam_provider_plug (OrvantaSimCamProvider * self, const gchar * text)
{
  SimCamSpec *spec = text ? parse_camera (text, FALSE) : NULL;

  if (spec == NULL)
    return FALSE;

  g_mutex_lock (&self->lock);
  if (find_camera_locked (self, spec->name) != NULL) {
    g_mutex_unlock (&self->lock);
    GST_WARNING_OBJECT (self, "a camera named \"%s\" is already plugged",
        spec->name);
    simcam_spec_free (spec);
    return FALSE;
  }
  forget_first_dropped (spec->name);
  OrvantaSimCamDevice *device = orvanta_simcam_device_new (spec, ++self->next_serial);
  self->cameras = g_list_append (self->cameras, device);
  GST_INFO_OBJECT (self, "plugged \"%s\"", spec->name);
  if (self->started)
    gst_device_provider_device_add (GST_DEVICE_PROVIDER (self),
        GST_DEVICE (device));
  g_mutex_unlock (&self->lock);
  return TRUE;
}

static gboolean
orvanta_simcam_provider_unplug (OrvantaSimCamProvider * self, const gchar * name)
{
  if (name == NULL)
    return FALSE;

  g_mutex_lock (&self->lock);
  OrvantaSimCamDevice *device = find_camera_locked (self, name);
  if (device == NULL) {
    g_mutex_unlock (&self->lock);
    return FALSE;
  }
  self->cameras = g_list_remove (self->cameras, device);
  /* a camera pulled out of its socket delivers nothing more, even to the
   * sources that still run */
  forget_first_dropped (name);
  g_atomic_int_set (&device->stalled, 1);
  GST_INFO_OBJECT (self, "unplugged \"%s\"", name);
  if (self->started)
    gst_device_provider_device_remove (GST_DEVICE_PROVIDER (self),
        GST_DEVICE (device));
  g_mutex_unlock (&self->lock);
  gst_object_unref (device);
  return TRUE;
}

static gboolean
orvanta_simcam_provider_set_stalled (OrvantaSimCamProvider * self, const gchar * name,
    gboolean stalled)
{
  gboolean found = FALSE;

  if (name == NULL)
    return FALSE;
  g_mutex_lock (&self->lock);
  OrvantaSimCamDevice *device = find_camera_locked (self, name);
  if (device != NULL) {
    forget_first_dropped (name);
    g_atomic_int_set (&device->stalled, stalled ? 1 : 0);
    GST_INFO_OBJECT (self, "\"%s\" %s", name, stalled ? "stalled" : "streams");
    found = TRUE;
  }
  g_mutex_unlock (&self->lock);
  return found;
}

static gboolean
orvanta_simcam_provider_fail (OrvantaSimCamProvider * self, const gchar * name)
{
  gboolean found = FALSE;

  if (name == NULL)
    return FALSE;
  g_mutex_lock (&self->lock);
  OrvantaSimCamDevice *device = find_camera_locked (self, name);
  if (device != NULL) {
    g_atomic_int_set (&device->failed, 1);
    GST_INFO_OBJECT (self, "\"%s\" failed", name);
    found = TRUE;
  }
  g_mutex_unlock (&self->lock);
  return found;
}

static guint64
orvanta_simcam_provider_first_dropped (OrvantaSimCamProvider * self,
    const gchar * name)
{
  (void) self;
  return name ? first_dropped_of (name) : GST_CLOCK_TIME_NONE;
}

static gboolean
orvanta_simcam_provider_pull_out (OrvantaSimCamProvider * self, const gchar * name)
{
  OrvantaSimCamDevice *device = NULL;

  if (name == NULL)
    return FALSE;
  g_mutex_lock (&self->lock);
  device = find_camera_locked (self, name);
  if (device != NULL)
    gst_object_ref (device);
  g_mutex_unlock (&self->lock);
  if (device == NULL)
    return FALSE;

  /* nothing more from the sensor; the errors go out before the system
   * reports the device gone, in that order */
  g_atomic_int_set (&device->stalled, 1);
  GSList *sources = running_sources (device);
  for (GSList * item = sources; item; item = item->next) {
    GST_ELEMENT_ERROR (item->data, RESOURCE, READ,
        ("Could not read from resource."),
        ("the simulated camera \"%s\" was pulled out", name));
  }
  g_slist_free_full (sources, gst_object_unref);
  GST_INFO_OBJECT (self, "\"%s\" pulled out", name);
  gst_object_unref (device);
  return orvanta_simcam_provider_unplug (self, name);
}

static gchar *
describe_cameras (OrvantaSimCamProvider * self)
{
  GString *text = g_string_new (NULL);

  g_mutex_lock (&self->lock);
  for (GList * item = self->cameras; item; item = item->next) {
    OrvantaSimCamDevice *device = item->data;
    if (text->len > 0)
      g_string_append_c (text, ';');
    g_string_append (text, device->spec->name);
    if (device->spec->is_default)
      g_string_append (text, "|default");
    g_string_append_printf (text, "|%s", device->spec->formats);
    if (!g_str_equal (device->spec->pattern, SIMCAM_DEFAULT_PATTERN))
      g_string_append_printf (text, "|pattern=%s", device->spec->pattern);
    if (device->spec->description)
      g_string_append_printf (text, "|description=%s",
          device->spec->description);
    if (g_atomic_int_get (&device->stalled))
      g_string_append (text, "|stall");
    if (device->spec->photography)
      g_string_append (text, "|photography");
  }
  g_mutex_unlock (&self->lock);
  return g_string_free (text, FALSE);
}

static void
orvanta_simcam_provider_get_property (GObject * object, guint id, GValue * value,
    GParamSpec * pspec)
{
  switch (id) {
    case PROP_CAMERAS:
      g_value_take_string (value,
          describe_cameras (ORVANTA_SIMCAM_PROVIDER (object)));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID (object, id, pspec);
      break;
  }
}

static void
orvanta_simcam_provider_finalize (GObject * object)
{
  OrvantaSimCamProvider *self = ORVANTA_SIMCAM_PROVIDER (object);

  g_list_free_full (self->cameras, gst_object_unref);
  g_mutex_clear (&self->lock);
  G_OBJECT_CLASS (orvanta_simcam_provider_parent_class)->finalize (object);
}

static void
orvanta_simcam_provider_class_init (OrvantaSimCamProviderClass * klass)
{
  GObjectClass *object_class = G_OBJECT_CLASS (klass);
  GstDeviceProviderClass *provider_class = GST_DEVICE_PROVIDER_CLASS (klass);

  object_class->get_property = orvanta_simcam_provider_get_property;
  object_class->finalize = orvanta_simcam_provider_finalize;
  provider_class->probe = orvanta_simcam_provider_probe;
  provider_class->start = orvanta_simcam_provider_start;
  provider_class->stop = orvanta_simcam_provider_stop;

  g_object_class_install_property (object_class, PROP_CAMERAS,
      g_param_spec_string ("cameras", "Cameras",
          "The plugged cameras, in the ORVANTA_SIMCAM syntax", NULL,
          G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));

  /* action signals: tests emit them from another library, by name */
  g_signal_new_class_handler ("plug", G_TYPE_FROM_CLASS (klass),
      G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
      G_CALLBACK (orvanta_simcam_provider_plug), NULL, NULL, NULL,
      G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
  g_signal_new_class_handler ("unplug", G_TYPE_FROM_CLASS (klass),
      G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
      G_CALLBACK (orvanta_simcam_provider_unplug), NULL, NULL, NULL,
      G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
  g_signal_new_class_handler ("set-stalled", G_TYPE_FROM_CLASS (klass),
      G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
      G_CALLBACK (orvanta_simcam_provider_set_stalled), NULL, NULL, NULL,
      G_TYPE_BOOLEAN, 2, G_TYPE_STRING, G_TYPE_BOOLEAN);
  g_signal_new_class_handler ("fail", G_TYPE_FROM_CLASS (klass),
      G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
      G_CALLBACK (orvanta_simcam_provider_fail), NULL, NULL, NULL,
      G_TYPE_BOOLEAN, 1, G_TYPE_STRING);
  g_signal_new_class_handler ("first-dropped", G_TYPE_FROM_CLASS (klass),
      G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
      G_CALLBACK (orvanta_simcam_provider_first_dropped), NULL, NULL, NULL,
      G_TYPE_UINT64, 1, G_TYPE_STRING);
  g_signal_new_class_handler ("pull-out", G_TYPE_FROM_CLASS (klass),
      G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION,
      G_CALLBACK (orvanta_simcam_provider_pull_out), NULL, NULL, NULL,
      G_TYPE_BOOLEAN, 1, G_TYPE_STRING);

  gst_device_provider_class_set_static_metadata (provider_class,
      "Orvanta simulated cameras", "Video/Source",
      "Test cameras configured by ORVANTA_SIMCAM, plugged and unplugged "
      "at run time", "Orvanta developers");
}

static void
orvanta_simcam_provider_init (OrvantaSimCamProvider * self)
{
  g_mutex_init (&self->lock);

  const gchar *configured = g_getenv (SIMCAM_ENVIRONMENT);
  gchar **entries = g_strsplit (configured ? configured :
      SIMCAM_DEFAULT_NAME "|default", ";", -1);
  for (gchar ** entry = entries; *entry; ++entry) {
    if (*g_strstrip (*entry) == '\0')
      continue;
    SimCamSpec *spec = parse_camera (*entry, TRUE);
    if (spec == NULL)
      continue;
    if (find_camera_locked (self, spec->name) != NULL) {
      g_warning ("orvantasimcam: camera \"%s\" is configured twice",
          spec->name);
      simcam_spec_free (spec);
      continue;
    }
    self->cameras = g_list_append (self->cameras,
        orvanta_simcam_device_new (spec, ++self->next_serial));
  }
  g_strfreev (entries);
}

static gboolean
plugin_init (GstPlugin * plugin)
{
  GST_DEBUG_CATEGORY_INIT (simcam_debug, "orvantasimcam", 0,
      "Orvanta simulated cameras");
  return gst_device_provider_register (plugin, SIMCAM_PROVIDER_NAME,
      GST_RANK_PRIMARY, ORVANTA_TYPE_SIMCAM_PROVIDER);
}

#define PACKAGE "orvanta"

/* the macro leaves the descriptor's reserved padding to zero-initialisation */
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, orvantasimcam,
    "Simulated cameras for tests and demos", plugin_init, "1.0",
    "Proprietary", "Orvanta", "Orvanta test support")
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
