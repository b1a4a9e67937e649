#pragma once

#include <QObject>

class QSocketNotifier;

namespace pavona {

// Turns SIGTERM, SIGINT and SIGHUP (log-out, Ctrl+C, a closed terminal) into a Qt signal on the
// UI thread, so the program leaves through its ordinary exit, telling the device first.
class UnixSignals final : public QObject {
    Q_OBJECT
public:
    explicit UnixSignals(QObject* parent = nullptr);
    ~UnixSignals() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace pavona
