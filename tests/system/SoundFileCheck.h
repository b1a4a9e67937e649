#pragma once

#include <QFile>
#include <QString>

#include <FLAC/stream_decoder.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace pavona::test {

// A sound file as libsndfile reads it to its end: what its header says and every frame it yields.
struct DecodedFile {
    bool opened = false;
    int sampleRate = 0;
    int channels = 0;
    int major = 0;      // SF_FORMAT_FLAC, SF_FORMAT_WAV, ...
    int subformat = 0;  // SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, ...
    std::int64_t frames = 0;  // read, not the header's count
    std::vector<float> firstChannel;
};

inline DecodedFile decodeFile(const QString& path)
{
    DecodedFile d;
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (file == nullptr) return d;
    d.opened = true;
    d.sampleRate = info.samplerate;
    d.channels = info.channels;
    d.major = info.format & SF_FORMAT_TYPEMASK;
    d.subformat = info.format & SF_FORMAT_SUBMASK;
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    sf_count_t n = 0;
    while ((n = sf_readf_float(file, block.data(), 4096)) > 0) {
        d.frames += n;
        for (sf_count_t i = 0; i < n; ++i) d.firstChannel.push_back(block[static_cast<std::size_t>(i * info.channels)]);
    }
    sf_close(file);
    return d;
}

// A FLAC file as libFLAC's own decoder takes it, which reports what libsndfile passes over: lost
// sync, a bad header, a frame whose check sum does not match (a frame cut short).
struct FlacCheck {
    bool decoded = false;  // read to its end
    int errors = 0;
    std::int64_t frames = 0;
};

inline FlacCheck checkFlac(const QString& path)
{
    FlacCheck check;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr) return check;
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*, void* data) {
        static_cast<FlacCheck*>(data)->frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data) {
        ++static_cast<FlacCheck*>(data)->errors;
    };
    if (FLAC__stream_decoder_init_file(decoder, QFile::encodeName(path).constData(), write, nullptr, error, &check) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
        check.decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder) != 0;
    FLAC__stream_decoder_delete(decoder);
    return check;
}

// The length a WAV file's "data" chunk header gives, in frames: what a player that trusts the
// header plays. -1 when there is no such chunk.
inline std::int64_t wavHeaderFrames(const QString& path, int bytesPerFrame)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray head = f.read(4096);
    const auto at = head.indexOf("data");
    if (at < 0 || at + 8 > head.size()) return -1;
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<std::uint8_t>(head[static_cast<int>(at) + 4 + i]);
    return static_cast<std::int64_t>(size) / bytesPerFrame;
}

// The power of the samples at one frequency (Goertzel).
inline double powerAt(const std::vector<float>& samples, double frequency, int sampleRate)
{
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    const double c = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (const float x : samples) {
        const double s0 = static_cast<double>(x) + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

}  // namespace pavona::test
