#pragma once
// What the monitor and the receive service exchange, in one place.  All paths are the program's
// path texts, relative to the working directory (the program directory).

#include <cstdint>

namespace vantor::contract {

// The pending message: one message line, written whole by the service.
inline constexpr const char* message_file = ".\\msg.txt";
// The monitor's private hand-off copy, filled with the published window handle.
inline constexpr const char* private_message_format = ".\\tmp\\mon-win-%d.txt";
inline constexpr const char* private_message_directory = ".\\tmp";
// At most this many bytes of a message are read.
inline constexpr int message_read_limit = 1024;

// Presence directory of the local day: one subdirectory per person inside (strftime pattern).
inline constexpr const char* presence_directory_pattern = "stat\\manIn-%Y%m%d";

// The window handle is published as decimal text in [mon] "handle" of config.ini.
inline constexpr const char* handle_section = "mon";
inline constexpr const char* handle_key = "handle";

// WM_USER+1: reload the recent records from the database.
inline constexpr std::uint32_t refresh_message = 0x0401;
// Name of the notification socket (abstract Unix namespace) of window `handle`.
inline constexpr const char* notify_socket_format = "mon-win-%d";

// Photo store and placeholder.
inline constexpr const char* photo_directory = ".\\img\\";
inline constexpr const char* placeholder_photo = ".\\none.bmp";

// Named pipe "\\server\PIPE\name", its defaults and the reply limit.
inline constexpr const char* pipe_path_format = "\\\\%s\\PIPE\\%s";
inline constexpr const char* default_pipe_server = "127.0.0.1";
inline constexpr const char* default_pipe_name = "brevon-q2";
inline constexpr int pipe_reply_limit = 2048;
inline constexpr int pipe_timeout_ms = 5000;

// List files (UTF-8 literals; use gbk() for the file names).
inline constexpr const char* white_list_file = "白名单.txt";
inline constexpr const char* black_list_file = "黑名单.txt";

} // namespace vantor::contract
