// The recorder against a PulseAudio daemon of the test's own: which source it takes, what it
// writes, and what is left when the source goes or the recording process is killed.

#include "PrivatePulseServer.h"
#include "SoundFileCheck.h"
#include "unit/record/ScratchMount.h"

#include "Recorder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <functional>
#include <ostream>
#include <vector>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace pavona {
namespace {

using record::BitDepth;
using record::FileFormat;
using record::Recorder;
using record::RecorderError;
using record::RecordingRequest;
using test::NullDevice;
using test::PrivatePulseServer;

constexpr int kSine = 440;

class RecorderSystem : public testing::Test {
protected:
    void SetUp() override
    {
        if (PrivatePulseServer::daemonBinary().isEmpty() || PrivatePulseServer::pactlBinary().isEmpty())
            GTEST_SKIP() << "pulseaudio or pactl is not installed (scripts/install-deps.sh installs both)";
        QString why;
        // The device's sink comes first, so its monitor ("Monitor of QOZ R71 Audio") is the first
        // source naming the device: the recorder must pass over it.
        ASSERT_TRUE(pulse.start({{QStringLiteral("qoz_out"), QStringLiteral("QOZ R71 Audio")}},
                                {{QStringLiteral("webcam"), QStringLiteral("Webcam Mic")}}, why))
            << why.toStdString();
        sineModule = pulse.loadSineSource({QStringLiteral("qoz_in"), QStringLiteral("QOZ R71 Mic")}, kSine);
        ASSERT_GE(sineModule, 0) << pulse.log().toStdString();
        ASSERT_TRUE(folder.isValid());
    }

    RecordingRequest request(FileFormat format = FileFormat::Flac, BitDepth bits = BitDepth::Pcm16) const
    {
        RecordingRequest r;
        r.server = pulse.server();
        r.folder = folder.filePath(QStringLiteral("Pavona"));
        r.format = format;
        r.bits = bits;
        r.start = QDateTime(QDate(2024, 5, 1), QTime(14, 3, 22));
        return r;
    }

    // Polls until the condition holds; the bound only ends a hung test.
    template <typename Condition>
    static bool eventually(Condition condition)
    {
        for (int i = 0; i < 2000; ++i) {
            if (condition()) return true;
            QThread::msleep(5);
        }
        return false;
    }

    // Begins and waits for the outcome, which start() does not.
    static RecorderError begin(Recorder& recorder, const RecordingRequest& r)
    {
        const RecorderError now = recorder.start(r);
        if (now != RecorderError::None) return now;
        EXPECT_TRUE(eventually([&] { return !recorder.isStarting(); }));
        return recorder.status().error;
    }

    PrivatePulseServer pulse;
    int sineModule = -1;
    QTemporaryDir folder;
};

TEST_F(RecorderSystem, TheDeviceSourceIsChosenOverItsMonitorAndTheDefault)
{
    const record::SourceList list = record::listSources(pulse.server(), 5000);
    ASSERT_TRUE(list.reached);
    ASSERT_GE(list.sources.size(), 3);
    EXPECT_EQ(list.sources.front().name, QStringLiteral("qoz_out.monitor"));
    EXPECT_EQ(record::deviceSource(list), QStringLiteral("qoz_in"));

    // Without the device the default source is taken.
    ASSERT_TRUE(pulse.unloadModule(sineModule));
    ASSERT_TRUE(pulse.run({QStringLiteral("set-default-source"), QStringLiteral("webcam")}).ok);
    EXPECT_EQ(record::deviceSource(record::listSources(pulse.server(), 5000)), QStringLiteral("webcam"));
}

struct FormatCase {
    FileFormat format;
    BitDepth bits;
    int major;
    int subformat;
    const char* name;
};

class RecorderFormats : public RecorderSystem, public testing::WithParamInterface<FormatCase> {};

TEST_P(RecorderFormats, TwoSecondsOfTheSineAt48kHz)
{
    const FormatCase& c = GetParam();
    Recorder recorder;
    ASSERT_EQ(begin(recorder, request(c.format, c.bits)), RecorderError::None);
    EXPECT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.status().source, QStringLiteral("qoz_in"));
    ASSERT_TRUE(eventually([&] { return recorder.status().frames >= 2 * 48000; }));
    recorder.stop();
    const record::RecorderStatus status = recorder.status();
    EXPECT_FALSE(status.recording);
    EXPECT_EQ(status.error, RecorderError::None);
    EXPECT_EQ(QFileInfo(status.file).fileName(), QString::fromLatin1(c.name));

