#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Registers with GStreamer the H.264 encoder that Qt's GStreamer back end's
 * recorder then picks over x264enc: 4:2:0 whatever the camera delivers,
 * frames dropped rather than the camera held up when it falls behind.
 * Nonzero once registered; zero when GStreamer has not been started (another
 * multimedia back end is in use) or a part it needs (x264enc) is missing.
 * Call from one thread only. */
int orvanta_register_gstreamer_h264_encoder(void);

/* Makes every recording that still runs through that encoder report an error.
 * Qt's GStreamer back end finishes a stopping recording only when the end of
 * its stream reaches the file, and waits for that without a time limit when
 * the recorder is destroyed; an error finishes it at once. Returns how many
 * encoders it reached; one whose last reference is going is not among them. */
int orvanta_abort_gstreamer_recordings(void);

#ifdef __cplusplus
}
#endif
