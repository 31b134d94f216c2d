#pragma once
// Dialogs shown as real modal Qt windows (message boxes and file dialogs over the active
// window).  Qt Widgets.

#include "app/dialogs.h"

namespace vantor {

class QtDialogs final : public Dialogs {
public:
    void message(const std::string& text) override;
    void warning(const std::string& text) override;
    std::optional<std::string> open_file(const std::string& filter) override;
    std::optional<std::string> save_file(const std::string& filter,
                                         const std::string& default_suffix) override;
};

} // namespace vantor