    const test::DecodedFile file = test::decodeFile(status.file);
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.major, c.major);
    EXPECT_EQ(file.subformat, c.subformat);
    EXPECT_EQ(file.sampleRate, 48000);
    EXPECT_EQ(file.channels, 1);  // the sine source is mono
    EXPECT_EQ(file.frames, status.frames) << "every frame counted is in the file";
    EXPECT_GE(file.frames, 96000);
    EXPECT_LE(file.frames, 100800);  // 2 s within 5 %
    // The spectrum peaks at the sine: far above a third below and a third above it.
    const double at = test::powerAt(file.firstChannel, kSine, 48000);
    EXPECT_GT(at, 100.0 * test::powerAt(file.firstChannel, kSine * 2.0 / 3.0, 48000));
    EXPECT_GT(at, 100.0 * test::powerAt(file.firstChannel, kSine * 4.0 / 3.0, 48000));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecorderFormats,
    testing::Values(FormatCase{FileFormat::Flac, BitDepth::Pcm16, SF_FORMAT_FLAC, SF_FORMAT_PCM_16, "2024-05-01 14-03-22.flac"},
                    FormatCase{FileFormat::Flac, BitDepth::Pcm24, SF_FORMAT_FLAC, SF_FORMAT_PCM_24, "2024-05-01 14-03-22.flac"},
                    FormatCase{FileFormat::Wav, BitDepth::Pcm16, SF_FORMAT_WAV, SF_FORMAT_PCM_16, "2024-05-01 14-03-22.wav"},
                    FormatCase{FileFormat::Wav, BitDepth::Pcm24, SF_FORMAT_WAV, SF_FORMAT_PCM_24, "2024-05-01 14-03-22.wav"}),
    [](const testing::TestParamInfo<FormatCase>& param) {
        return std::string(param.param.format == FileFormat::Wav ? "Wav" : "Flac") +
               std::to_string(static_cast<int>(param.param.bits));
    });

// Exact samples, handed to the recorder as its stream hands them on, into a recording from a
// source that is suspended and so sends nothing of its own. Begins, feeds and stops; the file's
// samples as integers of its depth, first channel only (the source has two).
class RecorderExactSamples : public RecorderSystem {
protected:
    using Feed = std::function<void(Recorder&)>;

    std::vector<int> record(FileFormat format, BitDepth bits, const Feed& feed)
    {
        EXPECT_TRUE(pulse.run({QStringLiteral("suspend-source"), QStringLiteral("webcam"), QStringLiteral("1")}).ok);
        Recorder recorder;
        RecordingRequest r = request(format, bits);
        r.source = QStringLiteral("webcam");
        EXPECT_EQ(begin(recorder, r), RecorderError::None);
        if (!recorder.isRecording()) return {};
        EXPECT_EQ(recorder.status().frames, 0) << "the suspended source sent samples";
        feed(recorder);
        recorder.stop();

        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(recorder.status().file).constData(), SFM_READ, &info);
        if (file == nullptr) {
            ADD_FAILURE() << "the recording does not open";
            return {};
        }
        EXPECT_EQ(info.channels, 2);
        std::vector<int> samples(static_cast<std::size_t>(info.frames * info.channels));
        const sf_count_t read = sf_readf_int(file, samples.data(), info.frames);
        sf_close(file);
        std::vector<int> first;
        // sf_readf_int gives each sample in the top bits of an int.
        const int shift = bits == BitDepth::Pcm16 ? 16 : 8;
        for (sf_count_t i = 0; i < read; ++i) first.push_back(samples[static_cast<std::size_t>(i * 2)] >> shift);
        return first;
    }

    // Stereo frames with the same value on both channels.
    static std::vector<float> frames(std::initializer_list<float> values)
    {
        std::vector<float> out;
        for (const float v : values) out.insert(out.end(), {v, v});
        return out;
    }
};

struct ClipCase {
    FileFormat format;
    BitDepth bits;
    std::vector<int> expected;
    const char* name;
};

