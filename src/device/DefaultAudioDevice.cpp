#include "device/DefaultAudioDevice.h"

#include "device/AudioEndpointChoice.h"
#include "device/DeviceLog.h"
#include "device/PostToThread.h"

#include <QPointer>
#include <QTimer>

#include "device/PulseLibrary.h"

#include <QFile>

#include <utility>

namespace pavona {

QString outcomeName(DefaultAudioOutcome outcome)
{
    switch (outcome) {
    case DefaultAudioOutcome::Set: return QStringLiteral("set");
    case DefaultAudioOutcome::NoMatch: return QStringLiteral("no-match");
    case DefaultAudioOutcome::NoServer: return QStringLiteral("no-server");
    case DefaultAudioOutcome::Refused: return QStringLiteral("refused");
    case DefaultAudioOutcome::TimedOut: return QStringLiteral("timed-out");
    }
    return QStringLiteral("unknown");
}

// One request: a libpulse main loop on its own thread, a connection and the steps list sinks,
// set the default sink, list sources, set the default source. Everything after the loop starts
// runs on the loop's thread, under the loop's lock (libpulse holds it around callbacks); the
// object's thread touches the fields only under that lock or after the loop has stopped.
struct DefaultAudioDevice::Job {
    using Post = std::function<void(const DefaultAudioResult&)>;

    Job(QString nameFragment, Post postResult) : fragment(std::move(nameFragment)), post(std::move(postResult)) {}

    ~Job()
    {
        // Stopping joins the loop's thread, which wakes at once: at most a poll turn.
        if (loop != nullptr) pa_->pa_threaded_mainloop_stop(loop);
        if (context != nullptr) {
            // Disconnecting reports the end synchronously; nobody listens any more.
            pa_->pa_context_set_state_callback(context, nullptr, nullptr);
            pa_->pa_context_disconnect(context);
            pa_->pa_context_unref(context);
        }
        if (loop != nullptr) pa_->pa_threaded_mainloop_free(loop);
    }

    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Sets up the connection and starts the loop; false when it ended before it began (the
    // result is posted all the same).
    bool start(const QString& server, const QString& pulseModule)
    {
        std::string why;
        pa_ = pulseModule.isEmpty()
                  ? pulseLibrary(&why)
                  : loadModuleTable<PulseTable>(QFile::encodeName(pulseModule).toStdString(), kPulseEntry, &why);
        if (pa_ == nullptr) {
            end(DefaultAudioOutcome::NoServer, QStringLiteral("libpulse cannot be loaded: %1").arg(QString::fromStdString(why)));
            return false;
        }
        loop = pa_->pa_threaded_mainloop_new();
        if (loop == nullptr) {
            end(DefaultAudioOutcome::NoServer, QStringLiteral("no libpulse main loop"));
            return false;
        }
        pa_->pa_threaded_mainloop_set_name(loop, "pavona-audio");
        context = pa_->pa_context_new(pa_->pa_threaded_mainloop_get_api(loop), "Pavona");
        if (context == nullptr) {
            end(DefaultAudioOutcome::NoServer, QStringLiteral("no libpulse context"));
            return false;
        }
        pa_->pa_context_set_state_callback(context, &Job::onContextState, this);
        // No autospawn: starting a sound server is the desktop's business, not the panel's.
        const QByteArray serverName = server.toUtf8();
        if (pa_->pa_context_connect(context, server.isEmpty() ? nullptr : serverName.constData(), PA_CONTEXT_NOAUTOSPAWN,
                               nullptr) < 0) {
            end(DefaultAudioOutcome::NoServer, errorText());
            return false;
        }
        if (pa_->pa_threaded_mainloop_start(loop) < 0) {
            end(DefaultAudioOutcome::NoServer, QStringLiteral("the libpulse thread did not start"));
            return false;
        }
        return true;
    }

    // Object's thread: what was set so far, and stop here. Gives the final result when the
    // request ended while the time-out was on its way.
    DefaultAudioResult abandon()
    {
        if (loop != nullptr) pa_->pa_threaded_mainloop_lock(loop);
        if (!done) {
            done = true;
            ended = DefaultAudioResult{DefaultAudioOutcome::TimedOut, progress.sink, progress.source};
            detail = QStringLiteral("no answer in time");
        }
        DefaultAudioResult result = ended;
        if (loop != nullptr) pa_->pa_threaded_mainloop_unlock(loop);
        return result;
    }

    QString takeDetail() const
    {
        if (loop != nullptr) pa_->pa_threaded_mainloop_lock(loop);
        QString d = detail;
        if (loop != nullptr) pa_->pa_threaded_mainloop_unlock(loop);
        return d;
    }

    const PulseTable* pa_ = nullptr;  // set by start(); nothing of libpulse exists before
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;

private:
    QString errorText() const
    {
        return QString::fromUtf8(pa_->pa_strerror(pa_->pa_context_errno(context)));
    }

    void end(DefaultAudioOutcome outcome, const QString& why)
    {
        if (done) return;
        done = true;
        detail = why;
        ended = DefaultAudioResult{outcome, progress.sink, progress.source};
        post(ended);
        // The loop's thread ends by itself now, so joining it later costs the object's thread
        // nothing but a look.
        if (loop != nullptr && pa_->pa_threaded_mainloop_in_thread(loop) != 0) {
            pa_mainloop_api* api = pa_->pa_threaded_mainloop_get_api(loop);
            api->quit(api, 0);
        }
    }

    void complete()
    {
        if (refused)
            end(DefaultAudioOutcome::Refused, refusal);
        else if (!progress.sink.isEmpty() || !progress.source.isEmpty())
            end(DefaultAudioOutcome::Set, QString());
        else
            end(DefaultAudioOutcome::NoMatch, QString());
    }

    void refuse(const char* step)
    {
        refused = true;
        if (refusal.isEmpty()) refusal = QStringLiteral("%1: %2").arg(QLatin1String(step), errorText());
    }

    // A null operation means the request was not even sent; the step is over.
    bool sent(pa_operation* op) const
    {
        if (op == nullptr) return false;
        pa_->pa_operation_unref(op);
        return true;
    }

    static void onContextState(pa_context* c, void* userdata)
    {
        auto* job = static_cast<Job*>(userdata);
        switch (job->pa_->pa_context_get_state(c)) {
        case PA_CONTEXT_READY: job->listSinks(); break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: job->end(DefaultAudioOutcome::NoServer, job->errorText()); break;
        default: break;
        }
    }

    void listSinks()
    {
        if (done) return;
        listed.clear();
        if (!sent(pa_->pa_context_get_sink_info_list(context, &Job::onSinkInfo, this))) {
            refuse("listing sinks");
            listSources();
        }
    }

    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        auto* job = static_cast<Job*>(userdata);
        if (job->done) return;
        if (eol < 0) {
            job->refuse("listing sinks");
            job->listSources();
        } else if (eol == 0 && info != nullptr) {
            job->listed.push_back({QString::fromUtf8(info->name), QString::fromUtf8(info->description), false});
        } else if (eol > 0) {
            job->pending = firstMatchingEndpoint(job->listed, job->fragment).value_or(QString());
            if (job->pending.isEmpty()) {
                job->listSources();
            } else if (!job->sent(job->pa_->pa_context_set_default_sink(job->context, job->pending.toUtf8().constData(),
                                                         &Job::onSinkSet, job))) {
                job->refuse("setting the default sink");
                job->listSources();
            }
        }
    }

