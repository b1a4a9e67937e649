#include "Recorder.h"

#include "SndfileLibrary.h"
#include "device/PulseLibrary.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

namespace pavona::record {

namespace {

// Both are called only once their module has loaded: a connection is tried, a file opened, only
// then.
const PulseTable& pulseApi()
{
    return *pulseLibrary(nullptr);
}

const SndfileTable& sndfileApi()
{
    return *sndfileLibrary(nullptr);
}

constexpr int kMaxChannels = 8;  // FLAC's limit
// Blocks of 20 ms: often enough for a meter at 25 updates a second, rare enough to cost nothing.
constexpr pa_usec_t kFragmentUsec = 20000;

// One connection to the sound server on a libpulse thread of its own. Everything but connect()
// and close() runs with the loop's lock held.
class PulseLoop {
public:
    PulseLoop() = default;
    ~PulseLoop() { close(); }
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    bool connect(const QString& server, int timeoutMs)
    {
        // Without libpulse there is no server to reach.
        if (pulseLibrary(nullptr) == nullptr) return false;
        loop_ = pulseApi().pa_threaded_mainloop_new();
        if (loop_ == nullptr) return false;
        pulseApi().pa_threaded_mainloop_set_name(loop_, "pavona-record");
        context_ = pulseApi().pa_context_new(pulseApi().pa_threaded_mainloop_get_api(loop_), "Pavona recorder");
        if (context_ == nullptr) return false;
        pulseApi().pa_context_set_state_callback(context_, &PulseLoop::wake, this);
        const QByteArray name = server.toUtf8();
        // Never starts a server of its own: recording from one that nobody else uses makes no sense.
        if (pulseApi().pa_context_connect(context_, server.isEmpty() ? nullptr : name.constData(), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return false;
        if (pulseApi().pa_threaded_mainloop_start(loop_) < 0) return false;
        started_ = true;
        lock();
        const bool ready = waitFor(
                               [this] {
                                   const pa_context_state_t s = pulseApi().pa_context_get_state(context_);
                                   return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
                               },
                               timeoutMs) &&
                           pulseApi().pa_context_get_state(context_) == PA_CONTEXT_READY;
        unlock();
        return ready;
    }

    void close()
    {
        // The thread goes first, so that no callback runs while the rest is taken apart.
        if (loop_ != nullptr && started_) pulseApi().pa_threaded_mainloop_stop(loop_);
        started_ = false;
        if (stream_ != nullptr) {
            pulseApi().pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pulseApi().pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pulseApi().pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (context_ != nullptr) {
            pulseApi().pa_context_set_state_callback(context_, nullptr, nullptr);
            pulseApi().pa_context_disconnect(context_);
            pulseApi().pa_context_unref(context_);
            context_ = nullptr;
        }
        if (loop_ != nullptr) pulseApi().pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    void lock() { pulseApi().pa_threaded_mainloop_lock(loop_); }
    void unlock() { pulseApi().pa_threaded_mainloop_unlock(loop_); }

    // Waits, with the lock held, until done() or the time is up; true when done().
    template <typename Done>
    bool waitFor(Done done, int timeoutMs)
    {
        if (done()) return true;
        Alarm alarm{loop_, false};
        timeval when{};
        pulseApi().pa_gettimeofday(&when);
        pulseApi().pa_timeval_add(&when, static_cast<pa_usec_t>(timeoutMs) * 1000U);
        pa_mainloop_api* api = pulseApi().pa_threaded_mainloop_get_api(loop_);
        pa_time_event* event = api->time_new(api, &when, &PulseLoop::ring, &alarm);
        while (!done() && !alarm.rung) pulseApi().pa_threaded_mainloop_wait(loop_);
        api->time_free(event);
        return done();
    }

    // Runs an operation to its end or the time-out; cancelled when it did not end, so that its
    // callback cannot run after the caller's data is gone.
    template <typename Done>
    bool finish(pa_operation* operation, Done done, int timeoutMs)
    {
        if (operation == nullptr) return false;
        const bool ok = waitFor([&] { return done() || !contextGood(); }, timeoutMs) && done();
        if (!ok) pulseApi().pa_operation_cancel(operation);
        pulseApi().pa_operation_unref(operation);
        return ok;
    }

    [[nodiscard]] bool contextGood() const { return PA_CONTEXT_IS_GOOD(pulseApi().pa_context_get_state(context_)); }

    SourceList querySources(int timeoutMs)
    {
        struct Query {
            PulseLoop* self;
            SourceList list;
            bool sourcesDone = false;
            bool serverDone = false;
        } query{this, {}, false, false};
        query.list.reached = true;
        const bool sources = finish(pulseApi().pa_context_get_source_info_list(
                                        context_,
                                        [](pa_context*, const pa_source_info* info, int eol, void* data) {
                                            auto* q = static_cast<Query*>(data);
                                            if (eol != 0) {
                                                q->sourcesDone = true;
                                                pulseApi().pa_threaded_mainloop_signal(q->self->loop_, 0);
                                                return;
                                            }
                                            q->list.sources.append(
                                                {QString::fromUtf8(info->name),
                                                 QString::fromUtf8(info->description != nullptr ? info->description : ""),
                                                 info->monitor_of_sink != PA_INVALID_INDEX, info->sample_spec.channels});
                                        },
                                        &query),
                                    [&] { return query.sourcesDone; }, timeoutMs);
        const bool server = finish(pulseApi().pa_context_get_server_info(
                                       context_,
                                       [](pa_context*, const pa_server_info* info, void* data) {
                                           auto* q = static_cast<Query*>(data);
                                           if (info != nullptr && info->default_source_name != nullptr)
                                               q->list.defaultSource = QString::fromUtf8(info->default_source_name);
                                           q->serverDone = true;
                                           pulseApi().pa_threaded_mainloop_signal(q->self->loop_, 0);
                                       },
                                       &query),
                                   [&] { return query.serverDone; }, timeoutMs);
        if (!sources || !server) return {};
        return query.list;
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;

private:
    struct Alarm {
        pa_threaded_mainloop* loop;
        bool rung;
    };
    static void wake(pa_context*, void* data) { pulseApi().pa_threaded_mainloop_signal(static_cast<PulseLoop*>(data)->loop_, 0); }
    static void ring(pa_mainloop_api*, pa_time_event*, const timeval*, void* data)
    {
        auto* alarm = static_cast<Alarm*>(data);
        alarm->rung = true;
        pulseApi().pa_threaded_mainloop_signal(alarm->loop, 0);
    }

    bool started_ = false;
};

}  // namespace

SourceList listSources(const QString& server, int timeoutMs)
{
    PulseLoop pulse;
    if (!pulse.connect(server, timeoutMs)) return {};
    pulse.lock();
    SourceList list = pulse.querySources(timeoutMs);
    pulse.unlock();
    return list;
}

QString deviceSource(const SourceList& list)
{
    for (const SourceEntry& s : list.sources) {
        if (!s.monitor && s.description.contains(QString::fromUtf8("QOZ R71"))) return s.name;
    }
    return list.defaultSource;
}

// Less room than this and a recording does not begin: it would end at once in a failed write.
constexpr qint64 kMinFreeBytes = 256 * 1024;

bool roomFor(const QString& folder)
{
    struct statvfs fs{};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0) return true;  // the write will tell
    return static_cast<qint64>(fs.f_bavail) * static_cast<qint64>(fs.f_frsize) >= kMinFreeBytes;
}

void putLe32(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// libsndfile closes a WAV file with the length of what it was handed, the failed write included;
// after the cut the RIFF and data chunk sizes are brought to what the file holds.
void fixWavLengths(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st{};
    unsigned char head[4096];
    const ssize_t got = ::fstat(fd, &st) == 0 ? ::pread(fd, head, sizeof head, 0) : -1;
    const std::string_view view(reinterpret_cast<const char*>(head), got > 0 ? static_cast<std::size_t>(got) : 0);
    const std::size_t data = view.find("data");
    if (view.substr(0, 4) == "RIFF" && data != std::string_view::npos && data + 8 <= view.size() &&
        static_cast<std::uint64_t>(st.st_size) <= 0xFFFFFFFFU) {
        const auto size = static_cast<std::uint32_t>(st.st_size);
        putLe32(head + 4, size - 8);
        putLe32(head + data + 4, size - static_cast<std::uint32_t>(data + 8));
        (void)!::pwrite(fd, head, data + 8, 0);
    }
    ::close(fd);
}

struct Recorder::Session {
    PulseLoop pulse;
    SNDFILE* file = nullptr;
    int fd = -1;            // the file's, owned by libsndfile
    QString path;
    off_t wholeBytes = 0;   // the file's length after the last write that went through
    std::int64_t written = 0;  // frames handed over in writes that went through
    FileFormat format = FileFormat::Flac;
    int channels = 0;
    std::int64_t sinceHeader = 0;
    bool stopping = false;  // our own disconnect: the stream's end is no loss
    bool heard = false;     // a sample has come
    std::vector<float> silence;
};

Recorder::Recorder() = default;

Recorder::~Recorder()
{
    stop();
    // A start under way ends within its time limit and then finds itself called off.
    if (starter_.joinable()) starter_.join();
    endSession();
}

bool Recorder::isRecording() const
{
    const std::lock_guard<std::mutex> guard(mutex_);
    return status_.recording;
}

bool Recorder::isStarting() const
{
    const std::lock_guard<std::mutex> guard(mutex_);
    return status_.starting;
}

RecorderStatus Recorder::status() const
{
    const std::lock_guard<std::mutex> guard(mutex_);
    return status_;
}

Levels Recorder::takeLevels()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    Levels levels;
    levels.peak = levelPeak_;
    levels.rms = levelCount_ > 0 ? static_cast<float>(std::sqrt(levelSquares_ / static_cast<double>(levelCount_))) : 0.0F;
    levelPeak_ = 0.0F;
    levelSquares_ = 0.0;
    levelCount_ = 0;
    return levels;
}

void Recorder::bump(RecorderError error)
{
    const std::lock_guard<std::mutex> guard(mutex_);
    status_.starting = false;
    status_.recording = false;
    status_.peak = 0.0F;
    status_.error = error;
    ++status_.generation;
}

void Recorder::closeFile()
{
    if (session_ && session_->file != nullptr) {
        sndfileApi().sf_close(session_->file);  // writes the final header
        session_->file = nullptr;
    }
}

void Recorder::endSession()
{
    if (!session_) return;
    // The loop's thread goes first. Its callbacks reach the session through session_, and
    // reset() empties that before the session's destructor would stop the thread: a stream state
    // change in between (the disconnect after a failed write, say) found no session.
    session_->pulse.close();
    session_.reset();
}

void Recorder::fail(RecorderError error)
{
    if (!session_) return;
    session_->stopping = true;
    closeFile();
    if (session_->pulse.stream_ != nullptr) pulseApi().pa_stream_disconnect(session_->pulse.stream_);
    bump(error);
}

void Recorder::onSamples(const float* samples, std::size_t frames)
{
    Session& s = *session_;
    if (s.file == nullptr || frames == 0) return;
    const std::size_t count = frames * static_cast<std::size_t>(s.channels);
    if (samples == nullptr) {
        // A hole before the first sample is the time the source took to begin, not recorded
        // time; a later hole is silence that keeps the recording as long as the time it took.
        if (!s.heard) return;
        s.silence.assign(count, 0.0F);
        samples = s.silence.data();
    } else {
        s.heard = true;
    }
    if (sndfileApi().sf_writef_float(s.file, samples, static_cast<sf_count_t>(frames)) != static_cast<sf_count_t>(frames)) {
        // Typically a full disk. libsndfile writes FLAC frame by frame and WAV sample by sample
        // with plain write(2) calls, so the length after the last good write ends on a whole
        // frame; what a failed write left behind is a damaged frame that decoders stumble over.
        if (::ftruncate(s.fd, s.wholeBytes) != 0) { /* the file keeps its damaged tail */ }
        const bool nothing = s.written == 0;
        fail(RecorderError::WriteFailed);
        if (nothing)
            QFile::remove(s.path);  // no audio reached it
        else if (s.format == FileFormat::Wav)
            fixWavLengths(s.path);
        return;
    }
    s.written += static_cast<std::int64_t>(frames);
    struct stat st{};
    if (::fstat(s.fd, &st) == 0) s.wholeBytes = st.st_size;
    s.sinceHeader += static_cast<std::int64_t>(frames);
    if (s.format == FileFormat::Wav && s.sinceHeader >= kSampleRate) {
        sndfileApi().sf_command(s.file, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        s.sinceHeader = 0;
    }
    float peak = 0.0F;
    double squares = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        const float v = std::fabs(samples[i]);
        peak = std::max(peak, v);
        squares += static_cast<double>(v) * static_cast<double>(v);
    }
    peak = std::min(peak, 1.0F);
    const std::lock_guard<std::mutex> guard(mutex_);
    status_.frames += static_cast<std::int64_t>(frames);
    status_.peak = peak;
    levelPeak_ = std::max(levelPeak_, peak);
    levelSquares_ += squares;
    levelCount_ += static_cast<std::int64_t>(count);
}

void Recorder::onStreamGone()
{
    if (session_ && !session_->stopping && session_->file != nullptr) fail(RecorderError::SourceLost);
}

RecorderError Recorder::start(const RecordingRequest& request)
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (status_.recording || status_.starting) return RecorderError::None;
    }
    if (starter_.joinable()) starter_.join();  // the last start, long over
    endSession();
    // What needs no server is told at once.
    const RecorderError local = !QDir().mkpath(request.folder) ? RecorderError::CannotCreateFile
                                : !roomFor(request.folder)     ? RecorderError::NoSpace
                                                               : RecorderError::None;
    if (local != RecorderError::None) {
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            status_.file.clear();
        }
        bump(local);
        return local;
    }
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        cancelled_ = false;
        status_ = RecorderStatus{};
        status_.starting = true;
        status_.generation = status_.generation + 1;
    }
    // The server may take its time or never answer: the caller (the window's thread) does not
    // wait for it.
    starter_ = std::thread([this, request] {
        (void)startNow(request);
        settleStart();
    });
    return RecorderError::None;
}

// On the starting thread, after startNow(): a stop() that came meanwhile ends the recording now.
void Recorder::settleStart()
{
    bool cancelled = false;
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        cancelled = cancelled_ && status_.starting;
        if (!cancelled) status_.starting = false;
        if (!cancelled && status_.recording) ++status_.generation;
    }
    if (!cancelled) return;
    const bool wasOpen = session_ && session_->file != nullptr;
    if (session_) {
        session_->pulse.lock();
        session_->stopping = true;
        closeFile();
        session_->pulse.unlock();
        endSession();
    }
    if (wasOpen) bump(RecorderError::None);
}