void PrintTo(const ClipCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecorderClipping : public RecorderExactSamples, public testing::WithParamInterface<ClipCase> {};

// A float source may go past full scale; the file holds full scale there, never a wrapped value
// of the other sign.
TEST_P(RecorderClipping, SamplesPastFullScaleAreClipped)
{
    const ClipCase& c = GetParam();
    const std::vector<float> block = frames({1.5F, -1.5F, 4.0F, -4.0F, 0.25F, -0.25F, 1.0F});
    const std::vector<int> got = record(c.format, c.bits, [&](Recorder& recorder) { recorder.onSamples(block.data(), 7); });
    EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Depths, RecorderClipping,
    testing::Values(ClipCase{FileFormat::Wav, BitDepth::Pcm16, {32767, -32768, 32767, -32768, 8192, -8192, 32767}, "Wav16"},
                    ClipCase{FileFormat::Flac, BitDepth::Pcm24,
                             {8388607, -8388608, 8388607, -8388608, 2097152, -2097152, 8388607}, "Flac24"}),
    [](const testing::TestParamInfo<ClipCase>& param) { return std::string(param.param.name); });

// libpulse gives a hole (no data) where the source lost samples. Before the first sample it is
// the source's start, left out; after it, silence as long as the hole, so the time stays right.
TEST_F(RecorderExactSamples, AHoleAfterTheFirstSampleIsSilenceOfItsLength)
{
    const std::vector<float> before = frames({0.25F, 0.25F, 0.25F});
    const std::vector<float> after = frames({-0.25F, -0.25F});
    const std::vector<int> got = record(FileFormat::Wav, BitDepth::Pcm16, [&](Recorder& recorder) {
        recorder.onSamples(nullptr, 100);
        recorder.onSamples(before.data(), 3);
        recorder.onSamples(nullptr, 480);
        recorder.onSamples(after.data(), 2);
    });
    std::vector<int> expected = {8192, 8192, 8192};
    expected.insert(expected.end(), 480, 0);
    expected.insert(expected.end(), {-8192, -8192});
    EXPECT_EQ(got, expected);
}

TEST_F(RecorderSystem, TheSourcesChannelCountIsKept)
{
    Recorder recorder;
    RecordingRequest r = request();
    r.source = QStringLiteral("webcam");  // a null source: two channels
    ASSERT_EQ(begin(recorder, r), RecorderError::None);
    ASSERT_TRUE(eventually([&] { return recorder.status().frames >= 4800; }));
    recorder.stop();
    const test::DecodedFile file = test::decodeFile(recorder.status().file);
    ASSERT_TRUE(file.opened);
    EXPECT_EQ(file.channels, 2);
    EXPECT_EQ(file.frames, recorder.status().frames);
}

TEST_F(RecorderSystem, ASourceThatGoesLeavesAValidShorterFile)
{
    for (FileFormat format : {FileFormat::Flac, FileFormat::Wav}) {
        SCOPED_TRACE(format == FileFormat::Wav ? "wav" : "flac");
        if (sineModule < 0) sineModule = pulse.loadSineSource({QStringLiteral("qoz_in"), QStringLiteral("QOZ R71 Mic")}, kSine);
        Recorder recorder;
        ASSERT_EQ(begin(recorder, request(format)), RecorderError::None);
        ASSERT_TRUE(eventually([&] { return recorder.status().frames >= 24000; }));
        // The device is unplugged.
        ASSERT_TRUE(pulse.unloadModule(sineModule));
        sineModule = -1;
        ASSERT_TRUE(eventually([&] { return !recorder.isRecording(); }));
        const record::RecorderStatus status = recorder.status();
        EXPECT_EQ(status.error, RecorderError::SourceLost);
        const test::DecodedFile file = test::decodeFile(status.file);
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.frames, status.frames);
        EXPECT_GE(file.frames, 24000);
        EXPECT_GT(test::powerAt(file.firstChannel, kSine, 48000),
                  100.0 * test::powerAt(file.firstChannel, kSine * 4.0 / 3.0, 48000));
        recorder.stop();  // after the loss: nothing more happens to the file
        EXPECT_EQ(recorder.status().error, RecorderError::SourceLost);
    }
}

