#pragma once

#include <functional>

namespace pavona {

class CompanionModules;
class ControlServer;

// {"cmd":"recorder","action":"open"|"start"|"stop"|"status"} drives the recording module's
// recorder. Every reply carries the recorder's status:
//   {"ok":true,"state":"recording"|"idle","file":"PATH","elapsedMs":N,"elapsed":"mm:ss","peak":0..1,
//    "source":"NAME","channels":N,"failure":""|"no-server"|"no-source"|"cannot-create-file"|
//    "source-lost"|"write-failed" (why the last recording ended or did not begin),"failureText":"...",
//    "folder":"PATH","format":"flac"|"wav","bits":16|24,"windowOpen":BOOL}
// "open" opens the window as the recording button does (openWindow), when it is not open yet; a
// "start" that does not begin a recording fails with failureText as its "error". afterwards runs
// after each action, before the reply is made, so the panel can follow what it began.
void registerRecorderCommand(ControlServer& server, CompanionModules& modules, std::function<void()> openWindow,
                             std::function<void()> afterwards = {});

}  // namespace pavona
