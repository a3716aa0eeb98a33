-- Script messages: SendMsg builds them, Buffer reads them.
SendMsg = {}
function SendMsg.send(id, body) return true end

Buffer = {}
function Buffer.read(stream) return {} end