    static void onSinkSet(pa_context*, int success, void* userdata)
    {
        auto* job = static_cast<Job*>(userdata);
        if (job->done) return;
        if (success != 0)
            job->progress.sink = job->pending;
        else
            job->refuse("setting the default sink");
        job->listSources();
    }

    void listSources()
    {
        if (done) return;
        listed.clear();
        if (!sent(pa_->pa_context_get_source_info_list(context, &Job::onSourceInfo, this))) {
            refuse("listing sources");
            complete();
        }
    }

    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* job = static_cast<Job*>(userdata);
        if (job->done) return;
        if (eol < 0) {
            job->refuse("listing sources");
            job->complete();
        } else if (eol == 0 && info != nullptr) {
            const bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            job->listed.push_back({QString::fromUtf8(info->name), QString::fromUtf8(info->description), monitor});
        } else if (eol > 0) {
            job->pending = firstMatchingEndpoint(job->listed, job->fragment).value_or(QString());
            if (job->pending.isEmpty()) {
                job->complete();
            } else if (!job->sent(job->pa_->pa_context_set_default_source(job->context, job->pending.toUtf8().constData(),
                                                           &Job::onSourceSet, job))) {
                job->refuse("setting the default source");
                job->complete();
            }
        }
    }

    static void onSourceSet(pa_context*, int success, void* userdata)
    {
        auto* job = static_cast<Job*>(userdata);
        if (job->done) return;
        if (success != 0)
            job->progress.source = job->pending;
        else
            job->refuse("setting the default source");
        job->complete();
    }

    const QString fragment;
    const Post post;
    std::vector<AudioEndpoint> listed;
    QString pending;
    DefaultAudioResult progress;
    DefaultAudioResult ended;
    bool refused = false;
    QString refusal;
    QString detail;
    bool done = false;
};

DefaultAudioDevice::DefaultAudioDevice(DefaultAudioOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
}

DefaultAudioDevice::~DefaultAudioDevice()
{
    // Joins the loop's thread first, so nothing is posted to this object while it goes.
    job_.reset();
}

void DefaultAudioDevice::request(Completion completion)
{
    if (completion) waiting_.push_back(std::move(completion));
    if (job_) return;

    const std::uint64_t generation = ++generation_;
    // Runs on the loop's thread; the queued call lands on this object's thread and is dropped
    // by Qt if the object is gone (which the destructor's join rules out anyway).
    auto post = [this, generation](const DefaultAudioResult& result) {
        postToThread(this, [this, generation, result] { finish(generation, result); });
    };
    job_ = std::make_unique<Job>(options_.nameFragment, std::move(post));
    job_->start(options_.server, options_.pulseModule);

    QPointer<DefaultAudioDevice> self(this);
    auto expire = [self, generation] {
        if (self) self->onTimeout(generation);
    };
    if (options_.scheduleTimeout)
        options_.scheduleTimeout(options_.timeoutMs, std::move(expire));
    else
        QTimer::singleShot(options_.timeoutMs, this, std::move(expire));
}

void DefaultAudioDevice::onTimeout(std::uint64_t generation)
{
    if (generation != generation_ || !job_) return;
    finish(generation, job_->abandon());
}

void DefaultAudioDevice::finish(std::uint64_t generation, const DefaultAudioResult& result)
{
    if (generation != generation_ || !job_) return;
    const QString detail = job_->takeDetail();
    job_.reset();

    auto quoted = [](const QString& s) { return s.isEmpty() ? QStringLiteral("none") : QLatin1Char('"') + s + QLatin1Char('"'); };
    qCInfo(lcDevice).noquote() << QStringLiteral("default audio device \"%1\": %2, sink %3, source %4%5")
                                      .arg(options_.nameFragment, outcomeName(result.outcome), quoted(result.sink),
                                           quoted(result.source),
                                           detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));

    // A completion may start the next request; it finds this one fully over.
    std::vector<Completion> completions = std::exchange(waiting_, {});
    for (const Completion& c : completions) c(result);
    emit finished(result);
}

}  // namespace pavona
