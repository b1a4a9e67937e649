#pragma once

namespace pavona {

// What became of one handler, preset operation or key action. The window ignores it, as a click
// has no result; the control socket tells it to the script that asked.
enum class HandlerResult {
    Done,             // ran and the device acknowledged
    Busy,             // another handler, preset or key action runs: nothing happened
    Refused,          // a step beyond the parameter's range, an invalid preset: nothing was sent
    NotAcknowledged,  // sent, but the device did not acknowledge the block
};

}  // namespace pavona
