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
    // The same with the warning icon: something failed and the operator must act.
    virtual void warning(const std::string& text) = 0;
    // A modal question with Yes and No; true for Yes.
    virtual bool question(const std::string& text) = 0;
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
    void warning(const std::string& text) override {
        warnings_.push_back(text);
        messages_.push_back(text);
    }
    bool question(const std::string& text) override {
        questions_.push_back(text);
        if (question_answers_.empty()) {
            return false;
        }
        const bool answer = question_answers_.front();
        question_answers_.pop_front();
        return answer;
    }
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
    // The next question's answer (No when none is queued).
    void answer_question(bool yes) { question_answers_.push_back(yes); }
    // Every box, warnings included, in order; and the warnings and questions alone.
    const std::vector<std::string>& warnings() const { return warnings_; }
    const std::vector<std::string>& questions() const { return questions_; }
    void answer_save(std::optional<std::string> path) { save_answers_.push_back(std::move(path)); }
    const std::vector<std::string>& messages() const { return messages_; }
    const std::vector<std::string>& filters() const { return filters_; }
    void clear() {
        messages_.clear();
        warnings_.clear();
        questions_.clear();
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
    std::vector<std::string> warnings_;
    std::vector<std::string> questions_;
    std::deque<bool> question_answers_;
    std::vector<std::string> filters_;
    std::deque<std::optional<std::string>> open_answers_;
    std::deque<std::optional<std::string>> save_answers_;
};

} // namespace vantor
