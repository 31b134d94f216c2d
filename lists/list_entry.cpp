/*
 * Builds one white-list or black-list entry from the person on screen and appends it to the
 * service's list file. Values are flattened to one line, and the entry is capped at the length
 * limit before it is written. The same file can be scanned line by line for an entry keyed by an
 * ID number.
 */
#include "lists/list_entry.h"

#include "link/contract.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "utility/text.h"

namespace vantor {

namespace {

// A value as it may stand inside one line of the list.
std::string one_line(const std::string& value) {
    std::string text = value;
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

// Text mode of the desktop platform: every line feed is written as CR LF.
std::string crlf(const std::string& text) {
    return replace_all(text, "\n", "\r\n");
}

} // namespace

const std::string& list_file_name(ListKind kind) {
    return kind == ListKind::white ? gbk(contract::white_list_file)
                                   : gbk(contract::black_list_file);
}

std::string list_entry(const ShownPerson& person, const std::string& time_text) {
    const std::string id = one_line(person.id_number);
    // Only thirteen initializers are given, so the other eight fields are empty strings; they
    // produce the eight trailing '#' after the third copy of the ID.
    const std::string fields[21] = {
        one_line(person.name),
        id,
        one_line(person.sex),
        one_line(person.nation),
        id,
        one_line(person.address),
        one_line(person.birthday),
        "",
        "",
        "",
        "",
        "",
        id,
    };
    // Entries end without a line break, so the leading one keeps this entry apart from whatever
    // the file already ends with.
    std::string entry = "\n" + id + "=";
    for (std::size_t i = 0; i < 21; ++i) {
        if (i > 0) {
            entry += '#';
        }
        entry += fields[i];
    }
    entry += "\t;";
    entry += one_line(time_text);
    // gbk_prefix keeps at most 1023 bytes without splitting a two-byte character, so a long entry
    // may lose its time stamp.
    entry.resize(gbk_prefix(entry, list_entry_limit).size());
    return entry;
}

ListResult append_list_entry(ListKind kind, const ShownPerson& person) {
    const bool white = kind == ListKind::white;
    // Refused before the clock is read or the file is touched.
    if (person.id_number.empty()) {
        return {ListOutcome::no_id_number, gbk("当前卡号为空！")};
    }
    const std::string entry = list_entry(person, format_now("%Y-%m-%d %H:%M:%S"));
    // Appended only to a regular file: a link or anything else planted at the list's name is
    // refused and reported as a file that cannot be opened.
    if (append_file(list_file_name(kind), crlf(entry)) != WriteResult::written) {
        return {ListOutcome::file_failed,
                white ? gbk("打开白名单文件失败！") : gbk("打开黑名单文件失败！")};
    }
    return {ListOutcome::added, white ? gbk("添加到白名单成功，自动加载或重新启动服务后生效！")
                                      : gbk("添加到黑名单成功，自动加载或重新启动服务后生效！")};
}

bool list_holds(ListKind kind, const std::string& id_number) {
    constexpr std::size_t read_limit = 16u << 20;
    // Without this check the key would be "=" and would match any line that starts with '='.
    if (id_number.empty()) {
        return false;
    }
    const auto text = read_regular_file(list_file_name(kind), read_limit);
    if (!text) {
        return false;
    }
    // The '=' stops one ID from matching another it is a prefix of: the key "12=" does not match a
    // line "123=...".
    const std::string key = id_number + "=";
    for (std::size_t start = 0; start < text->size();) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) {
            end = text->size();
        }
        std::string_view line(text->data() + start, end - start);
        // CRs at the start of a line are skipped, so they cannot hide an entry that follows them.
        while (!line.empty() && line.front() == '\r') {
            line.remove_prefix(1);
        }
        if (line.substr(0, key.size()) == key) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

} // namespace vantor
