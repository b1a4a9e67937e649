// pavona-default-audio FRAGMENT TIMEOUT_MS [SERVER]
//
// Makes the first sink and then the first source whose description holds FRAGMENT the sound
// server's defaults, and prints one line (device/DefaultAudioAnswer.h) on stdout. The panel runs
// it for each request, so libpulse and the codecs it brings are never mapped into the resident
// panel. Its own deadline only bounds a helper nobody waits for any more; the panel keeps its own.
// Exit status 0 whenever the line was printed, 2 for wrong arguments.
#include "device/AudioEndpointChoice.h"
#include "device/DefaultAudioAnswer.h"

#include <pulse/pulseaudio.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace pavona {
namespace {

// Loops because write() may accept only part of the bytes; an interrupted call is retried, and
// other failures or a zero result give false. It bypasses stdio buffering, so a field has left the
// process once this returns true. Empty input is true without a write.
bool writeAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One request: connect, list sinks, set the default sink, list sources, set the default source.
class Request {
public:
    Request(pa_mainloop_api* api, std::string fragment) : api_(api), fragment_(std::move(fragment)) {}

    ~Request()
    {
        // Both the timer and the context hang on the main loop's api, so the loop must outlive
        // this object.
        if (deadline_ != nullptr) api_->time_free(deadline_);
        if (context_ != nullptr) {
            // Disconnecting reports the end synchronously; nobody listens any more.
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
    }

    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // The deadline is armed before the connect, so it covers the connect as well. This can end the
    // request before the loop ever runs, which is why main checks done() afterwards.
    void start(const char* server, int timeoutMs)
    {
        timeval when{};
        // pa_gettimeofday fills and returns its argument, so the timeout is added to the current
        // time in place: 1500 ms becomes now plus 1,500,000 microseconds.
        pa_timeval_add(pa_gettimeofday(&when), static_cast<pa_usec_t>(timeoutMs) * PA_USEC_PER_MSEC);
        deadline_ = api_->time_new(api_, &when, &Request::onDeadline, this);

        context_ = pa_context_new(api_, "Pavona");
        if (context_ == nullptr) {
            end("no-server", "no libpulse context");
            return;
        }
        // Set before connecting so that no state change is missed; READY is what starts the
        // listing.
        pa_context_set_state_callback(context_, &Request::onContextState, this);
        // No autospawn: starting a sound server is the desktop's business, not the panel's.
        if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) end("no-server", errorText());
    }

    [[nodiscard]] bool done() const { return done_; }
    [[nodiscard]] bool printed() const { return printed_; }

private:
    // Needs a non-null context and reads its latest error, so call it directly after the failure,
    // before another request can change it.
    std::string errorText() const { return pa_strerror(pa_context_errno(context_)); }

    // The sink's and the source's fields go out as soon as each step is over.
    void reportSink()
    {
        // listSources() normally prints this field, and end() asks again for requests that stop
        // earlier; the flag keeps it to one copy.
        if (sinkReported_) return;
        sinkReported_ = true;
        // The write stands left of && so that it is still attempted after an earlier failure,
        // while printed_ stays false once any write has failed.
        printed_ = writeAll("sink=" + percentEncoded(sink_) + ' ') && printed_;
    }
    void reportSource()
    {
        if (sourceReported_) return;
        sourceReported_ = true;
        printed_ = writeAll("source=" + percentEncoded(source_) + ' ') && printed_;
    }

    void end(const char* outcome, const std::string& why)
    {
        // The first ending wins. A deadline or a lost connection arriving after it must not add a
        // second outcome to the line.
        if (done_) return;
        done_ = true;
        // Fills in whatever fields are still owed, in fixed order. If time runs out while sources
        // are being listed, the sink field is already out, so an empty source field and the
        // outcome follow it.
        reportSink();
        reportSource();
        printed_ = writeAll(std::string("outcome=") + outcome + " detail=" + percentEncoded(why) + '\n') && printed_;
        api_->quit(api_, 0);
    }

    void complete()
    {
        // A refusal outranks a success: with the sink set and the source refused, the outcome is
        // "refused", yet the sink field still names the new default.
        if (refused_)
            end("refused", refusal_);
        else if (!sink_.empty() || !source_.empty())
            end("set", {});
        else
            end("no-match", {});
    }

    void refuse(const char* step)
    {
        // Refusing does not stop the request; the caller moves on to the next step. Only the first
        // reason is kept, so a failed sink listing followed by a failed source listing reports
        // "listing sinks: ...".
        refused_ = true;
        if (refusal_.empty()) refusal_ = std::string(step) + ": " + errorText();
    }

    // A null operation means the request was not even sent; the step is over.
    static bool sent(pa_operation* op)
    {
        // Dropping our reference does not cancel the operation, and its callback still comes. True
        // therefore means sent, not succeeded.
        if (op == nullptr) return false;
        pa_operation_unref(op);
        return true;
    }

    static void onDeadline(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata)
    {
        static_cast<Request*>(userdata)->end("timed-out", "no answer in time");
    }

    static void onContextState(pa_context* c, void* userdata)
    {
        auto* request = static_cast<Request*>(userdata);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: request->listSinks(); break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED: request->end("no-server", request->errorText()); break;
        default: break;
        }
    }

    void listSinks()
    {
        if (done_) return;
        listed_.clear();
        // Without an operation no callback will come, so the chain has to be carried on from here
        // or it would stall until the deadline.
        if (!sent(pa_context_get_sink_info_list(context_, &Request::onSinkInfo, this))) {
            refuse("listing sinks");
            listSources();
        }
    }

