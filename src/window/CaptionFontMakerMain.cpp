// pavona-caption-font --folder DIR --family NAME... [--font QFONT...] --characters TEXT
//
// Started by the panel, with its own environment and platform, once its captions are shown and
// the cache holds no copy of their font for its setup: makes the copy, checks it and leaves it
// with its record in DIR, or leaves the record of why it made none. It runs at a low priority
// and never more than one at a time.
#include "window/CaptionFontMaker.h"
#include "window/Fonts.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kExitMade = 0;
constexpr int kExitRefused = 0;  // a refusal is an answer too, kept in the record
constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
constexpr int kExitBusy = 3;
// Below the panel and anything the user does.
constexpr int kNiceness = 10;

// Qt asks for a runtime folder while it starts and, without a usable $XDG_RUNTIME_DIR, makes one
// in /tmp. The panel never lets that happen to itself; its maker takes a private folder in the
// cache instead, before Qt starts.
void ensureRuntimeFolder(int argc, char** argv)
{
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (current != nullptr && current[0] == '/' && ::stat(current, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == ::geteuid() && (st.st_mode & 0777) == 0700)
        return;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--folder") != 0 || argv[i + 1][0] != '/') continue;
        const std::string folder = std::string(argv[i + 1]) + "/runtime";
        if (QDir().mkpath(QFile::decodeName(folder.c_str())) && ::chmod(folder.c_str(), 0700) == 0)
            ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        return;
    }
}

int usage(const char* why)
{
    std::fprintf(stderr,
                 "pavona-caption-font: %s\nusage: pavona-caption-font --folder DIR --family NAME... [--font FONT...] "
                 "--characters TEXT\n",
                 why);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv)
{
    (void)::setpriority(PRIO_PROCESS, 0, kNiceness);
    ensureRuntimeFolder(argc, argv);
    QGuiApplication app(argc, argv);
    QString folder;
    pavona::captionfont::CheckSetup setup;
    bool haveCharacters = false;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (i + 1 >= args.size()) return usage("an option lacks its value");
        const QString& value = args.at(++i);
        if (a == QLatin1String("--folder"))
            folder = value;
        else if (a == QLatin1String("--family"))
            setup.families.append(value);
        else if (a == QLatin1String("--font")) {
            QFont font;
            if (!font.fromString(value)) return usage("a font is not one Qt can read");
            setup.fonts.append(font);
        } else if (a == QLatin1String("--characters")) {
            setup.characters = value;
            haveCharacters = true;
        } else
            return usage("unknown option");
    }
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) return usage("the folder must be an absolute path");
    if (setup.families.isEmpty() || !haveCharacters) return usage("families and characters are required");

    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        std::fprintf(stderr, "pavona-caption-font: %s cannot be made\n", qPrintable(folder));
        return kExitFailed;
    }
    const QByteArray lockPath = QFile::encodeName(folder + QStringLiteral("/caption-font.lock"));
    const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // Another start's maker is at work: its record answers this one too. Nothing to say.
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) return kExitBusy;

    // The panel's own stand-in for "Arial", so the check draws what the panel draws.
    pavona::useArialStandIn();
    pavona::captionfont::MadeCopy made = pavona::captionfont::makeCopy(setup);
    QString error;
    if (!pavona::captionfont::storeCopy(folder, made, &error)) {
        std::fprintf(stderr, "pavona-caption-font: %s\n", qPrintable(error));
        return kExitFailed;
    }
    if (made.record.fontFile.isEmpty()) {
        std::printf("refused: %s\n", qPrintable(made.record.refusal));
        return kExitRefused;
    }
    std::printf("made %s: %lld bytes from %s\n", qPrintable(made.record.fontFile),
                static_cast<long long>(made.copy.size()), qPrintable(made.record.source));
    return kExitMade;
}