RecorderError Recorder::startNow(const RecordingRequest& request)
{
    session_ = std::make_unique<Session>();
    const QDeadlineTimer deadline(request.timeoutMs);
    const auto left = [&deadline] { return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)); };
    Session& s = *session_;
    const auto giveUp = [this](RecorderError error) {
        endSession();
        {
            const std::lock_guard<std::mutex> guard(mutex_);
            status_.file.clear();
        }
        bump(error);
        return error;
    };
    if (!s.pulse.connect(request.server, left())) return giveUp(RecorderError::NoServer);

    s.pulse.lock();
    const SourceList list = s.pulse.querySources(left());
    const QString name = request.source.isEmpty() ? deviceSource(list) : request.source;
    const auto entry = std::find_if(list.sources.cbegin(), list.sources.cend(),
                                    [&](const SourceEntry& e) { return e.name == name; });
    if (!list.reached || name.isEmpty() || entry == list.sources.cend()) {
        s.pulse.unlock();
        return giveUp(list.reached ? RecorderError::NoSource : RecorderError::NoServer);
    }
    s.channels = std::clamp(entry->channels, 1, kMaxChannels);
    s.format = request.format;

    const QString path = newRecordingPath(request.folder, request.start, request.format);
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = s.channels;
    info.format = (request.format == FileFormat::Wav ? SF_FORMAT_WAV : SF_FORMAT_FLAC) |
                  (request.bits == BitDepth::Pcm24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
    if (!QDir().mkpath(request.folder)) {
        s.pulse.unlock();
        return giveUp(RecorderError::CannotCreateFile);
    }
    if (!roomFor(request.folder)) {
        s.pulse.unlock();
        return giveUp(RecorderError::NoSpace);
    }
    // A new file only: never through a link, never over a name that came up meanwhile.
    s.fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (s.fd >= 0) {
        s.path = path;
        s.file = sndfileLibrary(nullptr) != nullptr ? sndfileApi().sf_open_fd(s.fd, SFM_WRITE, &info, SF_TRUE) : nullptr;
        if (s.file == nullptr) {
            ::close(s.fd);
            QFile::remove(path);
        }
    }
    if (s.file == nullptr) {
        s.pulse.unlock();
        return giveUp(RecorderError::CannotCreateFile);
    }
    struct stat opened{};
    if (::fstat(s.fd, &opened) == 0) s.wholeBytes = opened.st_size;
    sndfileApi().sf_command(s.file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        status_ = RecorderStatus{true, true, path, name, s.channels, 0, 0.0F, RecorderError::None, status_.generation};
    }

    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kSampleRate, static_cast<std::uint8_t>(s.channels)};
    pa_channel_map map{};
    pulseApi().pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* stream = pulseApi().pa_stream_new(s.pulse.context_, "Recording", &spec, &map);
    s.pulse.stream_ = stream;
    bool connected = false;
    if (stream != nullptr) {
        pulseApi().pa_stream_set_read_callback(
            stream,
            [](pa_stream* st, std::size_t, void* data) {
                auto* self = static_cast<Recorder*>(data);
                const void* bytes = nullptr;
                std::size_t size = 0;
                while (pulseApi().pa_stream_readable_size(st) > 0) {
                    if (pulseApi().pa_stream_peek(st, &bytes, &size) < 0 || size == 0) return;
                    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(self->session_->channels);
                    self->onSamples(static_cast<const float*>(bytes), size / frameBytes);
                    pulseApi().pa_stream_drop(st);
                    if (self->session_->file == nullptr) return;
                }
            },
            this);
        pulseApi().pa_stream_set_state_callback(
            stream,
            [](pa_stream* st, void* data) {
                auto* self = static_cast<Recorder*>(data);
                if (!PA_STREAM_IS_GOOD(pulseApi().pa_stream_get_state(st))) self->onStreamGone();
                pulseApi().pa_threaded_mainloop_signal(self->session_->pulse.loop_, 0);
            },
            this);
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(pulseApi().pa_usec_to_bytes(kFragmentUsec, &spec));
        // DONT_MOVE: when the source goes, the recording ends with it instead of going on
        // silently from another microphone.
        const QByteArray sourceName = name.toUtf8();
        if (pulseApi().pa_stream_connect_record(stream, sourceName.constData(), &attr,
                                     static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY)) == 0) {
            connected = s.pulse.waitFor(
                            [stream] {
                                const pa_stream_state_t st = pulseApi().pa_stream_get_state(stream);
                                return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
                            },
                            left()) &&
                        pulseApi().pa_stream_get_state(stream) == PA_STREAM_READY;
        }
    }
    if (!connected) {
        s.stopping = true;
        closeFile();
        s.pulse.unlock();
        QFile::remove(path);  // nothing was recorded into it
        return giveUp(RecorderError::NoSource);
    }
    s.pulse.unlock();
    return RecorderError::None;
}

void Recorder::stop()
{
    {
        const std::lock_guard<std::mutex> guard(mutex_);
        if (status_.starting) {
            cancelled_ = true;  // the starting thread ends it
            return;
        }
    }
    if (!session_) return;
    session_->pulse.lock();
    session_->stopping = true;
    const bool wasOpen = session_->file != nullptr;
    closeFile();
    session_->pulse.unlock();
    endSession();
    if (wasOpen) bump(RecorderError::None);
}

}  // namespace pavona::record
