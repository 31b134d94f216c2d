#pragma once
// The operator's modal dialogs: message boxes and the open and save file dialogs.
//
// Every message box and file dialog of the monitor goes through one Dialogs object, so that a
// test answers them without a modal window ever blocking: the window gets QtDialogs
// (app/qt_dialogs.h), a test gets ScriptedDialogs, which records each message and hands out
// the answers the test queued.  Texts and paths are GBK.  User-interface thread only.

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace vantor {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal message box with an OK button.
    virtual void message(const std::string& text) = 0;
    // The same with the warning sign, for what the operator has to have fixed.
    virtual void warning(const std::string& text) { message(text); }
    // The open-file dialog; `filter` is a name filter such as "Jpeg Files(*.jpg)".  The chosen
    // path, or nullopt when the operator cancelled.
    virtual std::optional<std::string> open_file(const std::string& filter) = 0;
    // The save-file dialog; `default_suffix` (such as "txt") is added to a name without one.
    virtual std::optional<std::string> save_file(const std::string& filter,
                                                 const std::string& default_suffix) = 0;
};

// Dialogs for tests: messages are recorded, file dialogs answer from queues (cancel when empty).
class ScriptedDialogs final : public Dialogs {
public:
    void message(const std::string& text) override { messages_.push_back(text); }
    std::optional<std::string> open_file(const std::string& filter) override {
        filters_.push_back(filter);
        return next(open_answers_);
    }
    std::optional<std::string> save_file(const std::string& filter,
                                         const std::string& /*default_suffix*/) override {
        filters_.push_back(filter);
        return next(save_answers_);
    }

    void answer_open(std::optional<std::string> path) { open_answers_.push_back(std::move(path)); }
    void answer_save(std::optional<std::string> path) { save_answers_.push_back(std::move(path)); }
    const std::vector<std::string>& messages() const { return messages_; }
    const std::vector<std::string>& filters() const { return filters_; }
    void clear() {
        messages_.clear();
        filters_.clear();
    }

private:
    static std::optional<std::string> next(std::deque<std::optional<std::string>>& answers) {
        if (answers.empty()) {
            return std::nullopt;
        }
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    std::vector<std::string> messages_;
    std::vector<std::string> filters_;
    std::deque<std::optional<std::string>> open_answers_;
    std::deque<std::optional<std::string>> save_answers_;
};

} // namespace vantor
