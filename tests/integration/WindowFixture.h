#pragma once

#include "window/CPavonaDlg.h"
#include "text/MessageService.h"
#include "device/DeviceAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace pavona::test {

inline const char* const kModuleFiles[] = {"QOZRecord.so", "QOZVote.so", "QOZNetSetMachine.so", "QOZAD.so"};

// Message boxes end at once and are remembered, with what else was true when they were shown.
class RecordingMessages final : public MessageService {
public:
    struct Shown {
        QString text;
        QString caption;
    };
    void showMessageBox(QWidget*, const QString& text, const QString& caption) override
    {
        shown.push_back({text, caption});
        if (onShow) onShow();
    }
    std::vector<Shown> shown;
    std::function<void()> onShow;
};

// A device layer that never finds a device, counting what is asked of it.
class AbsentDevice final : public DeviceAccess {
public:
    struct Counts {
        int finds = 0;
        std::uint16_t lastVendor = 0, lastProduct = 0;
    };
    explicit AbsentDevice(std::shared_ptr<Counts> counts) : counts_(std::move(counts)) {}
    bool findDeviceWithId(std::uint16_t v, std::uint16_t p) override
    {
        ++counts_->finds;
        counts_->lastVendor = v;
        counts_->lastProduct = p;
        return false;
    }
    void openHidMonitor() override {}
    void setMonitorMsg(std::uint32_t) override {}
    void outputReport(const Report&) override {}
    void closeHidMonitor() override {}
    void closeDevice() override {}
    std::uint16_t vendorId() const override { return 0; }
    std::uint16_t productId() const override { return 0; }
    FindStatus lastFindStatus() const override { return FindStatus::NotPresent; }
    std::string lastFindNode() const override { return {}; }

private:
    std::shared_ptr<Counts> counts_;
};

// A desktop whose notification area is there or not, and may turn up later.
class FakeTrayHost final : public TrayHost {
public:
    explicit FakeTrayHost(bool available) : available_(available) {}
    bool isAvailable() const override { return available_; }
    void appear()
    {
        available_ = true;
        emit appeared();
    }

private:
    bool available_;
};

// A program folder holding the companion modules (all, or all but one) and a settings folder,
// both temporary.
class WindowFixture : public testing::Test {
protected:
    void makeProgramFolder(const char* leaveOut = nullptr)
    {
        for (const char* name : kModuleFiles) {
            if (leaveOut != nullptr && std::string_view(name) == leaveOut) continue;
            const QString from = QStringLiteral(PAVONA_BIN_DIR "/") + QString::fromLatin1(name);
            ASSERT_TRUE(QFile::copy(from, programDir.filePath(QString::fromLatin1(name)))) << name;
        }
    }

    std::unique_ptr<CPavonaDlg> makeDialog(Language language, bool deviceLayerStarts = true)
    {
        DlgEnvironment env;
        env.language = LanguageState::of(language);
        env.programDir = programDir.path();
        env.settingsDir = settingsDir.path();
        env.messages = messageService != nullptr ? messageService : &messages;
        env.trayHost = &trayHost;
        // Qt's offscreen platform has no GPU process for the web engine; the window tests see the
        // text view, and tests of their own run the engine on a real X server.
        env.webPanelKind = webPanelKind;
        env.openUrl = [this](const QUrl& url) {
            openedUrls.push_back(url);
            return browserStarts;
        };
        auto counts = deviceCounts;
        env.startDevice = [counts, deviceLayerStarts](QString* error) {
            DeviceLayer layer;
            if (!deviceLayerStarts)
                *error = QStringLiteral("test");
            else
                layer.access = std::make_unique<AbsentDevice>(counts);
            return layer;
        };
        env.captionFontMaker = captionFontMaker;
        return std::make_unique<CPavonaDlg>(std::move(env));
    }

    QTemporaryDir programDir;
    QTemporaryDir settingsDir;
    RecordingMessages messages;
    // The message service the window gets instead of `messages`, when set.
    MessageService* messageService = nullptr;
    FakeTrayHost trayHost{true};
    std::vector<QUrl> openedUrls;
    // What the desktop answers when asked to open an address.
    bool browserStarts = true;
    WebPanelKind webPanelKind = WebPanelKind::TextView;
    // The caption font's maker the window starts; none when empty.
    QString captionFontMaker;
    std::shared_ptr<AbsentDevice::Counts> deviceCounts = std::make_shared<AbsentDevice::Counts>();
};

}  // namespace pavona::test