    static void onSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* userdata)
    {
        // Called once per sink with eol 0, then once with a positive eol at the end, or with a
        // negative one on error. The strings in info are valid only during the call, so they are
        // copied, and the choice waits for the complete list.
        auto* request = static_cast<Request*>(userdata);
        if (request->done_) return;
        if (eol < 0) {
            request->refuse("listing sinks");
            request->listSources();
        } else if (eol == 0 && info != nullptr) {
            request->listed_.push_back({info->name, info->description != nullptr ? info->description : "", false});
        } else if (eol > 0) {
            // No match becomes an empty name, which skips setting the sink without counting as a
            // refusal. Otherwise pending_ holds the name until the server answers.
            request->pending_ = firstMatchingEndpoint(request->listed_, request->fragment_).value_or(std::string());
            if (request->pending_.empty()) {
                request->listSources();
            } else if (!sent(pa_context_set_default_sink(request->context_, request->pending_.c_str(), &Request::onSinkSet,
                                                         request))) {
                request->refuse("setting the default sink");
                request->listSources();
            }
        }
    }

    static void onSinkSet(pa_context*, int success, void* userdata)
    {
        auto* request = static_cast<Request*>(userdata);
        if (request->done_) return;
        if (success != 0)
            request->sink_ = request->pending_;
        else
            request->refuse("setting the default sink");
        // Reached after success and failure alike: a sink that could not be set does not keep the
        // source from being tried.
        request->listSources();
    }

    void listSources()
    {
        if (done_) return;
        reportSink();
        // The list is shared by both steps; sinks left in it could be chosen as the source.
        listed_.clear();
        if (!sent(pa_context_get_source_info_list(context_, &Request::onSourceInfo, this))) {
            refuse("listing sources");
            complete();
        }
    }

    static void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
    {
        auto* request = static_cast<Request*>(userdata);
        if (request->done_) return;
        if (eol < 0) {
            request->refuse("listing sources");
            request->complete();
        } else if (eol == 0 && info != nullptr) {
            // The server also lists each sink's monitor as a source, often with the sink's
            // description inside its own. The flag lets the choice tell such a loopback from a
            // real input.
            const bool monitor = info->monitor_of_sink != PA_INVALID_INDEX;
            request->listed_.push_back({info->name, info->description != nullptr ? info->description : "", monitor});
        } else if (eol > 0) {
            request->pending_ = firstMatchingEndpoint(request->listed_, request->fragment_).value_or(std::string());
            if (request->pending_.empty()) {
                // No matching source is not an error: the outcome is "set" if the sink was set,
                // "no-match" if neither was, or "refused" after an earlier refusal.
                request->complete();
            } else if (!sent(pa_context_set_default_source(request->context_, request->pending_.c_str(),
                                                           &Request::onSourceSet, request))) {
                request->refuse("setting the default source");
                request->complete();
            }
        }
    }

    static void onSourceSet(pa_context*, int success, void* userdata)
    {
        auto* request = static_cast<Request*>(userdata);
        if (request->done_) return;
        if (success != 0)
            request->source_ = request->pending_;
        else
            request->refuse("setting the default source");
        request->complete();
    }

    pa_mainloop_api* const api_;
    const std::string fragment_;
    pa_context* context_ = nullptr;
    pa_time_event* deadline_ = nullptr;
    std::vector<AudioEndpoint> listed_;
    std::string pending_;
    std::string sink_;
    std::string source_;
    bool refused_ = false;
    std::string refusal_;
    bool sinkReported_ = false;
    bool sourceReported_ = false;
    // Starts true because each write is and-ed into it; main also requires done(), so an
    // unfinished request does not count as printed.
    bool printed_ = true;
    bool done_ = false;
};

// The whole text must be a positive number that fits an int: "250" passes, while "250ms", "0",
// "-5", an empty text and an overflowing value fail.
bool parseTimeout(std::string_view text, int& ms)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
    return error == std::errc() && end == text.data() + text.size() && ms > 0;
}

}  // namespace
}  // namespace pavona

int main(int argc, char** argv)
{
    int timeoutMs = 0;
    if (argc < 3 || argc > 4 || !pavona::parseTimeout(argv[2], timeoutMs)) {
        std::fputs("usage: pavona-default-audio FRAGMENT TIMEOUT_MS [SERVER]\n", stderr);
        return 2;
    }
    // An empty SERVER counts as omitted; null makes libpulse pick its default server.
    const char* server = argc == 4 && argv[3][0] != '\0' ? argv[3] : nullptr;

    pa_mainloop* loop = pa_mainloop_new();
    if (loop == nullptr) {
        // Nothing of libpulse works; the answer is the same as without a server.
        return pavona::writeAll("sink= source= outcome=no-server detail=" + pavona::percentEncoded("no libpulse main loop") +
                                '\n')
                   ? 0
                   : 1;
    }
    bool printed = false;
    {
        // The inner scope destroys the request, with its timer and context, before the loop is
        // freed below.
        pavona::Request request(pa_mainloop_get_api(loop), argv[1]);
        request.start(server, timeoutMs);
        // If start() already ended the request, its quit came before any run, so the loop is not
        // entered.
        if (!request.done()) pa_mainloop_run(loop, nullptr);
        printed = request.done() && request.printed();
    }
    pa_mainloop_free(loop);
    return printed ? 0 : 1;
}
