/*
 * Implements the HidApi and HidConnection interfaces directly on hidapi. SystemHidApi lists
 * interfaces and opens paths, and each successful open yields a SystemHidConnection that owns its
 * handle until destroyed. initialiseSystemHidApi() and shutdownSystemHidApi() bracket the use of
 * the library for the whole process.
 */
#include "device/HidApi.h"

#include <hidapi/hidapi.h>

#include <QString>

namespace pavona {

namespace {

// A null handle asks for the last error not tied to a device, which is how openErrorText()
// explains a failed open. The text belongs to hidapi, so it is converted into a string of its own.
std::string errorOf(hid_device* handle)
{
    const wchar_t* text = hid_error(handle);
    return text != nullptr ? QString::fromWCharArray(text).toStdString() : std::string();
}

class SystemHidConnection final : public HidConnection {
public:
    explicit SystemHidConnection(hid_device* handle) : handle_(handle) {}
    // Closes the handle exactly once, which is why copying is deleted.
    ~SystemHidConnection() override { hid_close(handle_); }
    SystemHidConnection(const SystemHidConnection&) = delete;
    SystemHidConnection& operator=(const SystemHidConnection&) = delete;

    int write(const std::uint8_t* data, std::size_t length) override { return hid_write(handle_, data, length); }
    int readTimeout(std::uint8_t* data, std::size_t length, int timeoutMs) override
    {
        return hid_read_timeout(handle_, data, length, timeoutMs);
    }
    std::string errorText() override { return errorOf(handle_); }

private:
    hid_device* handle_;
};

class SystemHidApi final : public HidApi {
public:
    std::vector<HidInterfaceInfo> enumerate(std::uint16_t vendorId, std::uint16_t productId) override
    {
        std::vector<HidInterfaceInfo> found;
        // To hidapi an id of 0 matches any vendor or product. No match gives a null list, so the
        // loop is skipped and the result is empty.
        hid_device_info* list = hid_enumerate(vendorId, productId);
        for (const hid_device_info* info = list; info != nullptr; info = info->next) {
            found.push_back({info->path != nullptr ? info->path : "", info->usage_page, info->usage,
                             info->interface_number});
        }
        hid_free_enumeration(list);
        return found;
    }

    std::unique_ptr<HidConnection> openPath(const std::string& path) override
    {
        hid_device* handle = hid_open_path(path.c_str());
        // Checked here so that a SystemHidConnection never holds a null handle.
        if (handle == nullptr) return nullptr;
        return std::make_unique<SystemHidConnection>(handle);
    }

    std::string openErrorText() override { return errorOf(nullptr); }
};

}  // namespace

HidApi& systemHidApi()
{
    static SystemHidApi api;
    return api;
}

bool initialiseSystemHidApi()
{
    return hid_init() == 0;
}

void shutdownSystemHidApi()
{
    (void)hid_exit();
}

}  // namespace pavona