// What a killed process leaves is what is on the disk at that moment: a copy taken mid-recording.
TEST_F(RecorderSystem, TheFileOnDiskIsReadableWhileRecordingShortOfAtMostASecond)
{
    for (FileFormat format : {FileFormat::Flac, FileFormat::Wav}) {
        SCOPED_TRACE(format == FileFormat::Wav ? "wav" : "flac");
        Recorder recorder;
        ASSERT_EQ(begin(recorder, request(format)), RecorderError::None);
        ASSERT_TRUE(eventually([&] { return recorder.status().frames >= 3 * 48000; }));
        const std::int64_t before = recorder.status().frames;
        const QString copy = folder.filePath(QStringLiteral("copy-") + QFileInfo(recorder.status().file).fileName());
        ASSERT_TRUE(QFile::copy(recorder.status().file, copy));
        recorder.stop();
        const test::DecodedFile file = test::decodeFile(copy);
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.sampleRate, 48000);
        EXPECT_GE(file.frames, before - 48000);
        // A player that believes the WAV header plays as much.
        if (format == FileFormat::Wav) {
            EXPECT_GE(test::wavHeaderFrames(copy, 2), before - 48000);
        }
        EXPECT_GT(test::powerAt(file.firstChannel, kSine, 48000),
                  100.0 * test::powerAt(file.firstChannel, kSine * 4.0 / 3.0, 48000));
    }
}

// A source that delivers seldom (a null source with 2 s blocks) makes the stream begin with a
// hole, before any sample: that is no recorded time, so the file is as long as the recording ran.
TEST_F(RecorderSystem, TheFileIsNoLongerThanTheTimeRecorded)
{
    ASSERT_TRUE(pulse.run({QStringLiteral("load-module"), QStringLiteral("module-suspend-on-idle")}).ok);
    ASSERT_GE(pulse.loadNullSource({QStringLiteral("slow"), QStringLiteral("Slow Mic")}, 2000), 0) << pulse.log().toStdString();
    for (FileFormat format : {FileFormat::Flac, FileFormat::Wav}) {
        SCOPED_TRACE(format == FileFormat::Wav ? "wav" : "flac");
        Recorder recorder;
        RecordingRequest r = request(format);
        r.source = QStringLiteral("slow");
        QElapsedTimer ran;
        ran.start();
        ASSERT_EQ(begin(recorder, r), RecorderError::None);
        ASSERT_TRUE(eventually([&] { return recorder.status().frames > 0; }));
        // A bound, not a measurement: however slow the machine, the recording cannot hold more
        // than the time it ran, give or take a 20 ms block.
        EXPECT_LE(recorder.status().frames, (ran.elapsed() + 20) * 48);
        ASSERT_TRUE(eventually([&] { return ran.elapsed() >= 3000; }));
        recorder.stop();
        const qint64 ranMs = ran.elapsed();
        const test::DecodedFile file = test::decodeFile(recorder.status().file);
        ASSERT_TRUE(file.opened);
        EXPECT_EQ(file.frames, recorder.status().frames);
        EXPECT_LE(file.frames, (ranMs + 20) * 48);
        EXPECT_GT(file.frames, 0);
    }
}

// The disk fills while recording: the recording ends by itself with a file that decodes cleanly
// to its last whole frame; a start on the full disk is refused and leaves nothing.
TEST_F(RecorderSystem, AFullDiskEndsCleanlyAndRefusesTheNextStart)
{
    struct Case {
        FileFormat format;
        BitDepth bits;
        qint64 room;  // left free when the recording begins
    };
    const Case cases[] = {{FileFormat::Flac, BitDepth::Pcm24, 400 * 1024}, {FileFormat::Wav, BitDepth::Pcm16, 400 * 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format == FileFormat::Wav ? "wav" : "flac");
        const QString disk = folder.filePath(QStringLiteral("disk"));
        ASSERT_TRUE(QDir().mkpath(disk));
        const QString why = test::mountTmpfs(disk, 4 << 20);
        if (!why.isEmpty()) GTEST_SKIP() << why.toStdString();
        struct Unmount {
            QString at;
            ~Unmount() { test::unmount(at); }
        } unmount{disk};
        {
            QFile filler(disk + QStringLiteral("/filler"));
            ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
            ASSERT_TRUE(filler.write(QByteArray((4 << 20) - c.room, 'x')) == (4 << 20) - c.room);
        }
        RecordingRequest r = request(c.format, c.bits);
        r.folder = disk + QStringLiteral("/Pavona");
        Recorder recorder;
        ASSERT_EQ(begin(recorder, r), RecorderError::None);
        ASSERT_TRUE(eventually([&] { return !recorder.isRecording(); })) << "the disk never filled";
        const record::RecorderStatus status = recorder.status();
        EXPECT_EQ(status.error, RecorderError::WriteFailed);
        recorder.stop();
        const test::DecodedFile file = test::decodeFile(status.file);
        ASSERT_TRUE(file.opened);
        EXPECT_GT(file.frames, 48000);
        if (c.format == FileFormat::Flac) {
            const test::FlacCheck flac = test::checkFlac(status.file);
            EXPECT_TRUE(flac.decoded);
            EXPECT_EQ(flac.errors, 0) << "a damaged last frame";
            EXPECT_EQ(flac.frames, file.frames);
        } else {
            EXPECT_EQ(test::wavHeaderFrames(status.file, 2), file.frames);
            EXPECT_EQ((QFileInfo(status.file).size() - 44) % 2, 0) << "no half sample at the end";
        }

        // Now the disk is full: the next start says so at once and leaves no file.
        const QStringList before = QDir(r.folder).entryList(QDir::Files);
        Recorder next;
        r.start = r.start.addSecs(1);
        EXPECT_EQ(begin(next, r), RecorderError::NoSpace);
        EXPECT_FALSE(next.isRecording());
        EXPECT_EQ(next.status().error, RecorderError::NoSpace);
        EXPECT_TRUE(next.status().file.isEmpty());
        EXPECT_EQ(QDir(r.folder).entryList(QDir::Files), before);
    }
}

