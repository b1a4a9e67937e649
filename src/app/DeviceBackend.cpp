/*
 * Turns the chosen backend name into a function that builds the device layer when it is called,
 * not before. The function holds its own copies of the name and the state file, so the command
 * line need not outlive it.
 */
#include "app/DeviceBackend.h"

#include "app/Logging.h"
#include "device/HidDeviceAccess.h"
#include "device/emulator/EmulatorDeviceAccess.h"

#include <QFileInfo>

namespace pavona {

DeviceStarter deviceBackendStarter(const CommandLine& options)
{
    const QString backend = options.backend;
    const QString stateFile = options.emulatorStateFile;
    return [backend, stateFile](QString* error) -> DeviceLayer {
        DeviceLayer layer;
        if (backend == QLatin1String("hidapi")) {
            if (!HidDeviceAccess::initialiseBackend()) {
                if (error) *error = QStringLiteral("hidapi cannot be initialised");
                return layer;
            }
            layer.access = std::make_unique<HidDeviceAccess>();
            return layer;
        }
        if (backend == QLatin1String("emulator")) {
            auto emulator = std::make_unique<EmulatorDeviceAccess>();
            // A state file that does not exist yet is passed over without a warning.
            if (!stateFile.isEmpty() && QFileInfo::exists(stateFile) && !emulator->loadState(stateFile))
                qCWarning(lcApp) << "emulator state" << stateFile << "unreadable; starting from the factory state";
            // Taken before the move below empties the unique_ptr. layer.access owns the emulator,
            // so this pointer is valid only as long as that object.
            layer.emulator = emulator.get();
            layer.emulatorStateFile = stateFile;
            layer.access = std::move(emulator);
            return layer;
        }
        if (error) *error = QStringLiteral("unknown device backend \"%1\"").arg(backend);
        return layer;
    };
}

}  // namespace pavona
