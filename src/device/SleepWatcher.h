#pragma once

#include <QObject>
#include <QString>

namespace pavona {

// Follows the system's suspend and resume through logind's PrepareForSleep signal on the system
// bus: true just before the system sleeps, false once it has woken. Only the owner of logind's
// bus name is listened to, so another program on the bus cannot fake a resume.
class SleepWatcher final : public QObject {
    Q_OBJECT
public:
    explicit SleepWatcher(QObject* parent = nullptr);
    ~SleepWatcher() override;

    // Connects to the bus at busAddress, or to the system bus when it is empty (which honours
    // $DBUS_SYSTEM_BUS_ADDRESS). False, with one line in the log, when there is no such bus
    // (containers, some test machines): the program goes on without noticing suspends.
    bool start(const QString& busAddress = QString());
    [[nodiscard]] bool listening() const { return listening_; }

signals:
    void suspending();
    void resumed();

private slots:
    void onPrepareForSleep(bool start);

private:
    QString connectionName_;
    bool listening_ = false;
};

}  // namespace pavona
