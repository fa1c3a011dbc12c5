#pragma once

#include <QString>

// What the connection badge says about the camera session.
enum class ConnectionState {
    Connecting,          // the window was just built
    DeviceChanged,       // a video input appeared or vanished
    Starting,            // a session is being opened
    WaitingForPicture,   // the camera runs, no frame yet
    Stopped,             // the camera is inactive
    WaitingForReconnect, // the camera is gone, waiting for it to come back
    Retrying,            // the stream is being restarted
    PreviewReady,        // the first valid frame of a session arrived
    Disconnected,        // no camera was found
    CameraError,         // the camera reported an error
    NoVideo,             // no picture after the retries
};

// The badge's text and the value of its "state" property, which selects its
// colours in the style sheet: "waiting", "ready" or "error".
struct ConnectionBadgeLook {
    QString text;
    QString style;
};

// The translated text and style of the badge for `state`.
ConnectionBadgeLook connectionBadgeLook(ConnectionState state);
