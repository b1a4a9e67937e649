#pragma once

#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace pavona::bench {

// The value at fraction p (0 = least, 1 = most) of the measured values.
inline double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

// The environment of a panel started for a benchmark: offscreen, with runtime and settings
// folders of its own, so it never meets the panel the user runs.
inline QProcessEnvironment panelEnvironment(const QTemporaryDir& runtime, const QTemporaryDir& settings)
{
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    env.insert(QStringLiteral("PAVONA_CONFIG_DIR"), settings.path());
    return env;
}

}  // namespace pavona::bench
