// A call's header read and a reply written with the system's RPC library
// (its XDR routines for RPC messages), so the protocol's framing of calls
// and replies is the library's, not ours.
#pragma once

#include <rpc/rpc.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornalis::vxi11 {

struct CallHeader {
    std::uint32_t xid = 0;
    std::uint32_t rpcVersion = 0;
    std::uint32_t program = 0;
    std::uint32_t version = 0;
    std::uint32_t procedure = 0;
    std::size_t argumentsAt = 0;  // where the call's arguments begin in the record
};

// The call's header; nothing when the record is not a call (a reply, or
// too short to say): such a record gets no answer.
std::optional<CallHeader> readCall(std::string_view record);
// The record's transaction id, whatever follows it; nothing when shorter.
std::optional<std::uint32_t> readXid(std::string_view record);

// Decodes the call's arguments with an XDR routine of the protocol into
// `arguments`; false when they do not decode (the record is then garbage).
// The caller frees what was decoded with freeArguments, decoded or not.
bool readArguments(std::string_view record, std::size_t at, xdrproc_t routine, void* arguments);
void freeArguments(xdrproc_t routine, void* arguments);

// An accepted reply carrying `result`, written by `routine`.
std::string successReply(std::uint32_t xid, xdrproc_t routine, const void* result);
// The reply to the null procedure, which every program answers.
std::string emptyReply(std::uint32_t xid);
// An accepted reply without results: PROG_UNAVAIL, PROC_UNAVAIL,
// GARBAGE_ARGS or SYSTEM_ERR; PROG_MISMATCH names the versions served.
std::string errorReply(std::uint32_t xid, accept_stat status, std::uint32_t low = 0, std::uint32_t high = 0);
// A denied reply: this server speaks RPC version 2 only.
std::string rpcMismatchReply(std::uint32_t xid);

}  // namespace vornalis::vxi11