// A server that takes the connection and never answers (or is stopped) does not hold up the
// caller: start() returns while the server has not said a word, and the start ends in its time
// limit with nothing left behind.
TEST_F(RecorderSystem, AServerThatNeverAnswersDoesNotHoldUpTheStart)
{
    const QString silent = folder.filePath(QStringLiteral("silent"));
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(silent);
    ASSERT_LT(static_cast<std::size_t>(name.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);  // the kernel takes the connections; nobody reads them

    struct Case {
        const char* what;
        QString server;
        bool stopDaemon;
    };
    const Case cases[] = {{"a socket that never answers", QStringLiteral("unix:") + silent, false},
                          {"a stopped sound server", pulse.server(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stopDaemon) {
            ASSERT_TRUE(pulse.signal(SIGSTOP));
        }
        RecordingRequest r = request();
        r.server = c.server;
        r.folder = folder.filePath(QStringLiteral("Never"));
        Recorder recorder;
        EXPECT_EQ(recorder.start(r), RecorderError::None);
        EXPECT_TRUE(recorder.isStarting()) << "start() waited for the server";
        EXPECT_FALSE(recorder.isRecording());
        ASSERT_TRUE(eventually([&] { return !recorder.isStarting(); }));
        EXPECT_EQ(recorder.status().error, RecorderError::NoServer);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_TRUE(QDir(r.folder).entryList(QDir::Files).isEmpty());
        // A stop while starting calls the start off.
        Recorder stopped;
        EXPECT_EQ(stopped.start(r), RecorderError::None);
        stopped.stop();
        ASSERT_TRUE(eventually([&] { return !stopped.isStarting(); }));
        EXPECT_FALSE(stopped.isRecording());
        if (c.stopDaemon) {
            ASSERT_TRUE(pulse.signal(SIGCONT));
        }
    }
    ::close(listener);
}

TEST_F(RecorderSystem, FailuresToBeginAreToldApart)
{
    struct Case {
        const char* what;
        QString server;
        QString source;
        QString folder;
        RecorderError expected;
    };
    const QString blocked = folder.filePath(QStringLiteral("file"));
    QFile f(blocked);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const Case cases[] = {
        {"no server", pulse.missingServer(), QString(), folder.path(), RecorderError::NoServer},
        {"no such source", pulse.server(), QStringLiteral("nowhere"), folder.path(), RecorderError::NoSource},
        {"folder under a file", pulse.server(), QString(), blocked + QStringLiteral("/Pavona"), RecorderError::CannotCreateFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        RecordingRequest r = request();
        r.server = c.server;
        r.source = c.source;
        r.folder = c.folder;
        EXPECT_EQ(begin(recorder, r), c.expected);
        EXPECT_FALSE(recorder.isRecording());
        EXPECT_EQ(recorder.status().error, c.expected);
        EXPECT_TRUE(recorder.status().file.isEmpty());
    }
}

}  // namespace
}  // namespace pavona
