#include "device/DefaultAudioDevice.h"

#include "core/ProgramModule.h"
#include "device/DefaultAudioAnswer.h"
#include "device/DeviceLog.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <optional>
#include <string>
#include <string_view>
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

namespace {

constexpr const char* kHelperName = "pavona-default-audio";

std::optional<DefaultAudioOutcome> outcomeFromName(const QString& word)
{
    for (const DefaultAudioOutcome o : {DefaultAudioOutcome::Set, DefaultAudioOutcome::NoMatch, DefaultAudioOutcome::NoServer,
                                        DefaultAudioOutcome::Refused, DefaultAudioOutcome::TimedOut})
        if (outcomeName(o) == word) return o;
    return std::nullopt;
}

QString fromBytes(const std::optional<std::string>& bytes)
{
    return bytes ? QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size())) : QString();
}

// What the child has written so far.
DefaultAudioAnswer readAnswer(QProcess& process)
{
    const QByteArray out = process.readAllStandardOutput();
    return readDefaultAudioAnswer(std::string_view(out.constData(), static_cast<std::size_t>(out.size())));
}

// The result of a whole answer, its detail in *detail; null for anything less.
std::optional<DefaultAudioResult> wholeResult(const DefaultAudioAnswer& a, QString* detail)
{
    const std::optional<DefaultAudioOutcome> outcome = a.complete ? outcomeFromName(fromBytes(a.outcome)) : std::nullopt;
    if (!outcome) return std::nullopt;
    *detail = fromBytes(a.detail);
    return DefaultAudioResult{*outcome, fromBytes(a.sink), fromBytes(a.source)};
}

}  // namespace

// One request: the helper process and, once it could not start, why.
struct DefaultAudioDevice::Job {
    Job() = default;
    ~Job() { stop(); }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Kills the child if it still runs and reaps it; nothing it does is reported any more. A
    // killed child ends at once, so the wait is only the reaping.
    void stop()
    {
        QObject::disconnect(&process, nullptr, nullptr, nullptr);
        if (process.state() == QProcess::NotRunning) return;
        process.kill();
        process.waitForFinished();
    }

    // The whole answer of a child that ended by itself; the reason in *why when there is none.
    std::optional<DefaultAudioResult> answer(int exitCode, QProcess::ExitStatus status, QString* why)
    {
        if (status == QProcess::CrashExit) {
            *why = QStringLiteral("%1 crashed").arg(process.program());
            return std::nullopt;
        }
        if (exitCode != 0) {
            *why = QStringLiteral("%1 ended with status %2").arg(process.program()).arg(exitCode);
            return std::nullopt;
        }
        std::optional<DefaultAudioResult> result = wholeResult(readAnswer(process), why);
        if (!result) *why = QStringLiteral("%1 gave no readable answer").arg(process.program());
        return result;
    }

    QProcess process;
    QString startError;
};

DefaultAudioDevice::DefaultAudioDevice(DefaultAudioOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options))
{
}

DefaultAudioDevice::~DefaultAudioDevice()
{
    // Kills and reaps a running child first, so nothing of it reaches this object while it goes.
    job_.reset();
}

void DefaultAudioDevice::request(Completion completion)
{
    if (completion) waiting_.push_back(std::move(completion));
    if (job_) return;

    const std::uint64_t generation = ++generation_;
    job_ = std::make_unique<Job>();
    QProcess& process = job_->process;
    QString program = options_.helperProgram;
    if (program.isEmpty()) {
        const std::string folder = programFolder();
        if (!folder.empty()) program = QFile::decodeName(QByteArray::fromStdString(folder + '/' + kHelperName));
    }
    QStringList arguments{options_.nameFragment, QString::number(options_.timeoutMs)};
    if (!options_.server.isEmpty()) arguments << options_.server;

    // The child inherits this process's environment (PULSE_SERVER, XDG_RUNTIME_DIR and the like
    // reach libpulse there as they would here); it never reads stdin, and what libpulse says on
    // stderr goes where the panel's own stderr goes.
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Queued: the request's end deletes the QProcess, which must not happen inside its own signal.
    connect(
        &process, &QProcess::finished, this,
        [this, generation](int exitCode, QProcess::ExitStatus status) { onExited(generation, exitCode, status); },
        Qt::QueuedConnection);
    // A start that fails may say so inside start(), which must not end the request there.
    connect(&process, &QProcess::errorOccurred, this, [this, generation](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || generation != generation_ || !job_) return;
        job_->startError = QStringLiteral("%1 cannot be started: %2").arg(job_->process.program(), job_->process.errorString());
        QMetaObject::invokeMethod(this, [this, generation] { onStartFailed(generation); }, Qt::QueuedConnection);
    });
    if (program.isEmpty()) {
        job_->startError = QStringLiteral("%1 cannot be found: the program folder is unknown").arg(QLatin1String(kHelperName));
        QMetaObject::invokeMethod(this, [this, generation] { onStartFailed(generation); }, Qt::QueuedConnection);
    } else {
        process.start(QIODevice::ReadOnly);
    }

    QPointer<DefaultAudioDevice> self(this);
    auto expire = [self, generation] {
        if (self) self->onTimeout(generation);
    };
    if (options_.scheduleTimeout)
        options_.scheduleTimeout(options_.timeoutMs, std::move(expire));
    else
        QTimer::singleShot(options_.timeoutMs, this, std::move(expire));
}

void DefaultAudioDevice::onStartFailed(std::uint64_t generation)
{
    if (generation != generation_ || !job_) return;
    finish(DefaultAudioResult{DefaultAudioOutcome::NoServer, {}, {}}, job_->startError);
}

void DefaultAudioDevice::onExited(std::uint64_t generation, int exitCode, int status)
{
    if (generation != generation_ || !job_) return;
    QString why;
    const std::optional<DefaultAudioResult> result =
        job_->answer(exitCode, static_cast<QProcess::ExitStatus>(status), &why);
    finish(result.value_or(DefaultAudioResult{DefaultAudioOutcome::NoServer, {}, {}}), why);
}

void DefaultAudioDevice::onTimeout(std::uint64_t generation)
{
    if (generation != generation_ || !job_) return;
    if (!job_->startError.isEmpty()) {
        finish(DefaultAudioResult{DefaultAudioOutcome::NoServer, {}, {}}, job_->startError);
        return;
    }
    job_->stop();
    // Whatever the child wrote before it was killed: its whole answer when it had just finished,
    // else the steps it had got through.
    const DefaultAudioAnswer a = readAnswer(job_->process);
    QString detail;
    if (const std::optional<DefaultAudioResult> whole = wholeResult(a, &detail))
        finish(*whole, detail);
    else
        finish(DefaultAudioResult{DefaultAudioOutcome::TimedOut, fromBytes(a.sink), fromBytes(a.source)},
               QStringLiteral("no answer in time"));
}

void DefaultAudioDevice::finish(const DefaultAudioResult& result, QString detail)
{
    // By value: the detail may live in the job that goes here.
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
