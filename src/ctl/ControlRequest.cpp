/*
 * Sends one request to the running copy and returns its reply, with a single deadline for both
 * connecting and waiting. While nothing listens, connectTo is retried about every 50 ms; the time
 * left then becomes the timeout of ControlClient::request.
 */
#include "ctl/ControlRequest.h"

#include "ctl/ControlClient.h"

#include <chrono>
#include <cstdint>
#include <thread>

namespace pavona {

namespace {

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

std::optional<QJsonObject> sendControlRequest(const QString& socketPath, const QJsonObject& request, int timeoutMs)
{
    const std::int64_t deadline = nowMs() + timeoutMs;
    const auto left = [deadline] { return static_cast<int>(std::max<std::int64_t>(0, deadline - nowMs())); };
    ctl::ControlClient client;
    QString error;
    for (;;) {
        const auto connected = client.connectTo(socketPath, &error);
        if (connected == ctl::ControlClient::Connect::Done) break;
        // Another user's socket stays another user's however long one waits.
        if (connected == ctl::ControlClient::Connect::AnotherUser || left() == 0) return std::nullopt;
        // With 20 ms left it sleeps 20, not 50.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, left())));
        if (left() == 0) return std::nullopt;
    }
    // A timeout of 0 would end readLine before its first poll, so a connection made at the last
    // moment still gets 1 ms.
    return client.request(request, std::max(1, left()), &error);
}

}  // namespace pavona
