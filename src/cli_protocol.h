// The requests that "idle", "stop" and "status" hand to a running copy of
// the program over the single-instance channel, and its answers: one line
// of JSON each way, at most kMaxChannelMessage bytes. Text only; the
// transport is the platform's.
//
//   request: {"command":"idle","appids":[730],"forMinutes":90,"untilHours":20}
//            {"command":"stop","appids":[]}   {"command":"status","json":false}
//   answer:  {"code":0,"out":"…","err":""}   (what the subcommand prints, its exit code)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.h"
#include "subcommands.h"

namespace tw {

// The longest request or answer, in bytes, its line end included.
inline constexpr std::size_t kMaxChannelMessage = 64 * 1024;

// What the subcommand prints and its exit code.
struct ChannelAnswer {
    int code = kExitDone;
    std::string out;  // standard output
    std::string err;  // standard error

    bool operator==(const ChannelAnswer&) const = default;
};

// An idle, stop or status request as one line ending in "\n". A list
// request has no place on the channel: it encodes as an empty text.
std::string encode_request(const Subcommand& request);
// Refuses anything but one request as encode_request writes it (the line
// end optional): malformed JSON, a missing or ill-typed member, an AppID of
// 0 or out of range, a list or an unknown command, and a text longer than
// kMaxChannelMessage.
Result<Subcommand> parse_request(std::string_view line);

std::string encode_answer(const ChannelAnswer& answer);
Result<ChannelAnswer> parse_answer(std::string_view line);

}  // namespace tw
