#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace pavona::ctl {

// Exit statuses, a public interface for scripts.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;  // the panel refused; its reason is on stderr
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoPanel = 3;

// What the command line asks for.
struct Invocation {
    enum class Kind {
        Help,     // print `text` and end
        Usage,    // bad usage: print `text` on stderr and end with kExitUsage
        Request,  // send `request`, print its reply
        Status,   // status and panel, as lines a person reads
        Set,      // enter `target` into the value box `control`
        Mute,     // check or clear `control` (a mute box), or turn it over
        Watch,    // print the panel's changes until it ends
        Panel,    // send `request` (panel), print one control a line
        Shortcuts,  // send `request` (shortcuts), print one action a line
    };
    enum class Switch { On, Off, Toggle };

    Kind kind = Kind::Usage;
    bool json = false;
    QString text;
    QJsonObject request;
    QString control;
    int target = 0;
    Switch mute = Switch::Toggle;
};

// The arguments without the program name.
[[nodiscard]] Invocation parseInvocation(const QStringList& arguments);

// The help of every verb, and of one.
[[nodiscard]] QString usageText();
[[nodiscard]] QString verbHelp(const QString& verb);

}  // namespace pavona::ctl
