// Host stand-in: loading a runtime, never reached by the reading loop.
#pragma once

#include <optional>
#include <string>

enum class ShowErrors { no, yes };
enum class LocationKind { runtimeHome, javaExecutable };
bool loadJvm(ShowErrors showErrors, const std::optional<std::string>& location, LocationKind kind);
