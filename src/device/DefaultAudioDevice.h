#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace pavona {

enum class DefaultAudioOutcome {
    Set,       // a matching sink or source (or both) was made the default; the names say which
    NoMatch,   // the server has neither a matching sink nor a matching source
    NoServer,  // no sound server could be reached, or it went away during the request
    Refused,   // the server refused a listing or a change; the names hold what was set anyway
    TimedOut,  // the server did not finish in time; the names hold what was set before that
};

// "set", "no-match", "no-server", "refused", "timed-out": the control socket's words.
[[nodiscard]] QString outcomeName(DefaultAudioOutcome outcome);

struct DefaultAudioResult {
    DefaultAudioOutcome outcome = DefaultAudioOutcome::NoServer;
    QString sink;    // name of the sink made the default, empty when none
    QString source;  // name of the source made the default, empty when none
};

struct DefaultAudioOptions {
    // The text the device's sink and source descriptions hold.
    QString nameFragment = QStringLiteral("QOZ R71");
    // For the whole request, connection included.
    int timeoutMs = 2000;
    // A libpulse server string ("unix:/path/native"); empty for the user's own server.
    QString server;
    // Arranges for the callback to run once, timeoutMs after the request starts, on the thread
    // of the device object. Empty: a Qt timer. Tests hand in a virtual clock.
    std::function<void(int ms, std::function<void()> callback)> scheduleTimeout;
    // The program that does the asking (pavona-default-audio); empty for the one beside the
    // running program.
    QString helperProgram;
};

// Makes the device the sound server's default sink (playback) and then its default source
// (recording) over libpulse, which reaches PulseAudio and PipeWire's pulse server alike.
//
// The request runs in a short-lived helper process (pavona-default-audio), so libpulse and the
// codec libraries it brings, which can never be unloaded, stay out of the resident panel; at
// this object's deadline the child is killed. request() returns at once, and the completion
// runs later on the thread this object lives on, exactly once per request, never from inside
// request(). Every request ends with one pavona.device log line and nothing else; no outcome is
// an error to the user.
class DefaultAudioDevice final : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const DefaultAudioResult&)>;

    explicit DefaultAudioDevice(DefaultAudioOptions options = {}, QObject* parent = nullptr);
    // Abandons a running request without calling its completions.
    ~DefaultAudioDevice() override;

    DefaultAudioDevice(const DefaultAudioDevice&) = delete;
    DefaultAudioDevice& operator=(const DefaultAudioDevice&) = delete;

    // A request while one runs does not start another: the completion gets the running
    // request's result, which is as fresh as a new one would be.
    void request(Completion completion = {});

    [[nodiscard]] bool isBusy() const { return job_ != nullptr; }
    [[nodiscard]] const DefaultAudioOptions& options() const { return options_; }

signals:
    void finished(const pavona::DefaultAudioResult& result);

private:
    struct Job;

    void onStartFailed(std::uint64_t generation);
    // status: a QProcess::ExitStatus, which this header leaves to the implementation.
    void onExited(std::uint64_t generation, int exitCode, int status);
    void onTimeout(std::uint64_t generation);
    void finish(const DefaultAudioResult& result, QString detail);

    DefaultAudioOptions options_;
    std::unique_ptr<Job> job_;
    std::uint64_t generation_ = 0;
    std::vector<Completion> waiting_;
};

}  // namespace pavona
