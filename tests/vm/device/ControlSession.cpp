/*
 * Turns one command line into one answer by splitting it into words and matching the first,
 * together with the word count, against the known commands. Plugging and input reports go through
 * link_, while the state, log and knobs come from core_. Quitting only sets a flag, which the
 * caller has to check after each line.
 */
#include "ControlSession.h"

#include <charconv>
#include <vector>

namespace pavona::vm {

namespace {

// The words are views into line, so they are valid only as long as its characters are. Runs of
// blanks count as one: "knob  work-mode 2\r" gives three words.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

std::string error(std::string_view reason)
{
    return "error: " + std::string(reason) + "\n";
}

}  // namespace

std::string ControlSession::handleLine(std::string_view line)
{
    const std::vector<std::string_view> w = words(line);
    if (w.empty()) return {};
    const std::string_view cmd = w[0];
    // A known command with extra words, such as "plug now", matches nothing below and is answered
    // as unknown.
    const auto noArguments = [&w] { return w.size() == 1; };
    std::string reason;

    if (cmd == "plug" && noArguments()) return link_.plug(reason) ? "ok\n" : error(reason);
    if (cmd == "unplug" && noArguments()) return link_.unplug(reason) ? "ok\n" : error(reason);
    if (cmd == "state" && noArguments()) return core_.stateJson(link_.pluggedIn()) + "\nok\n";
    if (cmd == "log" && noArguments()) {
        std::string text;
        for (const std::string& entry : core_.log()) text += entry + "\n";
        return text + "ok\n";
    }
    if (cmd == "log-clear" && noArguments()) {
        core_.clearLog();
        return "ok\n";
    }
    if (cmd == "quit" && noArguments()) {
        quit_ = true;
        return "ok\n";
    }
    if (cmd == "knob" && w.size() == 3) {
        int value = 0;
        const auto [end, ec] = std::from_chars(w[2].data(), w[2].data() + w[2].size(), value);
        // from_chars stops at the first character it cannot use, so "12x" is caught by end and an
        // out-of-range number by ec. It takes no leading plus either: "+5" is refused.
        if (ec != std::errc{} || end != w[2].data() + w[2].size())
            return error("knob value must be an integer, not \"" + std::string(w[2]) + "\"");
        const auto report = core_.turnKnob(w[1], value);
        if (!report) return error("unknown knob \"" + std::string(w[1]) + "\"");
        // While unplugged the link drops the report, but the model has already turned and the
        // answer is still ok.
        link_.sendInput(*report);
        return "ok\n";
    }
    return error("unknown command \"" + std::string(line) +
                 "\" (plug, unplug, state, log, log-clear, knob NAME VALUE, quit)");
}

}  // namespace pavona::vm
