/*
 * Reads [common] save-type once, defaulting to 1, and keeps it in a file-scope optional until the
 * test hook clears it.
 */
#include "app/command_settings.h"

#include "utility/config.h"

#include <optional>

namespace vantor {
namespace {

std::optional<int> cached_door_save_type;

} // namespace

int door_save_type() {
    if (!cached_door_save_type) {
        cached_door_save_type = working_config_int("common", "save-type", 1);
    }
    return *cached_door_save_type;
}

void command_testing::forget_first_use_values() {
    cached_door_save_type.reset();
}

} // namespace vantor
