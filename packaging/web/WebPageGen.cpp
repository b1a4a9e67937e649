// Build-time tool: makes the program's local web pages. A Markdown text (the user guide) becomes
// a whole HTML page through cmark; an HTML page (the web panel's) is taken as it is. Either may be
// converted from simplified to traditional Chinese on the way with an OpenCC configuration.
//
//   pavona_web_page_gen [--markdown] [--lang TAG] [--s2t CONFIG] [--replace FROM TO]...
//                       [--source-replacements FILE] INPUT OUTPUT
//
// --lang sets the page's language tag (of the Markdown page; of an HTML page's lang="..."
// attribute through --replace). --replace swaps every FROM for TO after the conversion, e.g. the
// name of the guide a traditional page links to. --source-replacements swaps texts in the input
// before anything else, one "FROM<tab>TO" a line, in the file's order ('#' lines and empty lines
// are skipped): one guide's text serves a variant that names the controls differently.
// Every FROM must be found, or the page has changed under the build.

#include <cmark.h>
#include <opencc/opencc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Options {
    bool markdown = false;
    std::string lang = "en";
    std::string s2tConfig;
    std::vector<std::pair<std::string, std::string>> replacements;
    std::string sourceReplacementsFile;
    std::string input;
    std::string output;
};

bool parse(int argc, char** argv, Options& o)
{
    std::vector<std::string> plain;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--markdown") {
            o.markdown = true;
        } else if (a == "--lang" && i + 1 < argc) {
            o.lang = argv[++i];
        } else if (a == "--s2t" && i + 1 < argc) {
            o.s2tConfig = argv[++i];
        } else if (a == "--replace" && i + 2 < argc) {
            o.replacements.emplace_back(argv[i + 1], argv[i + 2]);
            i += 2;
        } else if (a == "--source-replacements" && i + 1 < argc) {
            o.sourceReplacementsFile = argv[++i];
        } else if (a.rfind("--", 0) == 0) {
            return false;
        } else {
            plain.push_back(a);
        }
    }
    if (plain.size() != 2) return false;
    o.input = plain[0];
    o.output = plain[1];
    return true;
}

std::string htmlEscaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The first level-one heading is the page's title.
std::string titleOf(const std::string& markdown)
{
    std::istringstream lines(markdown);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("# ", 0) == 0) return line.substr(2);
    return {};
}

std::string markdownPage(const std::string& markdown, const std::string& lang)
{
    // Raw HTML in the text is left out (cmark's default): the pages hold only what Markdown says.
    char* body = cmark_markdown_to_html(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT | CMARK_OPT_VALIDATE_UTF8);
    std::string page = "<!DOCTYPE html>\n<html lang=\"" + htmlEscaped(lang) +
                       "\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                       htmlEscaped(titleOf(markdown)) +
                       "</title>\n<style>\n"
                       "body { font: 15px/1.6 sans-serif; color: #1d2a33; margin: 1.5em auto; max-width: 46em;"
                       " padding: 0 1.2em; }\n"
                       "h1 { font-size: 1.6em; border-bottom: 2px solid #0b5cad; padding-bottom: .2em; }\n"
                       "h2 { font-size: 1.3em; margin-top: 1.6em; color: #0b4a8a; }\n"
                       "h3 { font-size: 1.1em; margin-top: 1.2em; }\n"
                       "code, pre { font-family: monospace; background: #eef2f5; border-radius: 3px; }\n"
                       "code { padding: 0 .25em; }\n"
                       "pre { padding: .6em .8em; overflow-x: auto; }\n"
                       "</style>\n</head>\n<body>\n";
    page += body;
    page += "</body>\n</html>\n";
    std::free(body);
    return page;
}

bool toTraditional(const std::string& config, std::string& text)
{
    opencc_t od = opencc_open(config.c_str());
    if (od == reinterpret_cast<opencc_t>(-1)) {
        std::fprintf(stderr, "opencc %s: %s\n", config.c_str(), opencc_error());
        return false;
    }
    char* converted = opencc_convert_utf8(od, text.data(), text.size());
    const bool ok = converted != nullptr;
    if (ok) {
        text = converted;
        opencc_convert_utf8_free(converted);
    } else {
        std::fprintf(stderr, "opencc cannot convert: %s\n", opencc_error());
    }
    opencc_close(od);
    return ok;
}

using Replacements = std::vector<std::pair<std::string, std::string>>;

bool readReplacements(const std::string& file, Replacements& out)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", file.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos || tab == 0) {
            std::fprintf(stderr, "%s:%d: expected FROM<tab>TO\n", file.c_str(), number);
            return false;
        }
        out.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return true;
}

bool replaceAll(std::string& text, const Replacements& replacements, const std::string& input)
{
    for (const auto& [from, to] : replacements) {
        if (from.empty()) continue;
        bool found = false;
        for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
            found = true;
        }
        // A replacement that finds nothing means the page has changed under the build.
        if (!found) {
            std::fprintf(stderr, "%s: \"%s\" not found\n", input.c_str(), from.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s [--markdown] [--lang TAG] [--s2t CONFIG] [--replace FROM TO]... "
                     "[--source-replacements FILE] INPUT OUTPUT\n",
                     argv[0]);
        return 2;
    }
    std::ifstream in(o.input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", o.input.c_str());
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!o.sourceReplacementsFile.empty()) {
        Replacements source;
        if (!readReplacements(o.sourceReplacementsFile, source) || !replaceAll(text, source, o.input)) return 1;
    }
    if (!o.s2tConfig.empty() && !toTraditional(o.s2tConfig, text)) return 1;
    std::string page = o.markdown ? markdownPage(text, o.lang) : text;
    if (!replaceAll(page, o.replacements, o.input)) return 1;
    std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
    out << page;
    return out.good() ? 0 : 1;
}
