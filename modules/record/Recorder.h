#pragma once

#include "RecordingFiles.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

// The recorder's engine: a libpulse record stream whose samples go straight into a libsndfile
// file. libpulse because the panel already speaks to the sound server through it (PipeWire's
// pulse server included) and a threaded-mainloop record stream is all a recorder needs; Qt
// Multimedia would bring a large dependency for the same stream.
namespace pavona::record {

constexpr int kSampleRate = 48000;

struct SourceEntry {
    QString name;
    QString description;
    bool monitor = false;
    int channels = 0;
};

struct SourceList {
    bool reached = false;  // the server answered
    QList<SourceEntry> sources;
    QString defaultSource;
};

// The server's sources, in its order. server: a libpulse server string, empty for the usual one.
// Never starts a server; gives up after timeoutMs.
[[nodiscard]] SourceList listSources(const QString& server, int timeoutMs);

// The device's recording source: the first source, monitors left out, whose description contains
// "QOZ R71"; else the default source; empty when there is neither.
[[nodiscard]] QString deviceSource(const SourceList& list);

enum class BitDepth { Pcm16 = 16, Pcm24 = 24 };

enum class RecorderError {
    None,
    NoServer,          // the sound server cannot be reached
    NoSource,          // no such source, or none at all
    CannotCreateFile,  // the folder or the file cannot be made
    NoSpace,           // the disk has no room for a recording (checked before one begins)
    SourceLost,        // the source or the server went away while recording
    WriteFailed,       // a write failed, e.g. a full disk
};

struct RecordingRequest {
    QString server;  // empty: the usual server
    QString source;  // empty: deviceSource()
    QString folder;
    FileFormat format = FileFormat::Flac;
    BitDepth bits = BitDepth::Pcm16;
    QDateTime start;  // names the file
    int timeoutMs = 2000;  // for the whole start: server, source list and stream
};

struct RecorderStatus {
    bool starting = false;  // start() is reaching the server; recording or error follow
    bool recording = false;
    QString file;    // the current or the last recording
    QString source;  // its source
    int channels = 0;
    std::int64_t frames = 0;  // written so far
    float peak = 0.0F;        // of the latest block, 0 to 1
    RecorderError error = RecorderError::None;  // why the last recording ended or did not begin
    // Goes up whenever recording, file or error change, so a reader can tell what is new.
    std::uint64_t generation = 0;
};

struct Levels {
    float peak = 0.0F;  // 0 to 1, over the samples since the last takeLevels()
    float rms = 0.0F;
};

// Thread-safe. Samples are written on libpulse's thread as they arrive; nothing of a recording
// is kept in memory. A WAV header is brought up to date every second and a FLAC file is written
// frame by frame, so a killed process leaves a readable file short of at most about a second.
class Recorder {
public:
    Recorder();
    ~Recorder();  // stop()
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Begins a recording without waiting for the sound server: returns at once, with the status
    // `starting` until the recording runs or the error is known (within request.timeoutMs). An
    // error found without the server (the folder, the disk) is returned at once. Does nothing
    // but return None while one starts or runs.
    RecorderError start(const RecordingRequest& request);
    // Ends the recording and finalises its file; a start still under way is called off. Does
    // nothing when none runs.
    void stop();

    [[nodiscard]] bool isRecording() const;
    [[nodiscard]] bool isStarting() const;
    [[nodiscard]] RecorderStatus status() const;
    [[nodiscard]] Levels takeLevels();

    // Called on libpulse's thread for each block; internal.
    void onSamples(const float* samples, std::size_t frames);
    void onStreamGone();

private:
    struct Session;
    RecorderError startNow(const RecordingRequest& request);
    void settleStart();
    void fail(RecorderError error);
    void closeFile();
    // Never with the loop's lock held, nor on its thread.
    void endSession();
    void bump(RecorderError error);

    // Touched by the starting thread while status_.starting, else by the caller's thread only.
    std::unique_ptr<Session> session_;
    std::thread starter_;
    bool cancelled_ = false;  // under mutex_: stop() during the start
    mutable std::mutex mutex_;  // status_ and the level sums
    RecorderStatus status_;
    float levelPeak_ = 0.0F;
    double levelSquares_ = 0.0;
    std::int64_t levelCount_ = 0;
};

}  // namespace pavona::record
