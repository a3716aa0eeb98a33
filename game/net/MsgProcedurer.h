#pragma once
// The server message handler family. Every message the client receives has
// one handler class rvNMsgProcedurer_<message name> with one static instance
// that registers itself with the dispatcher at load. A handler decodes
// nothing: it logs the message, offers it to the scripts (the standard
// form), and when no script took it hands the whole record to the consumer
// in the message's slot of the game's run-time tables; only then is the consumer's
// getter called, so a message a script consumed creates no dialog.
//
// Libraries that own further messages declare their handlers with the same
// two macros: GAME_MSG_OFFER(name, id, owner, operation) and
// GAME_MSG_DIRECT(name, id, owner, operation) (no script offer).
#include <cstddef>
#include <cstdint>

#include "netio/Dispatcher.h"

namespace game::net {

enum class MsgForm : uint8_t { Offer, Direct };

struct MsgFamilyRow {
    uint16_t id;
    const char* name;
    const char* owner;
    const char* operation;
    MsgForm form;
};

// The common steps of every handler; true when a script took the message or
// the consumer answered 0. An empty consumer slot logs "[rvNMsgProcedurer_
// <name>] no consumer" once per id and answers false; a getter that finds no
// owner (the own character outside the world) leaves the message ignored.
bool handleServerMessage(const char* name, uint16_t id, MsgForm form, vexel::netio::NetInfo* connection,
                         const uint8_t* message, uint32_t* length);

// The rows this library registers, in id order.
const MsgFamilyRow* messageFamily(size_t* count);

}  // namespace game::net

#define GAME_MSG_HANDLER_(name, id, form)                                                                       \
    struct rvNMsgProcedurer_##name : vexel::netio::rvNMsgProcedurer {                                           \
        rvNMsgProcedurer_##name() { vexel::netio::rvNMsgDispatcher::registerProcedurer(id, this); }             \
        bool OnMessage(vexel::netio::NetInfo* connection, const uint8_t* message, uint32_t* length) override { \
            return game::net::handleServerMessage(#name, id, form, connection, message, length);               \
        }                                                                                                       \
    };                                                                                                          \
    static rvNMsgProcedurer_##name g_rvNMsgProcedurer_##name;

#define GAME_MSG_OFFER(name, id, owner, operation) GAME_MSG_HANDLER_(name, id, game::net::MsgForm::Offer)
#define GAME_MSG_DIRECT(name, id, owner, operation) GAME_MSG_HANDLER_(name, id, game::net::MsgForm::Direct)
