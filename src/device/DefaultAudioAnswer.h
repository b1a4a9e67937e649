#pragma once

#include <optional>
#include <string>
#include <string_view>

// The line pavona-default-audio prints on stdout, and its reading in the panel. Plain bytes, no
// Qt: the helper links nothing but libpulse.
//
//   sink=NAME source=NAME outcome=WORD detail=TEXT\n
//
// NAME and TEXT are percent-encoded bytes (every byte but A-Z a-z 0-9 - . _ ~ as %XX), so names
// with spaces, '=' or any other byte survive; an empty NAME is no endpoint. WORD is one of the
// control socket's outcome words. The helper writes each field as soon as its step is over, so
// a helper killed at the panel's deadline has already told which sink it set.
namespace pavona {

[[nodiscard]] constexpr bool isPlainAnswerByte(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

[[nodiscard]] inline std::string percentEncoded(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (isPlainAnswerByte(c)) {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        }
    }
    return out;
}

// Null when the text is not exactly what percentEncoded() writes (a stray byte, a short or
// non-hex escape).
[[nodiscard]] inline std::optional<std::string> percentDecoded(std::string_view text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hex(text[i + 1]);
            const int low = hex(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>((high << 4) | low);
            i += 2;
        } else if (isPlainAnswerByte(c)) {
            out += c;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

struct DefaultAudioAnswer {
    std::optional<std::string> sink;     // present once the sink step was reported
    std::optional<std::string> source;   // present once the source step was reported
    std::optional<std::string> outcome;  // the word; present only in a whole line
    std::string detail;
    bool complete = false;  // the whole line, and nothing after it
    bool malformed = false; // something that is not this format
};

// Reads what the helper wrote so far: a whole line, or the fields of an interrupted one (a field
// counts once the space after it was written).
[[nodiscard]] inline DefaultAudioAnswer readDefaultAudioAnswer(std::string_view text)
{
    DefaultAudioAnswer answer;
    static constexpr std::string_view kKeys[] = {"sink=", "source=", "outcome=", "detail="};
    std::size_t at = 0;
    for (std::size_t k = 0; k < std::size(kKeys); ++k) {
        const bool last = k + 1 == std::size(kKeys);
        const std::size_t end = text.find(last ? '\n' : ' ', at);
        if (end == std::string_view::npos) {
            // Interrupted here; only what the format allows so far may have been written.
            const std::string_view rest = text.substr(at);
            if (rest.find_first_of(last ? " \n" : "\n") != std::string_view::npos) answer.malformed = true;
            return answer;
        }
        const std::string_view field = text.substr(at, end - at);
        if (field.substr(0, kKeys[k].size()) != kKeys[k]) {
            answer.malformed = true;
            return answer;
        }
        const std::optional<std::string> value = percentDecoded(field.substr(kKeys[k].size()));
        if (!value) {
            answer.malformed = true;
            return answer;
        }
        switch (k) {
        case 0: answer.sink = *value; break;
        case 1: answer.source = *value; break;
        case 2: answer.outcome = *value; break;
        default: answer.detail = *value; break;
        }
        at = end + 1;
    }
    answer.complete = at == text.size();
    answer.malformed = !answer.complete;
    return answer;
}

}  // namespace pavona
