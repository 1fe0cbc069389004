/*
 * Reads the fields of RPC calls out of raw records and writes replies as raw bytes, with the
 * system library's XDR routines doing the coding. Each read opens its own Reader on the record, so
 * the functions share no state; CallHeader::argumentsAt carries the position from readCall() on to
 * readArguments(). Replies are filled in as an rpc_msg and pass through encode(), which adds no
 * record marking: a TCP caller does that afterwards.
 */
#include "vxi11/RpcCall.h"

#include <vector>

namespace vornalis::vxi11 {

namespace {

// An XDR stream reading the record. The library's routines take a
// non-const buffer but only read it when decoding.
struct Reader {
    // The stream points into the record without copying it, so the record must outlive the Reader.
    // `at` must not exceed the record's size, or the subtraction wraps.
    explicit Reader(std::string_view record, std::size_t at = 0)
    {
        xdrmem_create(&xdr, const_cast<char*>(record.data()) + at, u_int(record.size() - at), XDR_DECODE);
    }
    ~Reader() { xdr_destroy(&xdr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    XDR xdr{};
};

// Encodes a reply into a buffer that grows until it fits.
std::string encode(rpc_msg& reply, std::size_t guess)
{
    // Each round encodes the whole message afresh into twice the room: a reply of 900 bytes fails
    // at 256 and 512 and fits at 1024.
    for (std::size_t size = guess;; size *= 2) {
        std::vector<char> buffer(size);
        XDR xdr{};
        xdrmem_create(&xdr, buffer.data(), u_int(buffer.size()), XDR_ENCODE);
        const bool ok = xdr_replymsg(&xdr, &reply);
        const u_int used = xdr_getpos(&xdr);
        xdr_destroy(&xdr);
        if (ok)
            return std::string(buffer.data(), used);
        // Tested after a failure, so from either starting size used here 8 MiB is still tried,
        // then 16 MiB, and then the result is empty. This also ends the loop for a result that can
        // never be encoded.
        if (size > (std::size_t(8) << 20))
            return {};
    }
}

rpc_msg acceptedReply(std::uint32_t xid, accept_stat status)
{
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = _null_auth;
    reply.acpted_rply.ar_stat = status;
    return reply;
}

}  // namespace

std::optional<std::uint32_t> readXid(std::string_view record)
{
    Reader reader(record);
    std::uint32_t xid = 0;
    // The id is the first word of the message, so it can be read even when the rest is cut off or
    // malformed.
    if (!xdr_u_int32_t(&reader.xdr, &xid))
        return std::nullopt;
    return xid;
}

std::optional<CallHeader> readCall(std::string_view record)
{
    Reader reader(record);
    // The credentials are read into buffers of the largest size allowed.
    char credentials[MAX_AUTH_BYTES];
    char verifier[MAX_AUTH_BYTES];
    rpc_msg call{};
    // With a null pointer here the library would allocate the space itself, and it would have to
    // be freed.
    call.rm_call.cb_cred.oa_base = credentials;
    call.rm_call.cb_verf.oa_base = verifier;
    if (!xdr_callmsg(&reader.xdr, &call) || call.rm_direction != CALL)
        return std::nullopt;
    CallHeader header;
    header.xid = std::uint32_t(call.rm_xid);
    header.rpcVersion = std::uint32_t(call.rm_call.cb_rpcvers);
    header.program = std::uint32_t(call.rm_call.cb_prog);
    header.version = std::uint32_t(call.rm_call.cb_vers);
    header.procedure = std::uint32_t(call.rm_call.cb_proc);
    // Credentials vary in length, so the offset is known only after decoding. With both empty it
    // is 40: six words of header and two words for each empty field.
    header.argumentsAt = xdr_getpos(&reader.xdr);
    return header;
}

bool readArguments(std::string_view record, std::size_t at, xdrproc_t routine, void* arguments)
{
    // An offset equal to the size is allowed: it gives an empty stream, right for a call without
    // arguments.
    if (at > record.size())
        return false;
    Reader reader(record, at);
    return routine(&reader.xdr, arguments) != 0;
}

void freeArguments(xdrproc_t routine, void* arguments)
{
    // Walks the structure and frees what its pointers hold, so the structure must have been zeroed
    // before decoding.
    xdr_free(routine, static_cast<char*>(arguments));
}

std::string successReply(std::uint32_t xid, xdrproc_t routine, const void* result)
{
    rpc_msg reply = acceptedReply(xid, SUCCESS);
    // Only the address is stored, so the result must stay alive until encode() returns. Encoding
    // only reads it, which makes the cast harmless.
    reply.acpted_rply.ar_results.where = static_cast<caddr_t>(const_cast<void*>(result));
    reply.acpted_rply.ar_results.proc = routine;
    return encode(reply, 256);
}

std::string emptyReply(std::uint32_t xid)
{
    // xdr_void takes no arguments; the library calls it as any XDR routine.
    return successReply(xid, reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void)), nullptr);
}

std::string errorReply(std::uint32_t xid, accept_stat status, std::uint32_t low, std::uint32_t high)
{
    rpc_msg reply = acceptedReply(xid, status);
    // The version range is part of the reply for this status alone. SUCCESS does not belong here,
    // as no routine for a result is set.
    if (status == PROG_MISMATCH) {
        reply.acpted_rply.ar_vers.low = low;
        reply.acpted_rply.ar_vers.high = high;
    }
    return encode(reply, 64);
}

std::string rpcMismatchReply(std::uint32_t xid)
{
    rpc_msg reply{};
    reply.rm_xid = xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_DENIED;
    reply.rjcted_rply.rj_stat = RPC_MISMATCH;
    reply.rjcted_rply.rj_vers.low = RPC_MSG_VERSION;
    reply.rjcted_rply.rj_vers.high = RPC_MSG_VERSION;
    return encode(reply, 64);
}

}  // namespace vornalis::vxi11
