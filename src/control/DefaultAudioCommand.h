#pragma once

namespace pavona {

class ControlServer;
class DefaultAudioDevice;

// {"cmd":"default-audio"} makes the device the default sink and source again and answers when
// that is over, at the latest after the device's time-out:
//   {"ok":true,"outcome":"set","sink":"NAME","source":"NAME"}   (either name may be "")
//   {"ok":false,"error":"...","outcome":"no-match"|"no-server"|"refused"|"timed-out","sink":...,"source":...}
// While it waits, the control socket serves nobody else; the rest of the program runs on.
void registerDefaultAudioCommand(ControlServer& server, DefaultAudioDevice& device);

}  // namespace pavona
