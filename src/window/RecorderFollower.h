#pragma once

#include <QObject>

#include <functional>

class QTimer;

namespace pavona {

class CompanionModules;

// The recording module ends recordings and closes its window on its own and has no way to call
// the panel, so the panel asks it once a second (function calls in this process) while there is
// something to follow: a recording or an open window. A closed recorder can only come back through
// the panel (its button, the control socket), which calls watch() again; nothing runs meanwhile.
class RecorderFollower final : public QObject {
public:
    // `follow` gets each look's answer: whether a recording runs.
    RecorderFollower(CompanionModules& modules, std::function<void(bool recording)> follow, QObject* parent);

    // Starts the looks when a recording runs or the window is open and they are not running yet.
    void watch();

private:
    void look();

    CompanionModules& modules_;
    std::function<void(bool)> follow_;
    QTimer* timer_;
};

}  // namespace pavona
